// The window host: its pure parts (font, screen images, letterboxing, key
// map) directly, and the window itself under an X server of the
// test's own (Xvfb), read back through its F12 screenshots.
#if FLUXOR_WINDOW

#include "host/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/font.h"
#include "host/screen_image.h"
#include "host/window_keys.h"
#include "host/window_layout.h"
#include "pc/keyboard.h"

// Last: Xlib's macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

constexpr pc::Nanos kMs = 1'000'000;

// ---- Font and screen images --------------------------------------------------

TEST(FontTest, PrintableCharactersHaveDistinctGlyphsWithinTheirCell) {
  std::set<Glyph> seen;
  for (int code = 0x21; code <= 0x7E; ++code) {
    const Glyph& glyph = GlyphOf(static_cast<uint8_t>(code));
    EXPECT_NE(glyph, Glyph{}) << "blank glyph for " << static_cast<char>(code);
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of " << static_cast<char>(code) << " repeats another";
    if (code == '_') continue;
    for (uint8_t row : glyph) EXPECT_EQ(row & 0x01, 0) << "column 7 lit in " << static_cast<char>(code);
  }
  for (uint8_t blank : {0x00, 0x20, 0xFF}) EXPECT_EQ(GlyphOf(blank), Glyph{}) << int{blank};
  // Codes without a drawn glyph are visibly there, all alike.
  EXPECT_NE(GlyphOf(0x01), Glyph{});
  EXPECT_EQ(GlyphOf(0x01), GlyphOf(0x9C));
}

TEST(ScreenImageTest, DacComponentsWidenToEightBits) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 4}, {21, 85}, {32, 130}, {42, 170}, {63, 255}};
  for (auto [six, eight] : cases) EXPECT_EQ(DacLevel(six), eight) << int{six};
}

uint32_t Packed(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

TEST(ScreenImageTest, AttributesPickColoursAndBlink) {
  struct Case {
    uint8_t attribute;
    bool characters_on;
    uint32_t lit, unlit;
  };
  const Case cases[] = {
      {0x07, true, 0xAAAAAA, 0x000000},   // light grey on black
      {0x1F, true, 0xFFFFFF, 0x0000AA},   // white on blue
      {0x4E, true, 0xFFFF55, 0xAA0000},   // yellow on red
      {0x8E, true, 0xFFFF55, 0x000000},   // blinking, in its lit half
      {0x8E, false, 0x000000, 0x000000},  // blinking, in its dark half
      {0xF0, false, 0xAAAAAA, 0xAAAAAA},  // blink bit, background from bits 6-4 only
  };
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[static_cast<size_t>(i)] = Packed(TextColour(i));
  std::vector<uint8_t> text(kTextColumns * kTextRows * 2, 0);
  std::vector<uint32_t> image(kTextWidth * kTextHeight);
  for (const Case& c : cases) {
    text[0] = 'A';  // row 7 of 'A' is lit in columns 0-6
    text[1] = c.attribute;
    DrawTextScreen(text.data(), 24, 79, {false, c.characters_on}, colours, image.data(), kTextWidth);
    EXPECT_EQ(image[7 * kTextWidth + 0], c.lit) << std::hex << int{c.attribute};
    EXPECT_EQ(image[7 * kTextWidth + 7], c.unlit) << std::hex << int{c.attribute};
  }
}

TEST(ScreenImageTest, CursorUnderlinesItsCellWhileLit) {
  std::array<uint32_t, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[static_cast<size_t>(i)] = Packed(TextColour(i));
  std::vector<uint8_t> text(kTextColumns * kTextRows * 2);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = ' ', text[i + 1] = 0x07;
  std::vector<uint32_t> image(kTextWidth * kTextHeight);
  const int row = 4, col = 21, top = row * 16, left = col * 8;
  for (bool lit : {true, false}) {
    DrawTextScreen(text.data(), row, col, {lit, true}, colours, image.data(), kTextWidth);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool underline = lit && (y == 13 || y == 14);
        EXPECT_EQ(image[(top + y) * kTextWidth + left + x], underline ? 0xAAAAAAu : 0u) << y << "," << x;
      }
    }
  }
  EXPECT_EQ(TextBlinkAt(0).cursor_on, true);
  EXPECT_EQ(TextBlinkAt(120 * kMs).cursor_on, false);  // 8 retraces later
  EXPECT_EQ(TextBlinkAt(120 * kMs).characters_on, true);
  EXPECT_EQ(TextBlinkAt(240 * kMs).cursor_on, true);
  EXPECT_EQ(TextBlinkAt(240 * kMs).characters_on, false);  // 16 retraces later
}

// ---- Letterboxing --------------------------------------------------------------

TEST(WindowLayoutTest, PictureIsCentredAtFourThree) {
  struct Case {
    int width, height, scale;
    PictureRect rect;
  };
  const Case cases[] = {
      {1600, 1200, 0, {0, 0, 1600, 1200}},      // every frame pixel 5×6
      {1920, 1200, 0, {160, 0, 1600, 1200}},    // bars left and right
      {1700, 1300, 0, {50, 50, 1600, 1200}},    // bars all round rather than a blur
      {3840, 2160, 0, {1120, 480, 1600, 1200}},
      {3200, 2400, 0, {0, 0, 3200, 2400}},      // 10×12
      {1920, 1080, 0, {240, 0, 1440, 1080}},    // too small for 5×6: the largest 4:3
      {1366, 768, 0, {171, 0, 1024, 768}},
      {800, 601, 0, {0, 0, 800, 600}},
      {1280, 1024, 0, {0, 32, 1280, 960}},
      {320, 240, 0, {0, 0, 320, 240}},
      {1920, 1080, 3, {480, 180, 960, 720}},    // --scale 3
      {1920, 1080, 5, {240, 0, 1440, 1080}},    // --scale 5 does not fit: fitted
      {3200, 2400, 10, {0, 0, 3200, 2400}},
      {0, 0, 0, {0, 0, 0, 0}},                  // minimised
  };
  for (const Case& c : cases) {
    const PictureRect r = FitPicture(c.width, c.height, c.scale);
    EXPECT_EQ(r, c.rect) << c.width << "x" << c.height << " scale " << c.scale << " gave " << r.x << "," << r.y << " "
                         << r.w << "x" << r.h;
    EXPECT_EQ(r.w * 3, r.h * 4);
  }
}

