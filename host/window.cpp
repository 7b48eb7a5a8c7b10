#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/window_audio.h"
#include "host/window_clock.h"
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
// The machine may run this far ahead of the wall clock before it waits for
// it: it then does a frame's work at a time, waking about once a frame
// rather than at every event of its devices. Nothing shows it: picture and
// sound go out by machine time, much later than this.
constexpr Clock::duration kLead = std::chrono::milliseconds(15);
// The sound is mixed and queued once per this much machine time, so once
// per wake-up (AudioOutput::kQueueTarget holds enough to outlast a wake-up
// that comes late by more than a frame).
constexpr pc::Nanos kAudioStep = 15'000'000;
// A machine this far behind the wall clock (the process was stopped) is not
// raced to catch up: its clock starts again from now.
constexpr Clock::duration kGiveUpCatchingUp = std::chrono::milliseconds(250);
// Environment variable naming the file the run's measurements go to.
constexpr const char* kStatsVariable = "FLUXOR_WINDOW_STATS";

int RefreshHz(std::chrono::nanoseconds period) {
  return static_cast<int>((std::chrono::seconds(1) + period / 2) / period);
}

// The stand-in PC's monitor, speakers and keyboard. Two threads: the
// machine's, which calls the pc::Host functions and is paced here, and the
// window's own, which owns the window and the audio device, takes the
// window's events and shows, at each refresh of the display, the newest
// scan-out due by then. Both the picture and the sound come the audio
// device's latency behind the machine, so they stay in step, and the Pause
// key stops the machine's clock, the picture and the sound together.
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

  // ---- The window's thread.
  void RunWindow(std::promise<void>& opened);
  bool TakeDueFrame();
  void AwaitRefresh(bool held_by_vsync);
  void WaitForEvents(Wall until);
  void PumpEvents();
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void DoWindowKey(WindowKey key);
  void SetPaused(bool paused);
  void SetVolume(int percent, bool muted);
  void TakeScreenshot();
  // A note over the picture for a second, or for as long as `held`.
  void ShowNote(const std::string& text, bool held = false);
  void ExpireNote();

  // ---- Either thread, with mutex_ held.
  void QueueBytes(const std::vector<uint8_t>& bytes);
  void NoteMachineTime(pc::Nanos now) { machine_now_ = std::max(machine_now_, now); }
  pc::Nanos DisplayTime(Wall wall) const { return clock_.MachineAt(wall) - latency_; }

  // ---- The machine's thread.
  void WaitOutPause(std::unique_lock<std::mutex>& lock);
  void WriteStats();
  pc::Nanos audio_updated_ = -kAudioStep;  // machine time of the last sound queued

  const WindowOptions options_;
  std::string stats_path_;

  // The window's thread alone.
  std::optional<WindowScreen> screen_;
  ScreenCopy incoming_;
  bool redraw_ = false;
  Wall next_refresh_{};
  std::array<bool, SDL_NUM_SCANCODES> swallowed_{};  // keys whose release the window keeps
  bool paused_ = false;
  int volume_ = 100;
  bool muted_ = false;
  std::optional<Wall> note_until_;
  std::vector<std::future<void>> screenshots_;  // being written

  // Opened by the window's thread, used by the machine's in between.
  std::optional<AudioOutput> audio_;

  // Shared by both threads, under mutex_.
  std::mutex mutex_;
  std::condition_variable pause_changed_;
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
  std::atomic<bool> text_screen_{true};
  // A jump asked for on the window's thread, taken by the machine's
  // (0: none, else 1 + ShowWindow::Jump).
  std::atomic<int> jump_{0};
  std::atomic<bool> end_asked_{false};
  // A note from the run, for the window's thread to show.
  std::optional<std::pair<std::string, bool>> run_note_;  // under mutex_
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

WindowHost::WindowHost(const WindowOptions& options) : options_(options) {
  if (const char* path = std::getenv(kStatsVariable)) stats_path_ = path;
  std::promise<void> opened;
  std::future<void> ready = opened.get_future();
  thread_ = std::thread([this, promise = std::move(opened)]() mutable { RunWindow(promise); });
  try {
    ready.get();
  } catch (...) {
    thread_.join();
    throw;
  }
}

