#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/window_audio.h"
#include "host/window_clock.h"
#include "host/window_events.h"
#include "host/window_frames.h"
#include "host/window_keys.h"
#include "host/window_screen.h"
#include "host/window_stats.h"
#include "pc/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;
using Wall = Clock::time_point;

// Bytes from the window's keyboard reach the machine at least this far apart
// in machine time, so a program that looks at port 60h once a frame sees a
// make code before the break code that follows it, even when both were
// queued while the machine was busy.
constexpr pc::Nanos kKeySpacing = 20'000'000;
// The window takes its turn at every refresh of the display, and at least
// this often on a slower display, so that the sound is topped up in time.
constexpr Clock::duration kLongestTurn = std::chrono::microseconds(16'667);
// A machine this far behind the wall clock (the process was stopped) is not
// raced to catch up: its clock starts again from now.
constexpr Clock::duration kGiveUpCatchingUp = std::chrono::milliseconds(250);
// Environment variable naming the file the run's measurements go to.
constexpr const char* kStatsVariable = "FLUXOR_WINDOW_STATS";

int RefreshHz(std::chrono::nanoseconds period) {
  return static_cast<int>((std::chrono::seconds(1) + period / 2) / period);
}

// The stand-in PC's monitor, speakers and keyboard, all on the machine's own
// thread. The machine calls the pc::Host functions; at each refresh of the
// display, the first of them called from then on takes the window's turn:
// the window's events, the sound queued, and the newest scan-out due by then
// shown. When the machine has run a refresh ahead of the wall clock, it
// waits for the next refresh, the window's events handled meanwhile: so the
// process wakes once a refresh, and the machine does a refresh's work at a
// time. Both the picture and the sound come the audio device's latency
// behind the machine, so they stay in step, and the Pause key stops the
// machine's clock, the picture and the sound together.
class WindowHost final : public ShowWindow {
 public:
  explicit WindowHost(const WindowOptions& options);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void Present(const pc::ScanOut& scan_out) override;
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos now) override;
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;
  void NewMachine() override;
  void Note(const std::string& text, bool held) override;
  bool EndAsked() const override { return end_asked_; }

 private:
  struct TimedByte {
    pc::Nanos due;
    uint8_t scan_code;
  };

  // ---- The window's turn.
  void TakeTurnIfDue();
  void TakeTurn();
  void UpdateAudio();
  bool TakeDueFrame();
  void ScheduleRefresh(bool held_by_vsync);
  Clock::duration TurnPeriod() const { return std::min<Clock::duration>(screen_->RefreshPeriod(), kLongestTurn); }
  void WaitOutPause();
  void WaitForEvents(Wall until);
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void DoWindowKey(WindowKey key);
  void SetPaused(bool paused);
  void SetVolume(int percent, bool muted);
  void TakeScreenshot();
  // A note over the picture for a second, or for as long as `held`.
  void ShowNote(const std::string& text, bool held = false);
  void ExpireNote();

  void QueueBytes(const std::vector<uint8_t>& bytes);
  void NoteMachineTime(pc::Nanos now) { machine_now_ = std::max(machine_now_, now); }
  pc::Nanos DisplayTime(Wall wall) const { return clock_.MachineAt(wall) - latency_; }
  void WriteStats();

  const WindowOptions options_;
  std::string stats_path_;

  std::optional<WindowScreen> screen_;
  std::optional<WindowEvents> events_;
  std::optional<AudioOutput> audio_;
  ScreenCopy incoming_;
  bool redraw_ = false;
  Wall next_refresh_{};
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // keys whose release the window keeps
  bool paused_ = false;
  int volume_ = 100;
  bool muted_ = false;
  std::optional<Wall> note_until_;
  std::vector<std::future<void>> screenshots_;  // being written

  ShowClock clock_;
  FrameQueue frames_;
  std::deque<TimedByte> keys_;
  pc::Nanos machine_now_ = 0;
  pc::Nanos last_key_due_ = -kKeySpacing;
  pc::Nanos latency_ = 0;
  Wall first_wall_{};
  pc::Nanos first_machine_ = 0;
  WindowStats stats_;

  // Whether the machine shows its text screen (the setup's questions), whose
  // digits are the machine's.
  bool text_screen_ = true;
  // A jump asked for in the window, thrown by the next Pace.
  std::optional<Jump> jump_;
  bool end_asked_ = false;
};