TEST(WindowLayoutTest, PrescaleIsTheSmallestWholeMultipleReachingTheRectangle) {
  struct Case {
    int source_w, source_h;
    PictureRect rect;
    Prescale prescale;
  };
  const Case cases[] = {
      {320, 200, {0, 0, 1600, 1200}, {5, 6}},  // exact: no smoothing
      {320, 200, {0, 0, 1440, 1080}, {5, 6}},  // 4.5 × 5.4, stepped down from 5 × 6
      {320, 200, {0, 0, 1280, 960}, {4, 5}},
      {320, 200, {0, 0, 320, 240}, {1, 2}},
      {640, 400, {0, 0, 1600, 1200}, {3, 3}},  // the text screen
      {640, 400, {0, 0, 3200, 2400}, {5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(PrescaleFor(c.source_w, c.source_h, c.rect), c.prescale) << c.rect.w;
  const int usable[][4] = {
      {1920, 1050, 0, 4}, {3840, 2100, 0, 5}, {1024, 700, 0, 2}, {200, 100, 0, 1}, {800, 600, 7, 7}};
  for (const auto& u : usable) EXPECT_EQ(InitialWindowScale(u[0], u[1], u[2]), u[3]) << u[0] << "x" << u[1];
}

// ---- Keys ------------------------------------------------------------------

TEST(WindowKeysTest, KeysGiveSetOneMakeAndBreakBytes) {
  struct Case {
    SDL_Scancode key;
    std::vector<uint8_t> press, release;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
      {SDL_SCANCODE_BACKSPACE, {0x0E}, {0x8E}},
      {SDL_SCANCODE_TAB, {0x0F}, {0x8F}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
      {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_F11, {0x57}, {0xD7}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},
  };
  for (const Case& c : cases) {
    const std::optional<SetOneKey> key = SetOneKeyOf(c.key);
    ASSERT_TRUE(key) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(ScanBytes(*key, false), c.press) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(ScanBytes(*key, true), c.release) << SDL_GetScancodeName(c.key);
  }
  // The letter and digit rows run on from their first code.
  const std::pair<const char*, uint8_t> rows[] = {
      {"1234567890", 0x02}, {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
  for (auto [keys, first] : rows) {
    for (int i = 0; keys[i]; ++i) {
      const char name[2] = {keys[i], 0};
      const std::optional<SetOneKey> key = SetOneKeyOf(SDL_GetScancodeFromName(name));
      ASSERT_TRUE(key) << name;
      EXPECT_EQ(ScanBytes(*key, false), std::vector<uint8_t>{static_cast<uint8_t>(first + i)}) << name;
    }
  }
  EXPECT_FALSE(SetOneKeyOf(SDL_SCANCODE_F13));
  EXPECT_FALSE(SetOneKeyOf(SDL_SCANCODE_VOLUMEUP));
}

// ---- Sound --------------------------------------------------------------------

pc::AudioBlock Block(pc::AudioSource source, int rate_hz, int channels, const std::vector<int16_t>& samples,
                     pc::Nanos start) {
  return {source, rate_hz, channels, samples.data(), samples.size() / static_cast<size_t>(channels), start};
}

// ---- The window under an X server ---------------------------------------------

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// An Xvfb of the test's own, with a screen that holds a window of ten units
// (and the server's options `extra`). Start makes it the DISPLAY.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() { Stop(); }

  bool Start(std::vector<const char*> extra = {}) {
    const std::optional<std::string> xvfb = FindProgram("Xvfb");
    if (!xvfb) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<const char*> argv = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                                     "3200x2400x24", "-nolisten",  "tcp",      "-noreset"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, xvfb->c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c;
    while (spawned == 0 && ::poll(&wait, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (spawned != 0) pid_ = 0;
    if (number.empty()) {
      Stop();
      return false;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

Picture ReadPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr);
  return picture;
}

// fluxor-YYYYMMDD-HHMMSS.png
bool IsScreenshotName(const std::string& name) {
  const std::string pattern = "fluxor-########-######.png";
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i]) return false;
  }
  return true;
}

// A window of another program, used through the X server as a user would.
class ProgramWindow {
 public:
  ProgramWindow() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the window may go at any time
  }
  ~ProgramWindow() {
    if (display_) XCloseDisplay(display_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Waits for a window of this title to appear.
  bool Find(const char* title, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (display_ && !(window_ = Search(DefaultRootWindow(display_), title))) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window_ != 0;
  }

  // Presses and releases the key of an X key name ("2", "F12").
  void Type(const char* key_name) {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XKeyEvent key{};
    key.display = display_;
    key.window = window_;
    key.root = DefaultRootWindow(display_);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display_, XStringToKeysym(key_name));
    for (int type : {KeyPress, KeyRelease}) {
      key.type = type;
      // Times as a keyboard gives them: SDL takes a release and a press of
      // the same key at the same time for the keyboard's own repeat.
      key.time = static_cast<Time>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
      XSendEvent(display_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                 reinterpret_cast<XEvent*>(&key));
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // What the window shows on the X display, as the server has it.
  Picture Capture() {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes)) return {};
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    Picture picture{attributes.width, attributes.height, {}};
    auto level = [](unsigned long pixel, unsigned long mask) {
      return static_cast<uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
    };
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        picture.rgb.push_back(level(pixel, image->red_mask));
        picture.rgb.push_back(level(pixel, image->green_mask));
        picture.rgb.push_back(level(pixel, image->blue_mask));
      }
    }
    XDestroyImage(image);
    return picture;
  }

  // Asks the window to close, as its close button does.
  void Close() {
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = window_;
    message.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    message.format = 32;
    message.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    message.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XSync(display_, False);
  }

 private:
  Window Search(Window from, const char* title) {
    char* name = nullptr;
    if (XFetchName(display_, from, &name) && name) {
      const bool match = std::string(name) == title;
      XFree(name);
      if (match) return from;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, from, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = Search(children[i], title);
    if (children) XFree(children);
    return found;
  }

  Display* display_;
  Window window_ = 0;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* display = std::getenv("DISPLAY");
    have_display_ = display_.Start() || (display && *display);
  }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (!have_display_) GTEST_SKIP() << "neither an X display nor Xvfb";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    shots_ = std::filesystem::path(::testing::TempDir()) /
             ("fluxor-window-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(shots_);
  }

  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(shots_);
  }

  void Open(int scale) {
    WindowOptions options;
    options.scale = scale;
    options.screenshot_dir = shots_.string();
    host_ = MakeWindowHost(options);
  }

  // Lets machine time (and so the wall clock) move on, the window handling
  // its events meanwhile; collects the key bytes that reach the machine.
  void Run(pc::Nanos duration) {
    for (const pc::Nanos end = now_ + duration; now_ < end;) {
      now_ += 5 * kMs;
      host_->Pace(now_);
      while (std::optional<pc::KeyEvent> key = host_->PollKey(now_)) keys_.push_back({now_, key->scan_code});
    }
  }

  static void PushKey(SDL_Scancode scancode, bool down, uint16_t mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
  }

  // What the window shows on the X display once what was presented so far
  // is on the screen (the window shows it its latency later).
  Picture Seen() {
    Run(200 * kMs);
    ProgramWindow window;
    if (!window.Find("Fluxor", std::chrono::seconds(5)) && !window.Find("Fluxor (paused)", std::chrono::seconds(1)))
      return {};
    return window.Capture();
  }

  // Presses F12 and reads the picture the window saved.
  Picture Screenshot() {
    Run(200 * kMs);
    PushKey(SDL_SCANCODE_F12, true);
    PushKey(SDL_SCANCODE_F12, false);
    std::vector<std::filesystem::path> files;
    for (int wait = 0; wait < 100 && files.empty(); ++wait) {
      Run(20 * kMs);
      if (std::filesystem::exists(shots_))
        for (const auto& entry : std::filesystem::directory_iterator(shots_))
          if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    EXPECT_TRUE(IsScreenshotName(files[0].filename().string())) << files[0];
    Picture picture = ReadPng(files[0]);
    std::filesystem::remove(files[0]);
    return picture;
  }

  struct Key {
    pc::Nanos time;
    uint8_t scan_code;
  };

  static inline VirtualDisplay display_;
  static inline bool have_display_ = false;
  std::filesystem::path shots_;
  std::unique_ptr<pc::Host> host_;
  pc::Nanos now_ = 0;
  std::vector<Key> keys_;
};

// The setup screen's first menu as the program leaves it on the text screen.
std::vector<uint8_t> FirstMenuScreen() {
  std::vector<uint8_t> text(kTextColumns * kTextRows * 2);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = ' ', text[i + 1] = 0x07;
  const char* rows[] = {"Select Sound Board : 0 - Sound Blaster", "                     1 - Gravis UltraSound",
                        "                     2 - No Sound", "", "Selection          : "};
  for (int row = 0; row < 5; ++row)
    for (int col = 0; rows[row][col]; ++col)
      text[(row * kTextColumns + col) * 2] = static_cast<uint8_t>(rows[row][col]);
  return text;
}

pc::ScanOut TextScanOut(const std::vector<uint8_t>& text, int cursor_row, int cursor_col) {
  return {0, false, nullptr, nullptr, text.data(), cursor_row, cursor_col};
}

TEST_F(WindowTest, TextScreenShowsTheFirstMenuGlyphByGlyph) {
  Open(10);  // 3200×2400: each text pixel a 5×6 block
  const std::vector<uint8_t> text = FirstMenuScreen();
  host_->Present(TextScanOut(text, 4, 21));
  const Picture shot = Seen();
  ASSERT_EQ(shot.width, 3200);
  ASSERT_EQ(shot.height, 2400);
  int wrong = 0;
  for (int y = 0; y < kTextHeight && wrong < 5; ++y) {
    for (int x = 0; x < kTextWidth && wrong < 5; ++x) {
      const int row = y / 16, col = x / 8;
      const bool cursor = row == 4 && col == 21 && (y % 16 == 13 || y % 16 == 14);
      const bool lit = cursor || (GlyphOf(text[(row * kTextColumns + col) * 2])[y % 16] & (0x80 >> (x % 8)));
      const uint32_t expected = lit ? 0xAAAAAA : 0x000000;
      for (int dy = 0; dy < 6; ++dy)
        for (int dx = 0; dx < 5; ++dx)
          if (shot.At(x * 5 + dx, y * 6 + dy) != expected && wrong++ < 5)
            ADD_FAILURE() << "cell row " << row << " col " << col << " pixel " << x % 8 << "," << y % 16;
    }
  }
  // Independently of the font: the top bar of the 'S' that opens row 0 is
  // lit, the empty row 3 is dark all along.
  EXPECT_EQ(shot.At(2 * 5, 2 * 6), 0xAAAAAAu);
  for (int x = 0; x < 3200; ++x) ASSERT_EQ(shot.At(x, (3 * 16 + 8) * 6), 0u) << x;
}

TEST_F(WindowTest, FrameFillsFiveBySixBlocksWithTheDacColours) {
  Open(0);  // fits 1600×1200 on the virtual screen
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight), dac(256 * 3);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) pixels[y * kFrameWidth + x] = static_cast<uint8_t>(x * 7 + y * 13);
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<uint8_t>(i & 63);
    dac[i * 3 + 1] = static_cast<uint8_t>((i * 5) & 63);
    dac[i * 3 + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  host_->Present({0, true, pixels.data(), dac.data(), nullptr, 0, 0});
  const Picture shot = Seen();
  ASSERT_EQ(shot.width, 1600);
  ASSERT_EQ(shot.height, 1200);
  int wrong = 0;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const Rgb c = DacColour(dac.data(), pixels[y * kFrameWidth + x]);
      const uint32_t expected = Packed(c);
      for (int dy = 0; dy < 6; ++dy)
        for (int dx = 0; dx < 5; ++dx)
          if (shot.At(x * 5 + dx, y * 6 + dy) != expected && wrong++ < 5)
            ADD_FAILURE() << "frame pixel " << x << "," << y << " shows " << std::hex << shot.At(x * 5 + dx, y * 6 + dy)
                          << " not " << expected;
    }
  }
}