WindowHost::~WindowHost() {
  if (!stats_path_.empty()) WriteStats();
  closing_ = true;
  thread_.join();
}

// ---- The machine's side -------------------------------------------------------

void WindowHost::Present(const pc::ScanOut& scan_out) {
  text_screen_ = !scan_out.graphics;
  {
    const std::lock_guard lock(mutex_);
    NoteMachineTime(scan_out.time);
    frames_.Push(scan_out);
  }
  // A machine that does not halt for a while (loading the card's memory,
  // say) still keeps to the wall clock at every retrace, so that it never
  // runs further ahead of the picture than the frames waiting hold.
  Pace(scan_out.time);
}

void WindowHost::Audio(const pc::AudioBlock& block) { audio_->Add(block); }

void WindowHost::Pace(pc::Nanos now) {
  std::unique_lock lock(mutex_);
  NoteMachineTime(now);
  if (!clock_.started()) {
    first_wall_ = Clock::now();
    first_machine_ = now;
    clock_.Start(first_wall_, now);
    audio_->StartAt(now);
  }
  for (;;) {
    if (const int jump = jump_.exchange(0)) throw JumpAsked{static_cast<Jump>(jump - 1)};
    if (clock_.paused()) {
      WaitOutPause(lock);
      continue;
    }
    const Wall wall = Clock::now();
    const Wall due = clock_.WallAt(now);
    if (wall - due > kGiveUpCatchingUp) {
      clock_.Start(wall, now);
      ++stats_.clock_restarts;
    }
    if (due - wall < kLead) break;
    // Woken early when a pause begins.
    pause_changed_.wait_until(lock, due);
  }
  if (now - audio_updated_ < kAudioStep) return;
  audio_updated_ = now;
  // The sound is mixed up to the machine time of the wall clock, never
  // further, however far ahead the machine has run: so the sound queued
  // ends as long before the sound heard at every update.
  const pc::Nanos sound_now = std::min(now, clock_.MachineAt(Clock::now()));
  lock.unlock();
  audio_->Update(sound_now);
  if (const std::optional<pc::Nanos> heard = audio_->HeardTime()) {
    lock.lock();
    const pc::Nanos apart = *heard - DisplayTime(Clock::now());
    stats_.largest_audio_apart = std::max(stats_.largest_audio_apart, std::abs(apart));
  }
}

// Holds the machine while the show is paused, the sound stopped where it is.
void WindowHost::WaitOutPause(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  audio_->Pause();
  lock.lock();
  pause_changed_.wait(lock, [this] { return !clock_.paused(); });
  lock.unlock();
  audio_->Resume();
  lock.lock();
}

std::optional<pc::KeyEvent> WindowHost::PollKey(pc::Nanos now) {
  const std::lock_guard lock(mutex_);
  NoteMachineTime(now);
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
  const std::lock_guard lock(mutex_);
  clock_ = ShowClock();
  frames_ = FrameQueue();
  keys_.clear();
  machine_now_ = 0;
  last_key_due_ = -kKeySpacing;
  audio_updated_ = -kAudioStep;
  jump_ = 0;
  text_screen_ = true;
}

void WindowHost::Note(const std::string& text, bool held) {
  const std::lock_guard lock(mutex_);
  run_note_ = {text, held};
}

void WindowHost::QueueBytes(const std::vector<uint8_t>& bytes) {
  if (!bytes.empty() && bytes.front() == pc::kScanEscape) end_asked_ = true;
  for (uint8_t byte : bytes) {
    const pc::Nanos due = std::max(machine_now_, last_key_due_ + kKeySpacing);
    keys_.push_back({due, byte});
    last_key_due_ = due;
  }
}

