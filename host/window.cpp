#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/png_file.h"
#include "host/screen_image.h"
#include "host/window_audio.h"
#include "host/window_keys.h"
#include "host/window_layout.h"
#include "pc/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes from the window's keyboard reach the machine at least this far apart
// in machine time, so a program that looks at port 60h once a frame sees a
// make code before the break code that follows it, even when both were
// queued while the machine was busy.
constexpr pc::Nanos kKeySpacing = 20'000'000;
// How often waiting for the machine's time looks at the window's events.
constexpr Clock::duration kPumpInterval = std::chrono::milliseconds(2);
// Closer than this to its due time, pacing does not sleep at all.
constexpr Clock::duration kShortestSleep = std::chrono::microseconds(200);
// A machine this far behind the wall clock (the process was stopped, the
// window dragged) is not raced to catch up: its clock starts again from now.
constexpr Clock::duration kGiveUpCatchingUp = std::chrono::milliseconds(250);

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

[[noreturn]] void NoWindow(const std::string& what) {
  throw std::runtime_error("cannot open a window (" + what + ": " + SDL_GetError() +
                           "); use --headless to run without one");
}

// SDL's video drivers that open no window anyone can see; without a display
// SDL falls back on them, and a show nobody sees would wait for keys forever.
bool ShowsNothing(const char* driver) {
  const std::string name = driver ? driver : "";
  return name == "offscreen" || name == "dummy" || name == "evdev";
}

class VideoSubsystem {
 public:
  VideoSubsystem() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) NoWindow("no display");
    if (const char* driver = SDL_GetCurrentVideoDriver(); ShowsNothing(driver)) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetError("SDL found only its %s video driver", driver);
      NoWindow("no display");
    }
  }
  ~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
};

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

// fluxor-YYYYMMDD-HHMMSS.png in `directory` (the current one when empty);
// a second picture within the same second gets -2, -3 and so on.
std::filesystem::path ScreenshotPath(const std::string& directory) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "fluxor-%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder =
      directory.empty() ? std::filesystem::current_path() : std::filesystem::path(directory);
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / (std::string(stamp) + ".png");
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = folder / (std::string(stamp) + "-" + std::to_string(n) + ".png");
  return path;
}

class WindowHost final : public pc::Host {
 public:
  explicit WindowHost(const WindowOptions& options);

  void Present(const pc::ScanOut& scan_out) override;
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos now) override;
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;

 private:
  struct TimedByte {
    pc::Nanos due;
    uint8_t scan_code;
  };

  void PumpEvents(bool even_if_recent);
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void QueueBytes(const std::vector<uint8_t>& bytes);
  bool TakeScanOut(const pc::ScanOut& scan_out);
  PictureRect PictureInWindow();
  void DrawPicture(SDL_Texture* target, const PictureRect& area);
  void Show();
  void ToggleFullscreen();
  void SaveScreenshot();
  SDL_Texture* ScaledTarget(int w, int h);

  WindowOptions options_;
  VideoSubsystem video_;
  WindowPtr window_;
  RendererPtr renderer_;
  uint32_t texture_format_ = 0;
  FormatPtr pixel_format_;
  TexturePtr frame_texture_;  // 320×200
  TexturePtr text_texture_;   // 640×400
  TexturePtr scaled_;         // the picture enlarged by whole factors
  int scaled_w_ = 0, scaled_h_ = 0;
  std::array<uint32_t, 16> text_colours_{};
  std::array<uint32_t, 256> frame_colours_{};

  bool have_picture_ = false;
  bool graphics_ = false;
  std::vector<uint8_t> shown_;     // what the picture was made from
  std::vector<uint8_t> incoming_;  // the same for the newest scan-out

  std::optional<AudioOutput> audio_;

  std::deque<TimedByte> keys_;
  pc::Nanos machine_now_ = 0;
  pc::Nanos last_key_due_ = -kKeySpacing;
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // keys whose release the window keeps

  bool clock_started_ = false;
  Clock::time_point wall_start_;
  pc::Nanos machine_start_ = 0;
  Clock::time_point last_pump_;
};

WindowHost::WindowHost(const WindowOptions& options) : options_(options) {
  // No waiting for the display's refresh: presenting must never hold up the
  // machine. Under a compositor the picture still reaches the screen whole.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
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

  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_TARGETTEXTURE));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer_) NoWindow("no renderer");
  texture_format_ = TextureFormatFor(window_.get(), renderer_.get());
  pixel_format_.reset(SDL_AllocFormat(texture_format_));
  frame_texture_.reset(
      SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight));
  text_texture_.reset(
      SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_STREAMING, kTextWidth, kTextHeight));
  if (!pixel_format_ || !frame_texture_ || !text_texture_) NoWindow("no texture");
  SDL_SetTextureScaleMode(frame_texture_.get(), SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(text_texture_.get(), SDL_ScaleModeNearest);
  for (int i = 0; i < 16; ++i) {
    const Rgb c = TextColour(i);
    text_colours_[static_cast<size_t>(i)] = SDL_MapRGB(pixel_format_.get(), c.r, c.g, c.b);
  }
  Show();
  audio_.emplace();
}