// The window's pixels reach the X server through memory shared with it or,
// where the server has no MIT-SHM (as from another machine), through SDL's
// own way: either way the frame shows whole, and a frame that changes only
// some rows shows them changed and the rest kept.
TEST_F(WindowTest, FrameAndItsChangedRowsShowWithOrWithoutSharedMemory) {
  std::vector<uint8_t> frame(kFrameWidth * kFrameHeight), dac(256 * 3);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) frame[y * kFrameWidth + x] = static_cast<uint8_t>(x * 3 + y * 17);
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<uint8_t>((i * 7) & 63);
    dac[i * 3 + 1] = static_cast<uint8_t>(i & 63);
    dac[i * 3 + 2] = static_cast<uint8_t>((i * 3) & 63);
  }
  const std::string display = std::getenv("DISPLAY");
  VirtualDisplay without_shm;
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared memory" : "no MIT-SHM");
    if (!shared && !without_shm.Start({"-extension", "MIT-SHM"})) break;
    Open(0);
    host_->Present({now_, true, frame.data(), dac.data(), nullptr, 0, 0});
    Seen();
    for (int y = 90; y < 97; ++y)
      for (int x = 0; x < kFrameWidth; ++x) frame[y * kFrameWidth + x] ^= 0x5A;
    host_->Present({now_, true, frame.data(), dac.data(), nullptr, 0, 0});
    auto expected = [&](int x, int y) { return Packed(DacColour(dac.data(), frame[y / 6 * kFrameWidth + x / 5])); };
    auto shows_frame = [&](const Picture& shot) {
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
          if (shot.At(x, y) != expected(x, y)) return false;
      return shot.width > 0;
    };
    // The window puts its picture up on a thread of its own; on a loaded
    // machine the server may take longer than one look to show it.
    Picture shot = Seen();
    for (int look = 1; look < 20 && !shows_frame(shot); ++look) shot = Seen();
    host_.reset();
    ASSERT_EQ(shot.width, 1600);
    ASSERT_EQ(shot.height, 1200);
    int wrong = 0;
    for (int y = 0; y < 1200; ++y)
      for (int x = 0; x < 1600; ++x)
        if (shot.At(x, y) != expected(x, y) && wrong++ < 5)
          ADD_FAILURE() << "window pixel " << x << "," << y << " shows " << std::hex << shot.At(x, y) << " not "
                        << expected(x, y);
  }
  ::setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(WindowTest, SmallerPictureStepsDownWithoutBlurringPixelInteriors) {
  Open(4);  // 1280×960: 4 × 4.8 window pixels per frame pixel
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight), dac(256 * 3);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) pixels[y * kFrameWidth + x] = static_cast<uint8_t>(x * 7 + y * 13);
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<uint8_t>((i * 11) & 63);
    dac[i * 3 + 1] = static_cast<uint8_t>((i * 5) & 63);
    dac[i * 3 + 2] = static_cast<uint8_t>(i & 63);
  }
  host_->Present({0, true, pixels.data(), dac.data(), nullptr, 0, 0});
  const Picture shot = Seen();
  ASSERT_EQ(shot.width, 1280);
  ASSERT_EQ(shot.height, 960);
  auto colour = [&](int x, int y) {
    x = std::clamp(x, 0, kFrameWidth - 1), y = std::clamp(y, 0, kFrameHeight - 1);
    return DacColour(dac.data(), pixels[y * kFrameWidth + x]);
  };
  int wrong = 0, exact = 0;
  for (int Y = 0; Y < 960; ++Y) {
    for (int X = 0; X < 1280; ++X) {
      // Where this window pixel's centre falls in the frame.
      const double fx = (X + 0.5) * kFrameWidth / 1280, fy = (Y + 0.5) * kFrameHeight / 960;
      const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
      const uint32_t shown = shot.At(X, Y);
      const bool inside = fx - sx >= 0.25 && fx - sx <= 0.75 && fy - sy >= 0.25 && fy - sy <= 0.75;
      bool ok;
      if (inside) {
        ok = shown == Packed(colour(sx, sy));  // a pixel's interior keeps its colour exactly
        exact += ok;
      } else {
        // Near an edge: a mix of the neighbouring pixels, never anything else.
        ok = true;
        for (int shift : {16, 8, 0}) {
          int lo = 255, hi = 0;
          for (int ny = sy - 1; ny <= sy + 1; ++ny)
            for (int nx = sx - 1; nx <= sx + 1; ++nx) {
              const int v = static_cast<int>((Packed(colour(nx, ny)) >> shift) & 0xFF);
              lo = std::min(lo, v), hi = std::max(hi, v);
            }
          const int v = static_cast<int>((shown >> shift) & 0xFF);
          ok = ok && v >= lo - 1 && v <= hi + 1;
        }
      }
      if (!ok && wrong++ < 5) ADD_FAILURE() << "window pixel " << X << "," << Y << " shows " << std::hex << shown;
    }
  }
  EXPECT_GT(exact, 1280 * 960 / 5);
}

