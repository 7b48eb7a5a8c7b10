#include "host/window_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "host/screen_image.h"

namespace {

constexpr int kAssumedRefreshHz = 60;

[[noreturn]] void NoWindow(const std::string& what) {
  throw std::runtime_error("cannot open a window (" + what + ": " + SDL_GetError() +
                           "); record the show without one: --headless --sound gus --record show.mp4");
}

// SDL's video drivers that open no window anyone can see; without a display
// SDL falls back on them, and a show nobody sees would wait for keys forever.
bool ShowsNothing(const char* driver) {
  const std::string name = driver ? driver : "";
  return name == "offscreen" || name == "dummy" || name == "evdev";
}

// The window's 32-bit pixel format when the renderer takes it for textures,
// so pictures reach the screen without a conversion; otherwise the
// renderer's own first 32-bit format.
uint32_t TextureFormatFor(SDL_Window* window, SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  auto usable = [](uint32_t format) { return !SDL_ISPIXELFORMAT_FOURCC(format) && SDL_BYTESPERPIXEL(format) == 4; };
  const uint32_t window_format = SDL_GetWindowPixelFormat(window);
  const auto* formats = info.texture_formats;
  const auto* end = formats + info.num_texture_formats;
  if (usable(window_format) && std::find(formats, end, window_format) != end) return window_format;
  const auto* first = std::find_if(formats, end, usable);
  return first != end ? *first : static_cast<uint32_t>(SDL_PIXELFORMAT_ARGB8888);
}

// Whether the renderer's pictures are drawn by the CPU: SDL's software
// renderer, or OpenGL without a GPU (Mesa's llvmpipe and softpipe, as on a
// virtual display).
bool DrawnByCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  const std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return false;  // opengl, opengles2
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = get_string ? get_string(kGlRenderer) : nullptr;
  const std::string gl = text ? reinterpret_cast<const char*>(text) : "";
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (gl.find(cpu) != std::string::npos) return true;
  return false;
}

// Whether the window is on an X server through which OpenGL cannot reach a
// GPU: one without DRI (as a virtual framebuffer) or NVIDIA's own GLX.
bool NoGpuBehind(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return false;
  }
  return true;
}

// The index of SDL's software renderer, or -1.
int SoftwareRendererIndex() {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::string(info.name) == "software") return i;
  }
  return -1;
}

}  // namespace

std::filesystem::path PartOf(const std::filesystem::path& path) {
  std::filesystem::path part = path;
  part += ".part";
  return part;
}

std::filesystem::path NewScreenshotPath(const std::string& directory) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "fluxor-%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder =
      directory.empty() ? std::filesystem::current_path() : std::filesystem::path(directory);
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (std::string(stamp) + ".png");
  for (int n = 2; std::filesystem::exists(path) || std::filesystem::exists(PartOf(path)); ++n)
    path = folder / (std::string(stamp) + "-" + std::to_string(n) + ".png");
  std::ofstream reserve(PartOf(path));
  if (!reserve) throw std::runtime_error("cannot write in " + folder.string());
  return path;
}

void SaveScreenshot(const std::filesystem::path& path, const IndexedImage& image) {
  // Written under another name first, so that the picture appears whole.
  const std::filesystem::path part = PartOf(path);
  try {
    WritePngFile(part, image);
    std::filesystem::rename(part, path);
    std::fprintf(stderr, "fluxor: screenshot saved as %s\n", path.c_str());
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    std::fprintf(stderr, "fluxor: cannot save the screenshot: %s\n", error.what());
  }
}

WindowScreen::VideoSubsystem::VideoSubsystem() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoWindow("no display");
  if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetError("SDL found only its %s video driver", driver);
    NoWindow("no display");
  }
}

WindowScreen::VideoSubsystem::~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