void WindowHost::Present(const pc::ScanOut& scan_out) {
  machine_now_ = std::max(machine_now_, scan_out.time);
  PumpEvents(false);
  if (TakeScanOut(scan_out)) Show();
}

// Turns the scan-out into the picture's texture unless it shows exactly
// what the picture already shows. Returns whether the picture changed.
bool WindowHost::TakeScanOut(const pc::ScanOut& scan_out) {
  incoming_.clear();
  incoming_.push_back(scan_out.graphics);
  TextBlink blink{};
  if (scan_out.graphics) {
    incoming_.insert(incoming_.end(), scan_out.pixels, scan_out.pixels + kFrameWidth * kFrameHeight);
    incoming_.insert(incoming_.end(), scan_out.dac, scan_out.dac + 256 * 3);
  } else {
    blink = TextBlinkAt(scan_out.time);
    incoming_.insert(incoming_.end(),
                     {static_cast<uint8_t>(scan_out.cursor_row), static_cast<uint8_t>(scan_out.cursor_col),
                      blink.cursor_on, blink.characters_on});
    incoming_.insert(incoming_.end(), scan_out.text, scan_out.text + kTextColumns * kTextRows * 2);
  }
  if (have_picture_ && incoming_ == shown_) return false;
  std::swap(incoming_, shown_);
  have_picture_ = true;
  graphics_ = scan_out.graphics;

  SDL_Texture* texture = graphics_ ? frame_texture_.get() : text_texture_.get();
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
  uint32_t* out = static_cast<uint32_t*>(pixels);
  const int pitch_pixels = pitch / static_cast<int>(sizeof(uint32_t));
  if (graphics_) {
    for (int i = 0; i < 256; ++i) {
      const Rgb c = DacColour(scan_out.dac, i);
      frame_colours_[static_cast<size_t>(i)] = SDL_MapRGB(pixel_format_.get(), c.r, c.g, c.b);
    }
    DrawFrame(scan_out.pixels, frame_colours_, out, pitch_pixels);
  } else {
    DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, blink, text_colours_, out, pitch_pixels);
  }
  SDL_UnlockTexture(texture);
  return true;
}

void WindowHost::Audio(const pc::AudioBlock& block) { audio_->Add(block); }

void WindowHost::Pace(pc::Nanos now) {
  machine_now_ = std::max(machine_now_, now);
  audio_->Update(now);
  if (!clock_started_) {
    clock_started_ = true;
    wall_start_ = Clock::now();
    machine_start_ = now;
  }
  const Clock::time_point due = wall_start_ + std::chrono::nanoseconds(now - machine_start_);
  for (;;) {
    const Clock::time_point wall = Clock::now();
    if (wall - due > kGiveUpCatchingUp) {
      wall_start_ = wall;
      machine_start_ = now;
    }
    const Clock::duration ahead = due - wall;
    if (ahead < kShortestSleep) break;
    const auto ahead_ms = std::chrono::duration_cast<std::chrono::milliseconds>(ahead).count();
    if (ahead_ms < 3) {
      std::this_thread::sleep_until(due);
      break;
    }
    // Sleep while the window is quiet, waking for its events.
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(ahead_ms - 2))) {
      HandleEvent(event);
      PumpEvents(true);
    }
  }
  PumpEvents(false);
}

std::optional<pc::KeyEvent> WindowHost::PollKey(pc::Nanos now) {
  machine_now_ = std::max(machine_now_, now);
  if (keys_.empty()) PumpEvents(false);
  if (keys_.empty() || keys_.front().due > now) return std::nullopt;
  const uint8_t scan_code = keys_.front().scan_code;
  keys_.pop_front();
  return pc::KeyEvent{scan_code};
}

void WindowHost::PumpEvents(bool even_if_recent) {
  const Clock::time_point wall = Clock::now();
  if (!even_if_recent && wall - last_pump_ < kPumpInterval) return;
  last_pump_ = wall;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

void WindowHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window ends the show as ESC does.
      QueueBytes({pc::kScanEscape});
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          Show();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      Show();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    default:
      break;
  }
}