// Full screen from the start or by Alt+Enter: the picture fills the whole
// virtual screen (leaving it again is a window manager's work, and Xvfb has
// none).
TEST_F(WindowTest, FullScreenByOptionOrAltEnterFillsTheScreen) {
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight, 1), dac(256 * 3, 63);
  for (bool from_start : {true, false}) {
    WindowOptions options;  // fitted to the window: 1600×1200 on the virtual screen
    options.screenshot_dir = shots_.string();
    options.fullscreen = from_start;
    host_ = MakeWindowHost(options);
    host_->Present({now_, true, pixels.data(), dac.data(), nullptr, 0, 0});
    if (!from_start) {
      EXPECT_EQ(Seen().width, 1600);
      PushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
      PushKey(SDL_SCANCODE_RETURN, false, KMOD_LALT);
      Run(300 * kMs);
    }
    Run(200 * kMs);
    int width = 0, height = 0;
    for (uint32_t id = 1; id < 256 && width == 0; ++id)
      if (SDL_Window* window = SDL_GetWindowFromID(id)) SDL_GetWindowSizeInPixels(window, &width, &height);
    EXPECT_EQ(width, 3200) << (from_start ? "--fullscreen" : "Alt+Enter");
    EXPECT_EQ(height, 2400) << (from_start ? "--fullscreen" : "Alt+Enter");
    host_.reset();
  }
}

// The machine gets every key but the window's own: at the setup screen
// every digit answers, from the first frame on 9 and 0 are the volume; space,
// p, Pause, f, Alt+Enter, m and F12 stay in the window, and so does what is
// typed while paused; q is the ESC key; closing the window presses ESC.
TEST_F(WindowTest, KeysReachTheMachineSpacedAndWindowKeysStayInTheWindow) {
  Open(1);
  auto type = [](SDL_Scancode key, uint16_t mod = KMOD_NONE) {
    PushKey(key, true, mod);
    PushKey(key, false, mod);
  };
  type(SDL_SCANCODE_2);
  type(SDL_SCANCODE_9);  // a digit for the setup screen
  Run(100 * kMs);
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight, 1), dac(256 * 3, 63);
  host_->Present({now_, true, pixels.data(), dac.data(), nullptr, 0, 0});  // the show has begun
  for (SDL_Scancode window_key : {SDL_SCANCODE_9, SDL_SCANCODE_0, SDL_SCANCODE_M, SDL_SCANCODE_F, SDL_SCANCODE_F})
    type(window_key);
  type(SDL_SCANCODE_UP);
  PushKey(SDL_SCANCODE_LALT, true, KMOD_LALT);
  type(SDL_SCANCODE_RETURN, KMOD_LALT);  // Alt+Enter: full screen, not a key for the machine
  PushKey(SDL_SCANCODE_LALT, false);
  type(SDL_SCANCODE_F12);
  for (SDL_Scancode pause : {SDL_SCANCODE_PAUSE, SDL_SCANCODE_SPACE, SDL_SCANCODE_P}) {
    type(pause);
    type(SDL_SCANCODE_3);  // typed while paused
    type(pause);
  }
  type(SDL_SCANCODE_Q);
  SDL_Event quit{};
  quit.type = SDL_QUIT;  // closing the window
  SDL_PushEvent(&quit);
  Run(600 * kMs);
  std::vector<uint8_t> bytes;
  for (const Key& key : keys_) bytes.push_back(key.scan_code);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x03, 0x83, 0x0A, 0x8A, 0xE0, 0x48, 0xE0, 0xC8, 0x38, 0xB8, 0x01, 0x81,
                                         0x01}));
  for (size_t i = 1; i < keys_.size(); ++i) EXPECT_GE(keys_[i].time - keys_[i - 1].time, 20 * kMs) << i;
}

// A key typed at the window reaches the machine at once even when the
// machine never gets ahead of the wall clock (so never waits for a refresh,
// where the window would wait for its events too): well within the half
// second after which the window would look at SDL's events anyway, with
// room for a busy machine.
TEST_F(WindowTest, TypedKeyReachesAMachineThatNeverWaits) {
  Open(1);
  Run(100 * kMs);
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(5)));
  window.Type("2");
  const auto typed = std::chrono::steady_clock::now();
  std::optional<pc::KeyEvent> key;
  while (!key && std::chrono::steady_clock::now() - typed < std::chrono::seconds(2)) {
    key = host_->PollKey(now_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(key) << "the key never came";
  EXPECT_EQ(key->scan_code, 0x03);
  EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::milliseconds(250));
}