WindowHost::WindowHost(const WindowOptions& options) : options_(options) {
  if (const char* path = std::getenv(kStatsVariable)) stats_path_ = path;
  // Ahead of other programs, where the system allows it: a late refresh is
  // seen.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  screen_.emplace(options_);
  events_.emplace(screen_->window());
  audio_.emplace();
  volume_ = std::clamp(options_.volume_percent, 0, 100);
  audio_->SetVolume(volume_);
  latency_ = audio_->Latency();
  stats_.vsync = screen_->vsync();
  stats_.refresh_hz = RefreshHz(screen_->RefreshPeriod());
  next_refresh_ = Clock::now();
}

WindowHost::~WindowHost() {
  if (!stats_path_.empty()) WriteStats();
  screenshots_.clear();  // waits for the files to be written
  audio_.reset();
  events_.reset();
  screen_.reset();
}

// ---- The machine's calls ------------------------------------------------------

void WindowHost::Present(const pc::ScanOut& scan_out) {
  text_screen_ = !scan_out.graphics;
  NoteMachineTime(scan_out.time);
  frames_.Push(scan_out);
  // A machine that does not halt for a while (loading the card's memory,
  // say) still keeps to the wall clock at every retrace, so that it never
  // runs further ahead of the picture than the frames waiting hold, and the
  // window gets its turns.
  Pace(scan_out.time);
}

void WindowHost::Audio(const pc::AudioBlock& block) { audio_->Add(block); }

void WindowHost::Pace(pc::Nanos now) {
  NoteMachineTime(now);
  if (!clock_.started()) {
    first_wall_ = Clock::now();
    first_machine_ = now;
    clock_.Start(first_wall_, now);
    audio_->StartAt(now);
  }
  for (;;) {
    TakeTurnIfDue();
    if (const std::optional<Jump> jump = std::exchange(jump_, std::nullopt)) throw JumpAsked{*jump};
    if (clock_.paused()) {
      WaitOutPause();
      continue;
    }
    const Wall wall = Clock::now();
    const Wall due = clock_.WallAt(now);
    if (wall - due > kGiveUpCatchingUp) {
      clock_.Start(wall, now);
      ++stats_.clock_restarts;
    }
    // Up to a refresh ahead of the wall clock, so that the next refresh
    // finds the machine where it is due.
    if (due - wall < TurnPeriod()) break;
    WaitForEvents(std::min(due, next_refresh_));
  }
}

std::optional<pc::KeyEvent> WindowHost::PollKey(pc::Nanos now) {
  NoteMachineTime(now);
  // The window's turns go on while the machine runs unseen (to the scene a
  // jump goes to), so that its note shows and its events are handled.
  TakeTurnIfDue();
  if (keys_.empty() || keys_.front().due > now) return std::nullopt;
  const uint8_t scan_code = keys_.front().scan_code;
  keys_.pop_front();
  // A byte taken later than it was due (the machine asked after its time)
  // keeps the ones behind it their spacing from when it was taken.
  pc::Nanos earliest = now + kKeySpacing;
  for (TimedByte& queued : keys_) {
    queued.due = std::max(queued.due, earliest);
    earliest = queued.due + kKeySpacing;
  }
  if (!keys_.empty()) last_key_due_ = std::max(last_key_due_, keys_.back().due);
  else last_key_due_ = std::max(last_key_due_, now);
  return pc::KeyEvent{scan_code};
}

void WindowHost::NewMachine() {
  audio_->Restart();
  clock_ = ShowClock();
  frames_ = FrameQueue();
  keys_.clear();
  machine_now_ = 0;
  last_key_due_ = -kKeySpacing;
  jump_.reset();
  text_screen_ = true;
}

void WindowHost::Note(const std::string& text, bool held) { ShowNote(text, held); }

void WindowHost::QueueBytes(const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && bytes.front() == pc::kScanEscape) end_asked_ = true;
  for (uint8_t byte : bytes) {
    const pc::Nanos due = std::max(machine_now_, last_key_due_ + kKeySpacing);
    keys_.push_back({due, byte});
    last_key_due_ = due;
  }
}