void WindowHost::WriteStats() {
  const std::lock_guard lock(mutex_);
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

// ---- The window's side --------------------------------------------------------

void WindowHost::RunWindow(std::promise<void>& opened) {
  // Ahead of the machine's thread and other programs, where the system
  // allows it: a late refresh is seen, a machine a little late is not.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
  try {
    screen_.emplace(options_);
    audio_.emplace();
  } catch (...) {
    audio_.reset();
    screen_.reset();
    opened.set_exception(std::current_exception());
    return;
  }
  volume_ = std::clamp(options_.volume_percent, 0, 100);
  audio_->SetVolume(volume_);
  {
    const std::lock_guard lock(mutex_);
    latency_ = audio_->Latency();
    stats_.vsync = screen_->vsync();
    stats_.refresh_hz = RefreshHz(screen_->RefreshPeriod());
  }
  opened.set_value();

  next_refresh_ = Clock::now();
  while (!closing_) {
    PumpEvents();
    if (paused_ && options_.ending && options_.ending()) SetPaused(false);
    ExpireNote();
    std::optional<std::pair<std::string, bool>> note;
    {
      const std::lock_guard lock(mutex_);
      std::swap(note, run_note_);
    }
    if (note) ShowNote(note->first, note->second);
    const bool changed = TakeDueFrame();
    bool held_by_vsync = false;
    if (changed || redraw_) {
      const Wall start = Clock::now();
      screen_->Show(redraw_);
      held_by_vsync = screen_->vsync() && Clock::now() - start >= screen_->RefreshPeriod() / 4;
      redraw_ = false;
    }
    AwaitRefresh(held_by_vsync);
  }
  screenshots_.clear();  // waits for the files to be written
  audio_.reset();
  screen_.reset();
}

// Takes the newest scan-out due by now; whether the picture changed.
bool WindowHost::TakeDueFrame() {
  {
    const std::lock_guard lock(mutex_);
    const Wall now = Clock::now();
    if (!clock_.started() || !frames_.TakeDue(DisplayTime(now), incoming_)) return false;
    stats_.shown.Shown(now, clock_.PausedFor(now), incoming_.time);
  }
  return screen_->Take(incoming_);
}

// Waits for the next refresh of the display. A present that the renderer
// held until a refresh has just met one, and the next follows a period
// later; otherwise the refreshes are counted off the display's rate.
void WindowHost::AwaitRefresh(bool held_by_vsync) {
  const Clock::duration period = screen_->RefreshPeriod();
  if (held_by_vsync) {
    next_refresh_ = Clock::now() + period;
    return;
  }
  WaitForEvents(next_refresh_);
  next_refresh_ += period;
  if (Clock::now() - next_refresh_ > period) next_refresh_ = Clock::now();
}

// Sleeps until `until`, handling the window's events as they come.
void WindowHost::WaitForEvents(Wall until) {
  // To the next whole millisecond, in one wait: a refresh shown a fraction
  // of a millisecond late changes nothing (the frame is chosen by the time
  // it is shown), a second wake-up for that fraction would cost more.
  for (;;) {
    const Clock::duration left = until - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(left_ms))) HandleEvent(event);
  }
}

void WindowHost::PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

void WindowHost::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: {
      // Closing the window ends the show as ESC does, paused or not.
      SetPaused(false);
      const std::lock_guard lock(mutex_);
      QueueBytes({pc::kScanEscape});
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
          screen_->MeasureRefresh();
          const std::lock_guard lock(mutex_);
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
        const std::lock_guard lock(mutex_);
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
    if (scancode == SDL_SCANCODE_Q) {
      const std::lock_guard lock(mutex_);
      QueueBytes(ScanBytes(kEscapeKey, true));
    }
    return;
  }
  // A key held down repeats its make code, as a keyboard's typematic does.
  if (const std::optional<SetOneKey> pc_key = SetOneKeyOf(scancode)) {
    const std::lock_guard lock(mutex_);
    QueueBytes(ScanBytes(*pc_key, !down));
  }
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
      jump_ = 1 + static_cast<int>(key == WindowKey::kNextScene ? Jump::kNextScene : Jump::kThisScene);
      pause_changed_.notify_all();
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
  {
    const std::lock_guard lock(mutex_);
    if (paused)
      clock_.Pause(Clock::now());
    else
      clock_.Resume(Clock::now());
  }
  pause_changed_.notify_all();
  paused_ = paused;
  screen_->SetTitle(paused ? "Fluxor (paused)" : "Fluxor");
}

}  // namespace

std::unique_ptr<ShowWindow> MakeWindowHost(const WindowOptions& options) {
  return std::make_unique<WindowHost>(options);
}