WindowScreen::WindowScreen(const WindowOptions& options)
    : options_(options), refresh_period_(std::chrono::nanoseconds(pc::kNanosPerSecond / kAssumedRefreshHz)) {
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

  SDL_Rect usable{0, 0, kUnitWidth * kExactScale, kUnitHeight * kExactScale};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int units = InitialWindowScale(usable.w, usable.h, options.scale);
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_.reset(SDL_CreateWindow("Fluxor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kUnitWidth * units,
                                 kUnitHeight * units, flags));
  if (!window_) NoWindow("no window");
  SDL_SetWindowMinimumSize(window_.get(), kUnitWidth, kUnitHeight);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);

  // Presenting waits for the display's refresh where the renderer can: this
  // thread does nothing else, and the picture never tears.
  constexpr uint32_t kRendererChoices[] = {SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE,
                                           SDL_RENDERER_TARGETTEXTURE, 0};
  const auto create_renderer = [&](int index) {
    renderer_.reset();
    for (uint32_t renderer_flags : kRendererChoices) {
      renderer_.reset(SDL_CreateRenderer(window_.get(), index, renderer_flags));
      if (renderer_) break;
    }
    if (!renderer_) NoWindow("no renderer");
  };
  // When the CPU draws anyway, the cheapest way is to enlarge the picture
  // straight into the window's own pixels, put up through X shared memory
  // (our own, which does not wait for the server after each put; else SDL's
  // window surface): OpenGL drawn by the CPU costs several times as much,
  // and SDL's software renderer copies every picture twice more on the way.
  // (SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION in the environment
  // still decide.)
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  const bool renderer_chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  // An X server that offers no way to a GPU is not asked for OpenGL at all:
  // starting it (a CPU rasteriser, in the end) costs more than the first
  // seconds of the show.
  bool cpu_draws = !renderer_chosen && NoGpuBehind(window_.get());
  if (!cpu_draws) {
    create_renderer(-1);
    cpu_draws = !renderer_chosen && DrawnByCpu(renderer_.get());
  }
  if (cpu_draws) {
    renderer_.reset();
    shared_ = SharedPixels::Open(window_.get());
    const SDL_Surface* surface = shared_ ? nullptr : SDL_GetWindowSurface(window_.get());
    direct_ = shared_ || (surface && surface->format->BytesPerPixel == 4);
    if (direct_) {
      pixel_format_.reset(SDL_AllocFormat(shared_ ? shared_->format() : surface->format->format));
    } else {
      create_renderer(SoftwareRendererIndex());
    }
  }
  MeasureRefresh();
  if (direct_) {
    if (!pixel_format_) NoWindow("no pixel format");
    MapTextColours();
    Show(true);
    return;
  }
  // Smoothing the enlarged picture down to the window is free on a GPU but
  // the dearest step on the CPU, which scales by nearest neighbour alone.
  smooth_ = !DrawnByCpu(renderer_.get());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_.get(), &info);
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;

  texture_format_ = TextureFormatFor(window_.get(), renderer_.get());
  pixel_format_.reset(SDL_AllocFormat(texture_format_));
  frame_texture_.reset(
      SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight));
  text_texture_.reset(
      SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STREAMING, kTextWidth, kTextHeight));
  if (!pixel_format_ || !frame_texture_ || !text_texture_) NoWindow("no texture");
  SDL_SetTextureScaleMode(frame_texture_.get(), SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(text_texture_.get(), SDL_ScaleModeNearest);
  MapTextColours();
  Show(true);
}

void WindowScreen::MapFrameColours() {
  for (int i = 0; i < 256; ++i) {
    const Rgb c = DacColour(shown_.dac(), i);
    frame_colours_[static_cast<size_t>(i)] = SDL_MapRGB(pixel_format_.get(), c.r, c.g, c.b);
  }
}

void WindowScreen::MapTextColours() {
  for (int i = 0; i < 16; ++i) {
    const Rgb c = TextColour(i);
    text_colours_[static_cast<size_t>(i)] = SDL_MapRGB(pixel_format_.get(), c.r, c.g, c.b);
  }
}

void WindowScreen::MeasureRefresh() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_.get());
  const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                     ? mode.refresh_rate
                     : kAssumedRefreshHz;
  refresh_period_ = std::chrono::nanoseconds(pc::kNanosPerSecond / hz);
}

bool WindowScreen::Take(ScreenCopy& copy) {
  if (have_picture_ && copy.ShowsSameAs(shown_)) return false;
  if (direct_) NoteChangedRows(copy);
  std::swap(copy, shown_);
  have_picture_ = true;
  Upload();
  return true;
}