void WindowHost::HandleKey(const SDL_KeyboardEvent& key) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  const bool down = key.type == SDL_KEYDOWN;
  bool& swallowed = swallowed_[static_cast<size_t>(scancode)];
  if (down) {
    const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
    if (enter && (key.keysym.mod & KMOD_ALT)) {
      swallowed = true;
      if (!key.repeat) ToggleFullscreen();
      return;
    }
    if (scancode == SDL_SCANCODE_F12) {
      swallowed = true;
      if (!key.repeat) SaveScreenshot();
      return;
    }
  } else if (swallowed) {
    swallowed = false;
    return;
  }
  // A key held down repeats its make code, as a keyboard's typematic does.
  if (const std::optional<SetOneKey> pc_key = SetOneKeyOf(scancode)) QueueBytes(ScanBytes(*pc_key, !down));
}

void WindowHost::QueueBytes(const std::vector<uint8_t>& bytes) {
  for (uint8_t byte : bytes) {
    const pc::Nanos due = std::max(machine_now_, last_key_due_ + kKeySpacing);
    keys_.push_back({due, byte});
    last_key_due_ = due;
  }
}

SDL_Texture* WindowHost::ScaledTarget(int w, int h) {
  if (!scaled_ || scaled_w_ != w || scaled_h_ != h) {
    scaled_.reset(SDL_CreateTexture(renderer_.get(), texture_format_, SDL_TEXTUREACCESS_TARGET, w, h));
    scaled_w_ = w;
    scaled_h_ = h;
    if (scaled_) SDL_SetTextureScaleMode(scaled_.get(), SDL_ScaleModeLinear);
  }
  return scaled_.get();
}

// The picture's place in the window now.
PictureRect WindowHost::PictureInWindow() {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  return FitPicture(width, height, options_.scale);
}

// Draws the picture into `target` (the window when null), filling `area` of
// it (all of it when null): enlarged by whole factors without smoothing, then
// stepped down smoothly to the area unless the enlargement already fits it.
void WindowHost::DrawPicture(SDL_Texture* target, const PictureRect& area) {
  SDL_Renderer* renderer = renderer_.get();
  SDL_Texture* source = graphics_ ? frame_texture_.get() : text_texture_.get();
  const int source_w = graphics_ ? kFrameWidth : kTextWidth;
  const int source_h = graphics_ ? kFrameHeight : kTextHeight;
  const SDL_Rect destination{area.x, area.y, area.w, area.h};
  const Prescale prescale = PrescaleFor(source_w, source_h, area);
  const int scaled_w = source_w * prescale.x, scaled_h = source_h * prescale.y;
  SDL_Texture* scaled = (scaled_w == area.w && scaled_h == area.h) ? nullptr : ScaledTarget(scaled_w, scaled_h);
  if (scaled && SDL_SetRenderTarget(renderer, scaled) == 0) {
    SDL_RenderCopy(renderer, source, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, target);
    SDL_RenderCopy(renderer, scaled, nullptr, &destination);
  } else {
    SDL_SetRenderTarget(renderer, target);
    SDL_RenderCopy(renderer, source, nullptr, &destination);
  }
}

// Shows the picture letterboxed in the window.
void WindowHost::Show() {
  SDL_Renderer* renderer = renderer_.get();
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  const PictureRect rect = PictureInWindow();
  if (have_picture_ && rect.w > 0) DrawPicture(nullptr, rect);
  SDL_RenderPresent(renderer);
}

void WindowHost::ToggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  Show();
}

// Saves the picture as it is shown, at its 4:3 size in the window. It is
// drawn again off screen for this, so a window that is partly covered still
// gives the whole picture.
void WindowHost::SaveScreenshot() {
  const PictureRect rect = PictureInWindow();
  if (!have_picture_ || rect.w == 0) return;
  SDL_Renderer* renderer = renderer_.get();
  const TexturePtr shot(SDL_CreateTexture(renderer, texture_format_, SDL_TEXTUREACCESS_TARGET, rect.w, rect.h));
  RgbImage image{rect.w, rect.h, std::vector<uint8_t>(static_cast<size_t>(rect.w) * rect.h * 3)};
  bool read = false;
  if (shot) {
    DrawPicture(shot.get(), {0, 0, rect.w, rect.h});
    read = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, image.rgb.data(), rect.w * 3) == 0;
    SDL_SetRenderTarget(renderer, nullptr);
  }
  if (!read) {
    std::fprintf(stderr, "fluxor: cannot take a screenshot: %s\n", SDL_GetError());
    return;
  }
  try {
    const std::filesystem::path path = ScreenshotPath(options_.screenshot_dir);
    WritePngFile(path, image);
    std::fprintf(stderr, "fluxor: screenshot saved as %s\n", path.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fluxor: cannot save the screenshot: %s\n", error.what());
  }
}

}  // namespace

std::unique_ptr<pc::Host> MakeWindowHost(const WindowOptions& options) { return std::make_unique<WindowHost>(options); }
