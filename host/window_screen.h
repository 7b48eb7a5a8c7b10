// The window on the desktop and the picture in it: the SDL video subsystem,
// window, and either a renderer with its textures (where a GPU draws) or the
// window's own surface (where the CPU draws), used only by the thread that
// creates it.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "host/window.h"
#include "host/window_frames.h"
#include "host/window_layout.h"
#include "host/window_shared_pixels.h"

// A new file name for a screenshot taken now, in `directory` (the current
// one when empty): fluxor-YYYYMMDD-HHMMSS.png, a second within the same
// second -2, -3 and so on. The name is taken at once (an empty NAME.part is
// made, which SaveScreenshot fills and renames), so that pictures taken
// together never share one.
std::filesystem::path NewScreenshotPath(const std::string& directory);

// Writes `image` as the PNG file `path` from NewScreenshotPath, and says so
// on standard error. Any thread may do this.
void SaveScreenshot(const std::filesystem::path& path, const IndexedImage& image);

// A note's pixels: `text` in the 8×16 font, each font pixel a scale × scale
// block, `ink` on `paper` with half a glyph of paper around it.
struct NoteImage {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
};
NoteImage DrawNote(const std::string& text, int scale, uint32_t ink, uint32_t paper);

class WindowScreen {
 public:
  // Opens the window. Throws std::runtime_error when no display can be
  // opened (the message suggests --headless).
  explicit WindowScreen(const WindowOptions& options);
  WindowScreen(const WindowScreen&) = delete;
  WindowScreen& operator=(const WindowScreen&) = delete;

  // Makes `copy` the picture unless it shows exactly what the picture shows
  // already (then `copy` is left as it is). Returns whether it changed; the
  // old picture is left in `copy`.
  bool Take(ScreenCopy& copy);

  // Draws the picture letterboxed in the window and presents it (waiting
  // for the display's refresh where the renderer does): all of it when
  // `whole` (the window was uncovered or resized), else what has changed.
  void Show(bool whole);

  void ToggleFullscreen();
  // The show's own picture: the frame at 320×200 in the DAC's colours, the
  // text screen at 640×400; nothing when there is none yet.
  std::optional<IndexedImage> Screenshot() const;
  // A note drawn over the picture's top left corner (never into it) from the
  // next Show on; an empty text takes it away.
  void SetNote(const std::string& text);
  void SetTitle(const char* title);

  // The refresh period of the display the window is on (60 Hz when the
  // display does not tell).
  std::chrono::nanoseconds RefreshPeriod() const { return refresh_period_; }
  void MeasureRefresh();
  bool vsync() const { return vsync_; }
  SDL_Window* window() const { return window_.get(); }

 private:
  struct DestroyWindow {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  };
  struct DestroyRenderer {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  };
  struct DestroyTexture {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  };
  struct FreeFormat {
    void operator()(SDL_PixelFormat* f) const { SDL_FreeFormat(f); }
  };
  using WindowPtr = std::unique_ptr<SDL_Window, DestroyWindow>;
  using RendererPtr = std::unique_ptr<SDL_Renderer, DestroyRenderer>;
  using TexturePtr = std::unique_ptr<SDL_Texture, DestroyTexture>;
  using FormatPtr = std::unique_ptr<SDL_PixelFormat, FreeFormat>;

  // The video subsystem, for as long as the screen lasts.
  class VideoSubsystem {
   public:
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  };

  void Upload();
  void MapFrameColours();
  void MapTextColours();
  void NoteChangedRows(const ScreenCopy& next);
  void ShowInWindowSurface(bool whole);
  void ShowChangedRows(SDL_Surface* surface, const PictureRect& rect, const std::array<bool, kFrameHeight>& changed);
  // The picture enlarged to w × h into `out`, rows `pitch` pixels apart.
  void StretchPicture(uint32_t* out, int w, int h, int pitch) const;
  PictureRect PictureInWindow();
  SDL_Surface* WindowPixels();
  void PutUp(const SDL_Surface& surface, const std::vector<SDL_Rect>& rects);
  void DrawPicture(SDL_Texture* target, const PictureRect& area);
  SDL_Texture* ScaledTarget(int w, int h);

  WindowOptions options_;
  VideoSubsystem video_;
  WindowPtr window_;
  std::unique_ptr<SharedPixels> shared_;  // the window's pixels shared with the X server, where it can
  RendererPtr renderer_;
  bool vsync_ = false;
  std::chrono::nanoseconds refresh_period_;
  uint32_t texture_format_ = 0;
  FormatPtr pixel_format_;
  TexturePtr frame_texture_;  // 320×200
  TexturePtr text_texture_;   // 640×400
  TexturePtr scaled_;         // the picture enlarged by whole factors
  int scaled_w_ = 0, scaled_h_ = 0;
  bool smooth_ = true;  // enlarge by whole factors, then smooth down (not when the CPU draws)
  // No renderer: the picture is enlarged straight into the window's own
  // surface, a frame from its palette indices, the text screen from
  // picture_ (at its own size).
  bool direct_ = false;
  std::vector<uint32_t> picture_;
  // What the window's surface holds: the frame's rows that changed since it
  // was drawn there, or that it must be drawn whole.
  std::array<bool, kFrameHeight> changed_rows_{};
  bool redraw_all_ = true;
  const SDL_Surface* drawn_surface_ = nullptr;
  PictureRect drawn_rect_{};
  std::array<uint32_t, 16> text_colours_{};
  std::array<uint32_t, 256> frame_colours_{};

  void DrawNoteOnSurface(SDL_Surface* surface, const PictureRect& rect);
  void ShowNoteTexture(const PictureRect& rect);
  NoteImage NoteFor(const PictureRect& rect, const SDL_PixelFormat* format) const;

  bool have_picture_ = false;
  ScreenCopy shown_;
  std::string note_;
  TexturePtr note_texture_;
  NoteImage note_image_;  // what note_texture_ holds
};