// Which rows of the frame `next` changes, when only they need drawing again:
// same palette, frames both.
void WindowScreen::NoteChangedRows(const ScreenCopy& next) {
  if (!have_picture_ || !next.graphics || !shown_.graphics ||
      !std::equal(next.dac(), next.dac() + 256 * 3, shown_.dac())) {
    redraw_all_ = true;
    return;
  }
  for (int row = 0; row < kFrameHeight; ++row) {
    const uint8_t* now = next.pixels() + row * kFrameWidth;
    if (!std::equal(now, now + kFrameWidth, shown_.pixels() + row * kFrameWidth))
      changed_rows_[static_cast<size_t>(row)] = true;
  }
}

// Turns the picture into its texture's pixels. Without a renderer, a frame
// only gets its colours (it is enlarged into the window from its palette
// indices when it is shown) and the text screen is drawn into picture_.
void WindowScreen::Upload() {
  if (shown_.graphics) MapFrameColours();
  if (direct_) {
    if (!shown_.graphics) {
      picture_.resize(static_cast<size_t>(kTextWidth) * kTextHeight);
      DrawTextScreen(shown_.text(), shown_.cursor_row, shown_.cursor_col, shown_.blink, text_colours_,
                     picture_.data(), kTextWidth);
    }
    return;
  }
  SDL_Texture* texture = shown_.graphics ? frame_texture_.get() : text_texture_.get();
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  uint32_t* out = static_cast<uint32_t*>(pixels);
  const int pitch_pixels = pitch / static_cast<int>(sizeof(uint32_t));
  if (shown_.graphics) {
    DrawFrame(shown_.pixels(), frame_colours_, out, pitch_pixels);
  } else {
    DrawTextScreen(shown_.text(), shown_.cursor_row, shown_.cursor_col, shown_.blink, text_colours_, out,
                   pitch_pixels);
  }
  SDL_UnlockTexture(texture);
}

SDL_Texture* WindowScreen::ScaledTarget(int w, int h) {
  if (!scaled_ || scaled_w_ != w || scaled_h_ != h) {
    scaled_.reset(SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_TARGET, w, h));
    scaled_w_ = w;
    scaled_h_ = h;
    if (scaled_) SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
  }
  return scaled_.get();
}

// The picture's place in the window now.
PictureRect WindowScreen::PictureInWindow() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  return FitPicture(width, height, options_.scale);
}

// The window's own pixels, the window's size: the shared ones, or SDL's
// surface once none can be had (the server ran out of shared memory for a
// new size, say), in its own colours.
SDL_Surface* WindowScreen::WindowPixels() {
  if (shared_) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_.get(), &w, &h);
    bool fresh = false;
    SDL_Surface* pixels = shared_->Pixels(w, h, fresh);
    redraw_all_ = redraw_all_ || fresh;
    if (pixels) return pixels;
    shared_.reset();
    SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
    if (!surface || surface->format->BytesPerPixel != 4) return nullptr;
    pixel_format_.reset(SDL_AllocFormat(surface->format->format));
    MapTextColours();
    Upload();
    redraw_all_ = true;
    return surface;
  }
  return SDL_GetWindowSurface(window_.get());
}

// Puts `rects` of the window's pixels `surface` up, all of them when there
// are none.
void WindowScreen::PutUp(const SDL_Surface& surface, const std::vector<SDL_Rect>& rects) {
  if (shared_) {
    const SDL_Rect whole{0, 0, surface.w, surface.h};
    if (rects.empty()) shared_->Put(&whole, 1);
    else shared_->Put(rects.data(), static_cast<int>(rects.size()));
  } else if (rects.empty()) {
    SDL_UpdateWindowSurface(window_.get());
  } else {
    SDL_UpdateWindowSurfaceRects(window_.get(), rects.data(), static_cast<int>(rects.size()));
  }
}

void WindowScreen::StretchPicture(uint32_t* out, int w, int h, int pitch) const {
  if (shown_.graphics) {
    StretchFrame(shown_.pixels(), frame_colours_, out, w, h, pitch);
  } else {
    StretchNearest(picture_.data(), kTextWidth, kTextHeight, kTextWidth, out, w, h, pitch);
  }
}