void WindowHost::WriteStats() {
  const Wall wall = Clock::now();
  stats_.latency = latency_;
  stats_.pauses = clock_.pauses();
  stats_.paused = clock_.PausedFor(wall);
  if (clock_.started()) {
    stats_.run = wall - first_wall_;
    stats_.machine_run = machine_now_ - first_machine_;
    if (const std::optional<pc::Nanos> heard = audio_->HeardTime()) stats_.audio_ahead = *heard - DisplayTime(wall);
  }
  stats_.underruns = audio_->underruns();
  stats_.corrected_frames = audio_->corrected_frames();
  try {
    WriteWindowStats(stats_path_, stats_);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fluxor: %s\n", error.what());
  }
}

// ---- The window's turn --------------------------------------------------------

void WindowHost::TakeTurnIfDue() {
  if (Clock::now() >= next_refresh_) TakeTurn();
}

// The events that came since the last turn, the sound queued, and the
// newest scan-out due shown.
void WindowHost::TakeTurn() {
  WaitForEvents(Clock::now());
  if (paused_ && options_.ending && options_.ending()) SetPaused(false);
  ExpireNote();
  UpdateAudio();
  const bool changed = TakeDueFrame();
  bool held_by_vsync = false;
  if (changed || redraw_) {
    const Wall start = Clock::now();
    screen_->Show(redraw_);
    held_by_vsync = screen_->vsync() && Clock::now() - start >= screen_->RefreshPeriod() / 4;
    redraw_ = false;
  }
  ScheduleRefresh(held_by_vsync);
}

// The sound mixed up to the machine time of the wall clock, never further,
// however far ahead the machine has run: so the sound queued ends as long
// before the sound heard at every turn.
void WindowHost::UpdateAudio() {
  if (!clock_.started() || clock_.paused()) return;
  audio_->Update(std::min(machine_now_, clock_.MachineAt(Clock::now())));
  if (const std::optional<pc::Nanos> heard = audio_->HeardTime()) {
    const pc::Nanos apart = *heard - DisplayTime(Clock::now());
    stats_.largest_audio_apart = std::max(stats_.largest_audio_apart, std::abs(apart));
    stats_.audio_apart_sum += apart;
    ++stats_.audio_apart_count;
  }
}

// Takes the newest scan-out due by now; whether the picture changed.
bool WindowHost::TakeDueFrame() {
  const Wall now = Clock::now();
  if (!clock_.started() || !frames_.TakeDue(DisplayTime(now), incoming_)) return false;
  stats_.shown.Shown(now, clock_.PausedFor(now), incoming_.time);
  return screen_->Take(incoming_);
}

// When the next turn is due: a present that the renderer held until a
// refresh has just met one, and the next follows a period later; otherwise
// the refreshes are counted off the display's rate.
void WindowHost::ScheduleRefresh(bool held_by_vsync) {
  const Clock::duration period = TurnPeriod();
  const Wall now = Clock::now();
  if (held_by_vsync) {
    next_refresh_ = now + period;
    return;
  }
  next_refresh_ += period;
  if (now - next_refresh_ > period) next_refresh_ = now;
}

// Holds the machine while the show is paused, the sound stopped where it is
// and the window's turns going on.
void WindowHost::WaitOutPause() {
  audio_->Pause();
  while (clock_.paused()) {
    WaitForEvents(next_refresh_);
    TakeTurnIfDue();
  }
  audio_->Resume();
}

// Sleeps until `until`, handling the window's events as they come.
void WindowHost::WaitForEvents(Wall until) {
  SDL_Event event;
  while (events_->Next(event, until)) HandleEvent(event);
}

void WindowHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: {
      // Closing the window ends the show as ESC does, paused or not.
      SetPaused(false);
      QueueBytes({pc::kScanEscape});
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
          screen_->MeasureRefresh();
          stats_.refresh_hz = RefreshHz(screen_->RefreshPeriod());
          break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      redraw_ = true;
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
  static constexpr SetOneKey kEscapeKey{pc::kScanEscape, false};
  if (down) {
    if (const std::optional<WindowKey> window_key = WindowKeyOf(scancode, key.keysym.mod, text_screen_)) {
      swallowed = true;
      const bool steps = *window_key == WindowKey::kQuieter || *window_key == WindowKey::kLouder;
      if (key.repeat && !steps) return;
      if (*window_key == WindowKey::kEnd) {
        // The ESC key, pressed where q is: the show ends as by ESC, paused or not.
        SetPaused(false);
        QueueBytes(ScanBytes(kEscapeKey, false));
        return;
      }
      DoWindowKey(*window_key);
      return;
    }
    if (paused_) {
      // A key pressed while the show is paused is not for the machine, nor
      // is its release; one held since before the pause stays held.
      if (!key.repeat) swallowed = true;
      return;
    }
    swallowed = false;
  } else if (swallowed) {
    swallowed = false;
    if (scancode == SDL_SCANCODE_Q) QueueBytes(ScanBytes(kEscapeKey, true));
    return;
  }
  // A key held down repeats its make code, as a keyboard's typematic does.
  if (const std::optional<SetOneKey> pc_key = SetOneKeyOf(scancode)) QueueBytes(ScanBytes(*pc_key, !down));
}