TEST(WindowKeys, EachKeyHasItsUse) {
  const struct {
    SDL_Scancode key;
    uint16_t mod;
    std::optional<WindowKey> in_show, at_setup;
  } cases[] = {
      {SDL_SCANCODE_SPACE, 0, WindowKey::kPause, WindowKey::kPause},
      {SDL_SCANCODE_P, 0, WindowKey::kPause, WindowKey::kPause},
      {SDL_SCANCODE_P, KMOD_LSHIFT, WindowKey::kThisScene, WindowKey::kThisScene},
      {SDL_SCANCODE_PAGEUP, 0, WindowKey::kThisScene, WindowKey::kThisScene},
      {SDL_SCANCODE_N, KMOD_RSHIFT, WindowKey::kNextScene, WindowKey::kNextScene},
      {SDL_SCANCODE_PAGEDOWN, 0, WindowKey::kNextScene, WindowKey::kNextScene},
      {SDL_SCANCODE_N, 0, std::nullopt, std::nullopt},
      {SDL_SCANCODE_PAUSE, 0, WindowKey::kPause, WindowKey::kPause},
      {SDL_SCANCODE_F, 0, WindowKey::kFullScreen, WindowKey::kFullScreen},
      {SDL_SCANCODE_RETURN, KMOD_RALT, WindowKey::kFullScreen, WindowKey::kFullScreen},
      {SDL_SCANCODE_RETURN, 0, std::nullopt, std::nullopt},
      {SDL_SCANCODE_Q, 0, WindowKey::kEnd, WindowKey::kEnd},
      {SDL_SCANCODE_M, 0, WindowKey::kMute, WindowKey::kMute},
      {SDL_SCANCODE_AUDIOMUTE, 0, WindowKey::kMute, WindowKey::kMute},
      {SDL_SCANCODE_9, 0, WindowKey::kQuieter, std::nullopt},
      {SDL_SCANCODE_0, 0, WindowKey::kLouder, std::nullopt},
      {SDL_SCANCODE_VOLUMEDOWN, 0, WindowKey::kQuieter, WindowKey::kQuieter},
      {SDL_SCANCODE_VOLUMEUP, 0, WindowKey::kLouder, WindowKey::kLouder},
      {SDL_SCANCODE_F12, 0, WindowKey::kScreenshot, WindowKey::kScreenshot},
      {SDL_SCANCODE_ESCAPE, 0, std::nullopt, std::nullopt},
      {SDL_SCANCODE_1, 0, std::nullopt, std::nullopt},
      {SDL_SCANCODE_A, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowKeyOf(c.key, c.mod, false), c.in_show) << SDL_GetScancodeName(c.key);
    EXPECT_EQ(WindowKeyOf(c.key, c.mod, true), c.at_setup) << SDL_GetScancodeName(c.key);
  }
}

TEST_F(WindowTest, MissingAudioDeviceIsOneWarningAndSilence) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ::testing::internal::CaptureStderr();
  Open(1);
  const std::vector<int16_t> samples(441 * 2, 1000);
  for (int block = 0; block < 10; ++block) {
    host_->Audio(Block(pc::AudioSource::kUltraSound, 44100, 2, samples, block * 10 * kMs));
    Run(10 * kMs);
  }
  host_.reset();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  size_t warnings = 0;
  for (size_t at = errors.find("no audio device"); at != std::string::npos; at = errors.find("no audio device", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << errors;
}

TEST_F(WindowTest, NoDisplayIsAnErrorThatSuggestsHeadless) {
  const std::string display = std::getenv("DISPLAY");
  const std::pair<const char*, const char*> cases[] = {
      {":65000", "x11"},       // no X server there
      {":65000", "offscreen"}, // a window nobody would see
  };
  for (auto [no_display, driver] : cases) {
    ::setenv("DISPLAY", no_display, 1);
    ::setenv("SDL_VIDEODRIVER", driver, 1);
    try {
      Open(1);
      ADD_FAILURE() << "a window opened with the " << driver << " driver";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("--headless"), std::string::npos) << error.what();
    }
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
}

// ---- The program in its window ----------------------------------------------


// The window shows the picture each pixel of it taking the show's pixel
// under its centre, for a frame, for the next frame that changes a few rows
// only (and has them drawn alone), for the text screen and the frame after
// it; F12 saves the show's own picture (320×200, the text screen 640×400),
// never the window's.
TEST_F(WindowTest, WindowShowsTheShowsPixelsAndF12SavesThemAtTheirOwnSize) {
  WindowOptions options;
  options.scale = 2;  // 640×480, the picture filling it
  options.screenshot_dir = shots_.string();
  options.notes = false;  // F12's note would cover the corner
  host_ = MakeWindowHost(options);
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight), dac(256 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + i / kFrameWidth);
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i * 11 & 63);
  std::vector<uint8_t> moved = pixels;
  for (int row : {0, 10, 11, 12, 150, 199}) std::fill_n(moved.begin() + row * kFrameWidth + 40, 200, uint8_t{9});
  const std::vector<uint8_t> text = FirstMenuScreen();
  const struct {
    const char* what;
    pc::ScanOut scan_out;
  } steps[] = {
      {"frame", {0, true, pixels.data(), dac.data(), nullptr, 0, 0}},
      {"rows changed", {0, true, moved.data(), dac.data(), nullptr, 0, 0}},
      {"text screen", TextScanOut(text, 4, 21)},
      {"frame after text", {0, true, pixels.data(), dac.data(), nullptr, 0, 0}},
  };
  for (auto step : steps) {
    step.scan_out.time = now_;
    host_->Present(step.scan_out);
    const Picture shot = Screenshot();
    const Picture seen = Seen();
    ASSERT_EQ(shot.width, step.scan_out.graphics ? 320 : 640) << step.what;
    ASSERT_EQ(shot.height, step.scan_out.graphics ? 200 : 400) << step.what;
    if (step.scan_out.graphics) {
      for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
          ASSERT_EQ(shot.At(x, y), Packed(DacColour(dac.data(), step.scan_out.pixels[y * kFrameWidth + x])))
              << step.what << " " << x << "," << y;
    }
    ASSERT_EQ(seen.width, 640);
    ASSERT_EQ(seen.height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        wrong += seen.At(x, y) != shot.At(x * shot.width / 640, (2 * y + 1) * shot.height / 960);
    EXPECT_EQ(wrong, 0) << step.what;
  }
}