// Draws the picture into the window's own pixels, black around it, and puts
// them up.
void WindowScreen::ShowInWindowSurface(bool whole) {
  SDL_Surface* surface = WindowPixels();
  if (!surface) return;
  const PictureRect rect = have_picture_ ? FitPicture(surface->w, surface->h, options_.scale) : PictureRect{};
  // A note is drawn over a whole picture, and the picture drawn whole again
  // when it goes.
  whole = whole || redraw_all_ || !shown_.graphics || surface != drawn_surface_ || rect != drawn_rect_ ||
          !note_.empty();
  drawn_surface_ = surface;
  drawn_rect_ = rect;
  redraw_all_ = false;
  std::array<bool, kFrameHeight> changed{};
  std::swap(changed, changed_rows_);
  if (!whole) {
    ShowChangedRows(surface, rect, changed);
    return;
  }
  const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
  if (rect.w == 0) {
    SDL_FillRect(surface, nullptr, black);
  } else {
    const SDL_Rect bars[] = {{0, 0, surface->w, rect.y},
                             {0, rect.y + rect.h, surface->w, surface->h - rect.y - rect.h},
                             {0, rect.y, rect.x, rect.h},
                             {rect.x + rect.w, rect.y, surface->w - rect.x - rect.w, rect.h}};
    for (const SDL_Rect& bar : bars)
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const int pitch = surface->pitch / static_cast<int>(sizeof(uint32_t));
    uint32_t* origin = static_cast<uint32_t*>(surface->pixels) + static_cast<ptrdiff_t>(rect.y) * pitch + rect.x;
    StretchPicture(origin, rect.w, rect.h, pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    DrawNoteOnSurface(surface, rect);
  }
  PutUp(*surface, {});
}

// Draws and puts up only the bands of the window that show the frame's
// changed rows: in many scenes most of the frame stands still from one
// frame to the next.
void WindowScreen::ShowChangedRows(SDL_Surface* surface, const PictureRect& rect,
                                   const std::array<bool, kFrameHeight>& changed) {
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int pitch = surface->pitch / static_cast<int>(sizeof(uint32_t));
  uint32_t* origin = static_cast<uint32_t*>(surface->pixels) + static_cast<ptrdiff_t>(rect.y) * pitch + rect.x;
  // Each run of changed frame rows, as the band of window rows showing it.
  std::vector<RowSpan> bands;
  for (int row = 0; row < kFrameHeight;) {
    if (!changed[static_cast<size_t>(row)]) {
      ++row;
      continue;
    }
    int end = row;
    while (end < kFrameHeight && changed[static_cast<size_t>(end)]) ++end;
    const RowSpan rows = OutRowsOf(row, end, kFrameHeight, rect.h);
    if (rows.end > rows.first) bands.push_back(rows);
    row = end;
  }
  StretchFrameRows(shown_.pixels(), frame_colours_, origin, rect.w, rect.h, pitch, bands);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  std::vector<SDL_Rect> updated;
  for (const RowSpan& rows : bands) updated.push_back({rect.x, rect.y + rows.first, rect.w, rows.end - rows.first});
  if (!updated.empty()) PutUp(*surface, updated);
}

// Draws the picture into `target` (the window when null), filling `area` of
// it: enlarged by whole factors without smoothing, then stepped down smoothly
// to the area unless the enlargement already fits it (or the CPU draws, which
// scales straight to the area without smoothing).
void WindowScreen::DrawPicture(SDL_Texture* target, const PictureRect& area) {
  SDL_Renderer* renderer = renderer_.get();
  SDL_Texture* source = shown_.graphics ? frame_texture_.get() : text_texture_.get();
  const int source_w = shown_.graphics ? kFrameWidth : kTextWidth;
  const int source_h = shown_.graphics ? kFrameHeight : kTextHeight;
  const SDL_Rect destination{area.x, area.y, area.w, area.h};
  const Prescale prescale = PrescaleFor(source_w, source_h, area);
  const int scaled_w = source_w * prescale.x, scaled_h = source_h * prescale.y;
  const bool fits = scaled_w == area.w && scaled_h == area.h;
  SDL_Texture* scaled = (fits || !smooth_) ? nullptr : ScaledTarget(scaled_w, scaled_h);
  if (scaled && SDL_SetRenderTarget(renderer, scaled) == 0) {
    SDL_RenderCopy(renderer, source, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, target);
    SDL_RenderCopy(renderer, scaled, nullptr, &destination);
  } else {
    SDL_SetRenderTarget(renderer, target);
    SDL_RenderCopy(renderer, source, nullptr, &destination);
  }
}

void WindowScreen::Show(bool whole) {
  if (direct_) {
    ShowInWindowSurface(whole);
    return;
  }
  SDL_Renderer* renderer = renderer_.get();
  SDL_SetRenderTarget(renderer, nullptr);
  const PictureRect rect = PictureInWindow();
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  // Black bars only where the picture leaves the window uncovered.
  if (!have_picture_ || rect != PictureRect{0, 0, width, height}) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  if (have_picture_ && rect.w > 0) {
    DrawPicture(nullptr, rect);
    ShowNoteTexture(rect);
  }
  SDL_RenderPresent(renderer);
}

void WindowScreen::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
}