void WindowHost::DoWindowKey(WindowKey key) {
  constexpr int kVolumeStep = 10;
  switch (key) {
    case WindowKey::kPause:
      SetPaused(!paused_);
      ShowNote(paused_ ? "paused" : "playing", paused_);
      break;
    case WindowKey::kFullScreen:
      screen_->ToggleFullscreen();
      redraw_ = true;
      break;
    case WindowKey::kMute:
      SetVolume(volume_, !muted_);
      break;
    case WindowKey::kQuieter:
      SetVolume(std::max(volume_ - kVolumeStep, 0), false);
      break;
    case WindowKey::kLouder:
      SetVolume(std::min(volume_ + kVolumeStep, 100), false);
      break;
    case WindowKey::kScreenshot:
      TakeScreenshot();
      break;
    case WindowKey::kNextScene:
    case WindowKey::kThisScene:
      // Only within the show: the setup screen has no scene yet, and after
      // the show there is none. A jump while paused plays on from there.
      if (text_screen_) {
        ShowNote("no scene to jump to");
        break;
      }
      SetPaused(false);
      jump_ = key == WindowKey::kNextScene ? Jump::kNextScene : Jump::kThisScene;
      break;
    case WindowKey::kEnd:
      break;  // handled as the ESC key it stands for
  }
}

void WindowHost::SetVolume(int percent, bool muted) {
  volume_ = percent;
  muted_ = muted;
  audio_->SetVolume(muted_ ? 0 : volume_);
  ShowNote(muted_ ? "muted" : "volume " + std::to_string(volume_) + " %");
}

void WindowHost::ShowNote(const std::string& text, bool held) {
  if (!options_.notes) return;
  screen_->SetNote(text);
  note_until_ = held ? Wall::max() : Clock::now() + std::chrono::seconds(1);
  redraw_ = true;
}

void WindowHost::ExpireNote() {
  if (!note_until_ || Clock::now() < *note_until_) return;
  screen_->SetNote("");
  note_until_.reset();
  redraw_ = true;
}

// Takes the picture at once and leaves the writing of its file to a thread
// of its own, so that the picture goes on smoothly meanwhile. A pictures
// folder that cannot be written gives way to the current directory.
void WindowHost::TakeScreenshot() {
  std::optional<IndexedImage> image = screen_->Screenshot();
  if (!image) return;
  std::filesystem::path path;
  for (const std::string& folder : {options_.screenshot_dir, std::string()}) {
    try {
      path = NewScreenshotPath(folder);
      break;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "fluxor: cannot save the screenshot in %s: %s\n",
                   folder.empty() ? "the current directory" : folder.c_str(), error.what());
    }
    if (folder.empty()) break;
  }
  if (path.empty()) {
    ShowNote("screenshot not saved (see the terminal)");
    return;
  }
  ShowNote("saved " + path.string());
  std::erase_if(screenshots_, [](const std::future<void>& written) {
    return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  screenshots_.push_back(
      std::async(std::launch::async, [path, image = std::move(*image)] { SaveScreenshot(path, image); }));
}

// Stops or restarts the clock, and with it the machine, the picture and the
// sound.
void WindowHost::SetPaused(bool paused) {
  if (paused == paused_) return;
  if (paused)
    clock_.Pause(Clock::now());
  else
    clock_.Resume(Clock::now());
  paused_ = paused;
  screen_->SetTitle(paused ? "Fluxor (paused)" : "Fluxor");
}

}  // namespace

std::unique_ptr<ShowWindow> MakeWindowHost(const WindowOptions& options) {
  return std::make_unique<WindowHost>(options);
}