// A window key's note is drawn over the picture in the window for a second,
// never into the show's picture that F12 saves; --no-osd draws none.
TEST_F(WindowTest, NotesShowOverThePictureForASecondAndNeverInIt) {
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight, 1), dac(256 * 3, 0);
  for (bool notes : {true, false}) {
    WindowOptions options;
    options.scale = 2;
    options.screenshot_dir = shots_.string();
    options.notes = notes;
    host_ = MakeWindowHost(options);
    host_->Present({now_, true, pixels.data(), dac.data(), nullptr, 0, 0});
    const Picture before = Seen();
    PushKey(SDL_SCANCODE_9, true);  // quieter: "volume 90 %"
    PushKey(SDL_SCANCODE_9, false);
    const Picture noted = Seen();
    const Picture shot = Screenshot();
    EXPECT_EQ(shot.rgb, std::vector<uint8_t>(320 * 200 * 3, 0)) << "the note is not in the show's picture";
    ASSERT_EQ(noted.width, before.width);
    int lit = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 320; ++x) lit += noted.At(x, y) == 0xFFFFFFu;
    if (notes) {
      EXPECT_GT(lit, 100) << "the note's letters in the top left corner";
      Run(1100 * kMs);
      EXPECT_EQ(Seen().rgb, before.rgb) << "gone after a second";
    } else {
      EXPECT_EQ(lit, 0) << "--no-osd";
      EXPECT_EQ(noted.rgb, before.rgb);
    }
    host_.reset();
  }
}

// A pictures folder that cannot be made gives way to the current directory,
// and the terminal says so.
TEST_F(WindowTest, F12SavesInTheCurrentDirectoryWhenThePicturesFolderCannotBeWritten) {
  std::filesystem::create_directories(shots_ / "here");
  std::ofstream(shots_ / "file") << "not a folder";
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(shots_ / "here");
  WindowOptions options;
  options.scale = 1;
  options.screenshot_dir = (shots_ / "file" / "fluxor").string();
  host_ = MakeWindowHost(options);
  std::vector<uint8_t> pixels(kFrameWidth * kFrameHeight, 1), dac(256 * 3, 20);
  host_->Present({now_, true, pixels.data(), dac.data(), nullptr, 0, 0});
  ::testing::internal::CaptureStderr();
  Run(200 * kMs);
  PushKey(SDL_SCANCODE_F12, true);
  PushKey(SDL_SCANCODE_F12, false);
  bool saved = false;
  for (int wait = 0; wait < 100 && !saved; ++wait) {
    Run(20 * kMs);
    for (const auto& entry : std::filesystem::directory_iterator(shots_ / "here"))
      saved = saved || (IsScreenshotName(entry.path().filename().string()) && ReadPng(entry.path()).width == 320);
  }
  host_.reset();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::filesystem::current_path(was);
  EXPECT_TRUE(saved) << errors;
  EXPECT_NE(errors.find("cannot save the screenshot in " + options.screenshot_dir), std::string::npos) << errors;
  EXPECT_NE(errors.find("screenshot saved as"), std::string::npos) << errors;
}

// Starts `program` in `directory` with its output going to output.txt there,
// `environment` ("NAME=value") added to the test's own.
pid_t StartProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                   const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable; ++variable) envp.push_back(*variable);
  // F12 saves into the directory's folder fluxor.
  const std::string pictures = "XDG_PICTURES_DIR=" + directory.string();
  envp.insert(envp.begin(), const_cast<char*>(pictures.c_str()));
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::filesystem::create_directories(directory);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int output = ::open((directory / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(directory.c_str()) != 0 || output < 0) ::_exit(126);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// A program started for a test, stopped at the latest when the test ends.
class RunningProgram {
 public:
  explicit RunningProgram(pid_t pid) : pid_(pid) {}
  ~RunningProgram() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Whether the program has ended within `timeout`.
  bool Ended(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_.has_value();
  }

  void Signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
  }

  // The exit code, or -1 when it did not exit normally.
  int exit_code() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// Text pixels of the 640×400 screen that differ from `text` in its
// screenshot. Glyph rows 13 and 14, where the cursor blinks, are left out;
// the first menu has nothing there.
int TextMismatches(const Picture& shot, const std::vector<uint8_t>& text) {
  if (shot.width != kTextWidth || shot.height != kTextHeight) return kTextWidth * kTextHeight;
  int wrong = 0;
  for (int y = 0; y < kTextHeight; ++y) {
    if (y % 16 == 13 || y % 16 == 14) continue;
    for (int x = 0; x < kTextWidth; ++x) {
      const bool lit = GlyphOf(text[(y / 16 * kTextColumns + x / 8) * 2])[y % 16] & (0x80 >> (x % 8));
      wrong += shot.At(x, y) != (lit ? 0xAAAAAAu : 0u);
    }
  }
  return wrong;
}

// Presses F12 in the program's window and reads the screenshot it saves
// there; an empty picture when none comes within `timeout`.
Picture ProgramScreenshot(ProgramWindow& window, const std::filesystem::path& directory,
                          std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  window.Type("F12");
  const std::filesystem::path folder = directory / "fluxor";
  for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
    std::error_code not_yet;
    for (const auto& entry : std::filesystem::directory_iterator(folder, not_yet)) {
      if (entry.path().extension() != ".png") continue;
      Picture picture = ReadPng(entry.path());
      std::filesystem::remove(entry.path());
      return picture;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

std::filesystem::path ProgramPath() { return std::filesystem::path(FLUXOR_BINARY_DIR) / "fluxor"; }

// The program run in real time in its window. These runs measure the wall
// clock, so the build runs them alone, never beside other tests.
class ProgramWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }

  const std::filesystem::path program_ = ProgramPath();
};

TEST_F(ProgramWindowTest, ProgramShowsTheFirstMenuAndRunsAfterTwoUntilItsWindowCloses) {
  RunningProgram fluxor(StartProgram(program_, shots_, {"--timeline", "timeline.jsonl"}));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));

  // F12 until a screenshot shows the menu (the window may open before the
  // program has printed it).
  const std::vector<uint8_t> menu = FirstMenuScreen();
  int mismatches = -1;
  for (int attempt = 0; attempt < 40 && mismatches != 0; ++attempt) {
    const Picture shot = ProgramScreenshot(window, shots_);
    if (shot.width > 0) mismatches = TextMismatches(shot, menu);
  }
  EXPECT_EQ(mismatches, 0) << "text pixels not as the first menu has them";

  // The answer 2 starts the silent show; closing the window ends it as ESC
  // does, with exit status 0.
  window.Type("2");
  const bool closed = !fluxor.Ended(std::chrono::seconds(2));
  if (closed) window.Close();
  ASSERT_TRUE(fluxor.Ended(std::chrono::seconds(20))) << "the program did not end";
  EXPECT_EQ(fluxor.exit_code(), 0);
  std::ifstream timeline(shots_ / "timeline.jsonl");
  std::stringstream log;
  log << timeline.rdbuf();
  EXPECT_NE(log.str().find(R"("ev":"exit","code":0)"), std::string::npos) << log.str();
  if (closed) {
    EXPECT_NE(log.str().find(R"("ev":"esc")"), std::string::npos) << log.str();
  }
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The numbers of the one-line JSON object the window's measurements are in.
double StatsNumber(const std::string& stats, const std::string& name) {
  const size_t at = stats.find("\"" + name + "\":");
  if (at == std::string::npos) {
    ADD_FAILURE() << name << " missing in " << stats;
    return 0;
  }
  return std::strtod(stats.c_str() + at + name.size() + 3, nullptr);
}