void WindowScreen::SetTitle(const char* title) { SDL_SetWindowTitle(window_.get(), title); }

std::optional<IndexedImage> WindowScreen::Screenshot() const {
  if (!have_picture_) return std::nullopt;
  return ScanOutImage({shown_.time, shown_.graphics, shown_.pixels(), shown_.dac(), shown_.text(), shown_.cursor_row,
                       shown_.cursor_col});
}

NoteImage DrawNote(const std::string& text, int scale, uint32_t ink, uint32_t paper) {
  const int margin_x = kGlyphWidth / 2, margin_y = kGlyphHeight / 4;
  NoteImage note;
  note.w = (static_cast<int>(text.size()) * kGlyphWidth + 2 * margin_x) * scale;
  note.h = (kGlyphHeight + 2 * margin_y) * scale;
  note.pixels.assign(static_cast<size_t>(note.w) * note.h, paper);
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphOf(static_cast<uint8_t>(text[i]));
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < kGlyphWidth; ++x) {
        if (!(glyph[static_cast<size_t>(y)] & (0x80 >> x))) continue;
        const int left = (margin_x + static_cast<int>(i) * kGlyphWidth + x) * scale, top = (margin_y + y) * scale;
        for (int dy = 0; dy < scale; ++dy)
          std::fill_n(note.pixels.begin() + static_cast<ptrdiff_t>(top + dy) * note.w + left, scale, ink);
      }
  }
  return note;
}

void WindowScreen::SetNote(const std::string& text) {
  note_ = text;
  note_image_ = {};
}

// The note for a picture at `rect`: its glyphs one window pixel per font
// pixel up to a picture 480 high, then larger with it.
NoteImage WindowScreen::NoteFor(const PictureRect& rect, const SDL_PixelFormat* format) const {
  return DrawNote(note_, std::max(1, rect.h / 480), SDL_MapRGB(format, 0xFF, 0xFF, 0xFF),
                  SDL_MapRGB(format, 0x30, 0x30, 0x30));
}

// Where a note goes: a little in from the picture's top left corner.
static SDL_Rect NotePlace(const PictureRect& rect, const NoteImage& note) {
  const int inset = std::max(4, rect.h / 40);
  return {rect.x + inset, rect.y + inset, std::min(note.w, std::max(0, rect.w - 2 * inset)),
          std::min(note.h, std::max(0, rect.h - 2 * inset))};
}

void WindowScreen::DrawNoteOnSurface(SDL_Surface* surface, const PictureRect& rect) {
  if (note_.empty() || rect.w == 0) return;
  const NoteImage note = NoteFor(rect, surface->format);
  const SDL_Rect place = NotePlace(rect, note);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int pitch = surface->pitch / static_cast<int>(sizeof(uint32_t));
  for (int y = 0; y < place.h; ++y)
    std::copy_n(note.pixels.begin() + static_cast<ptrdiff_t>(y) * note.w, place.w,
                static_cast<uint32_t*>(surface->pixels) + static_cast<ptrdiff_t>(place.y + y) * pitch + place.x);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void WindowScreen::ShowNoteTexture(const PictureRect& rect) {
  if (note_.empty() || rect.w == 0) return;
  const NoteImage note = NoteFor(rect, pixel_format_.get());
  if (!note_texture_ || note.w != note_image_.w || note.h != note_image_.h || note.pixels != note_image_.pixels) {
    note_texture_.reset(
        SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STATIC, note.w, note.h));
    if (!note_texture_) return;
    SDL_UpdateTexture(note_texture_.get(), nullptr, note.pixels.data(), note.w * static_cast<int>(sizeof(uint32_t)));
    note_image_ = note;
  }
  const SDL_Rect place = NotePlace(rect, note);
  const SDL_Rect part{0, 0, place.w, place.h};
  SDL_RenderCopy(renderer_.get(), note_texture_.get(), &part, &place);
}