// 20 seconds of the show with the Sound Blaster in real time, paused on the
// way: the picture comes evenly, the sound stays in step with it and never
// runs dry, and the pause stops everything without the machine noticing.
TEST_F(ProgramWindowTest, ShowRunsInStepEvenlyAndPauseFreezesTheWholeMachine) {
  const std::filesystem::path stats_file = shots_ / "stats.json";
  RunningProgram fluxor(
      StartProgram(program_, shots_, {"--sound", "sb", "--rate", "20000", "--scale", "1", "--esc-at", "20"},
                   {"FLUXOR_WINDOW_STATS=" + stats_file.string()}));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));
  const auto opened = std::chrono::steady_clock::now();

  // Some eight seconds in, the intro moves at every frame...
  std::this_thread::sleep_until(opened + std::chrono::seconds(8));
  const Picture moving = ProgramScreenshot(window, shots_);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Picture moved = ProgramScreenshot(window, shots_);
  ASSERT_GT(moving.width, 0) << FileBytes(shots_ / "output.txt");
  EXPECT_NE(moving.rgb, moved.rgb) << "no motion here to see stop";
  // ...and stands still while paused.
  window.Type("Pause");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Picture paused = ProgramScreenshot(window, shots_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const Picture still_paused = ProgramScreenshot(window, shots_);
  window.Type("Pause");
  ASSERT_GT(paused.width, 0);
  EXPECT_EQ(paused.rgb, still_paused.rgb) << "the picture moved while paused";

  ASSERT_TRUE(fluxor.Ended(std::chrono::seconds(40))) << "the program did not end";
  EXPECT_EQ(fluxor.exit_code(), 0);
  const std::string stats = FileBytes(stats_file);
  // Every display refresh shows a newer scan-out (70 of them a second come
  // for at most 60 refreshes under Xvfb), never more than two frames apart.
  EXPECT_GT(StatsNumber(stats, "frames_shown"), 50 * 18) << stats;
  EXPECT_LE(StatsNumber(stats, "longest_gap_ms"), 2000.0 / 70) << stats;
  EXPECT_LE(StatsNumber(stats, "largest_step_retraces"), 2) << stats;
  // The sound being heard is the sound of the picture shown. Each distance
  // is taken as the sound is queued, when the device may be anywhere in its
  // block of 1024 frames, so one alone is off by up to that block, and on a
  // busy machine by as long as the device's thread was held up (SDL's dummy
  // device, a timer, never makes that up; the queue's keeper does, over a
  // few tenths of a second): the one at the end stays within two blocks, the
  // largest within two frames and a block, and their mean, where all that
  // evens out, within half a frame. Sound a frame off the picture moves the
  // mean past that, two frames off the largest too.
  constexpr double kFrameMs = 1000.0 / 70, kDeviceBlockMs = 1024 * 1000.0 / 48000;
  EXPECT_LT(std::abs(StatsNumber(stats, "audio_ahead_ms")), 2 * kDeviceBlockMs) << stats;
  EXPECT_LT(StatsNumber(stats, "largest_audio_apart_ms"), 2 * kFrameMs + kDeviceBlockMs) << stats;
  EXPECT_LT(std::abs(StatsNumber(stats, "mean_audio_apart_ms")), kFrameMs / 2) << stats;
  EXPECT_EQ(StatsNumber(stats, "underruns"), 0) << stats;
  // The machine's clock stood still for exactly the pause: the machine time
  // that passed is the wall time less the pause.
  EXPECT_EQ(StatsNumber(stats, "pauses"), 1) << stats;
  EXPECT_GT(StatsNumber(stats, "paused_s"), 1.0) << stats;
  EXPECT_NEAR(StatsNumber(stats, "machine_run_s"), StatsNumber(stats, "run_s") - StatsNumber(stats, "paused_s"), 0.05)
      << stats;
  EXPECT_EQ(StatsNumber(stats, "clock_restarts"), 0) << stats;
}

// SIGTERM while the show is paused ends it as at any other time: the pause
// ends, the show takes its way out and the exit status tells of the signal.
TEST_F(ProgramWindowTest, SignalWhilePausedEndsTheShow) {
  RunningProgram fluxor(StartProgram(program_, shots_, {"--sound", "none"}));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // into the show
  window.Type("Pause");
  ProgramWindow paused;
  ASSERT_TRUE(paused.Find("Fluxor (paused)", std::chrono::seconds(5)));
  fluxor.Signal(SIGTERM);
  ASSERT_TRUE(fluxor.Ended(std::chrono::seconds(10))) << "the paused show did not end";
  EXPECT_EQ(fluxor.exit_code(), 128 + SIGTERM);
}

// The frames a headless run wrote with --frames, by retrace.
std::map<int64_t, std::filesystem::path> FrameFiles(const std::filesystem::path& directory) {
  std::map<int64_t, std::filesystem::path> frames;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();  // frame-NNNNNN.png
    if (name.rfind("frame-", 0) == 0) frames[std::stoll(name.substr(6, 6))] = entry.path();
  }
  return frames;
}

// --start-at town in the window shows the town's first frames within a few
// seconds, each exactly the frame that a headless run gives at that
// retrace; a full headless run gives the same frames there.
TEST_F(ProgramWindowTest, StartAtTownShowsTheTownFramesOfAFullRun) {
  // The town waits for the music before it looks at ESC: the runs end as the flight begins.
  const std::vector<std::string> show = {"--sound", "gus", "--esc-at", "231"};
  auto with = [&show](std::vector<std::string> args) {
    args.insert(args.end(), show.begin(), show.end());
    return args;
  };
  RunningProgram town(StartProgram(program_, shots_, with({"--headless", "--start-at", "town", "--frames", "town"})));
  RunningProgram full(StartProgram(program_, shots_, with({"--headless", "--frames", "full", "--frames-every", "70"})));
  ASSERT_TRUE(town.Ended(std::chrono::seconds(60)) && full.Ended(std::chrono::seconds(60)));
  ASSERT_EQ(town.exit_code(), 0);
  ASSERT_EQ(full.exit_code(), 0);
  const std::map<int64_t, std::filesystem::path> town_frames = FrameFiles(shots_ / "town");
  ASSERT_GT(town_frames.size(), 140u);
  const int64_t first = town_frames.begin()->first;
  int compared = 0;
  for (const auto& [retrace, path] : FrameFiles(shots_ / "full")) {
    if (retrace < first) continue;
    ASSERT_TRUE(town_frames.count(retrace)) << retrace;
    EXPECT_EQ(FileBytes(path), FileBytes(town_frames.at(retrace))) << "retrace " << retrace;
    ++compared;
  }
  EXPECT_GE(compared, 3);
  std::map<std::vector<uint8_t>, int64_t> retrace_of;  // the first retrace that shows each picture
  for (const auto& [retrace, path] : town_frames) retrace_of.emplace(ReadPng(path).rgb, retrace);

  const auto started = std::chrono::steady_clock::now();
  const std::filesystem::path live_dir = shots_ / "live";
  RunningProgram live(StartProgram(program_, live_dir, with({"--start-at", "town", "--scale", "5"})));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));
  // F12 every few tenths of a second (a picture saved late is read at the
  // next press).
  std::optional<std::chrono::steady_clock::duration> first_seen;
  int64_t first_retrace = -1, last_retrace = -1;
  int shots = 0;
  while (shots < 8 && !live.Ended(std::chrono::milliseconds(0)) &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
    const Picture shot = ProgramScreenshot(window, live_dir, std::chrono::milliseconds(300));
    const auto seen = std::chrono::steady_clock::now() - started;
    if (shot.width == 0) continue;  // nothing shown yet, or the show has ended
    ASSERT_EQ(shot.width, kFrameWidth);
    ASSERT_EQ(shot.height, kFrameHeight);
    const auto found = retrace_of.find(shot.rgb);
    ++shots;
    if (found == retrace_of.end()) {
      ADD_FAILURE() << "screenshot " << shots << " is none of the town's frames";
      continue;
    }
    if (!first_seen) first_seen = seen, first_retrace = found->second;
    last_retrace = std::max(last_retrace, found->second);
  }
  window.Close();
  EXPECT_TRUE(live.Ended(std::chrono::seconds(20)));
  ASSERT_TRUE(first_seen) << "no town frame seen";
  EXPECT_LT(*first_seen, std::chrono::seconds(5)) << "the town came late";
  EXPECT_LE(first_retrace, first + 70) << "the town's first second was not seen";
  EXPECT_GT(last_retrace, first_retrace) << "the town stood still";
}

// The frames a headless run of `args` wrote into `directory`, by picture:
// the first retrace that shows each.
std::map<std::vector<uint8_t>, int64_t> FramesByPicture(const std::filesystem::path& program,
                                                       const std::filesystem::path& directory,
                                                       const std::vector<std::string>& args) {
  std::map<std::vector<uint8_t>, int64_t> retrace_of;
  RunningProgram run(StartProgram(program, directory, args));
  if (!run.Ended(std::chrono::seconds(60)) || run.exit_code() != 0) return retrace_of;
  for (const auto& [retrace, path] : FrameFiles(directory / "frames")) retrace_of.emplace(ReadPng(path).rgb, retrace);
  return retrace_of;
}

// Page Down jumps to the next scene and Page Up to the start of this one,
// each by running the machine unseen from power-on to there: what the window
// shows next is that scene's own frames. A jump while paused plays on, a jump
// at the setup screen does nothing, and the next scene from the credits ends
// the show.
TEST_F(ProgramWindowTest, JumpKeysGoToTheNextSceneOrTheStartOfThisOne) {
  const std::map<std::vector<uint8_t>, int64_t> tile =
      FramesByPicture(program_, shots_ / "tile", {"--headless", "--sound", "none", "--start-at", "tile", "--frames",
                                                  "frames", "--esc-at", "68"});
  ASSERT_GT(tile.size(), 100u);
  int64_t first = tile.begin()->second;
  for (const auto& [picture, retrace] : tile) first = std::min(first, retrace);

  const std::filesystem::path live = shots_ / "live";
  RunningProgram fluxor(StartProgram(program_, live, {"--scale", "1"}));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  window.Type("Next");  // at the setup screen: nothing
  window.Type("2");     // no sound
  std::this_thread::sleep_for(std::chrono::seconds(2));  // into the intro
  window.Type("Next");  // to the tile
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const Picture jumped = ProgramScreenshot(window, live);
  ASSERT_EQ(jumped.width, kFrameWidth) << FileBytes(live / "output.txt");
  const auto seen = tile.find(jumped.rgb);
  ASSERT_NE(seen, tile.end()) << "not a frame of the tile";
  EXPECT_LT(seen->second - first, 6 * 70) << "the tile from its start";

  window.Type("space");  // paused...
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  window.Type("Prior");  // ...and back to the start of the tile, playing
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Picture again = ProgramScreenshot(window, live);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Picture later = ProgramScreenshot(window, live);
  const auto restarted = tile.find(again.rgb);
  ASSERT_NE(restarted, tile.end()) << "not a frame of the tile";
  EXPECT_LT(restarted->second - first, 3 * 70) << "the tile from its start again";
  EXPECT_NE(again.rgb, later.rgb) << "a jump while paused plays on";
  window.Close();
  ASSERT_TRUE(fluxor.Ended(std::chrono::seconds(20)));
  EXPECT_EQ(fluxor.exit_code(), 0);

  const std::filesystem::path end = shots_ / "credits";
  RunningProgram credits(StartProgram(program_, end, {"--sound", "none", "--start-at", "credits"}));
  ProgramWindow last;
  ASSERT_TRUE(last.Find("Fluxor", std::chrono::seconds(20)));
  // The run to the credits is unseen; the window shows them once it arrives
  // (a few seconds, or more in a sanitizer build).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramScreenshot(last, end, std::chrono::milliseconds(300)).width != kFrameWidth)
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the credits never came";
  last.Type("Next");
  ASSERT_TRUE(credits.Ended(std::chrono::seconds(20))) << "the next scene after the credits is the end";
  EXPECT_EQ(credits.exit_code(), 0);
}

// --loop starts the show again after its end (here ESC at 3 s of machine
// time ends each show): the setup screen comes back, answered as before, and
// the show runs again; q ends the loop as ESC does.
TEST_F(ProgramWindowTest, LoopStartsTheShowAgainUntilQEndsIt) {
  RunningProgram fluxor(StartProgram(program_, shots_, {"--sound", "none", "--esc-at", "3", "--loop", "--scale", "1"}));
  ProgramWindow window;
  ASSERT_TRUE(window.Find("Fluxor", std::chrono::seconds(20)));
  bool show_seen = false, setup_again = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
       !setup_again && std::chrono::steady_clock::now() < end;) {
    const Picture shot = ProgramScreenshot(window, shots_, std::chrono::milliseconds(500));
    if (shot.width == kFrameWidth) show_seen = true;
    if (shot.width == kTextWidth && show_seen) setup_again = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(setup_again) << "no second show";
  EXPECT_FALSE(fluxor.Ended(std::chrono::seconds(2))) << "the loop stopped by itself";
  window.Type("q");
  ASSERT_TRUE(fluxor.Ended(std::chrono::seconds(10))) << "q did not end the loop";
  EXPECT_EQ(fluxor.exit_code(), 0);
}

}  // namespace

#endif  // FLUXOR_WINDOW
