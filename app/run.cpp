#include "app/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/options.h"
#include "app/program.h"
#include "app/shutdown_signals.h"
#include "app/text_screen.h"
#include "host/headless.h"
#include "host/key_script.h"
#include "host/progress.h"
#include "host/start_at.h"
#include "host/window.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/output_file.h"
#include "runtime/datafile.h"
#include "runtime/timeline.h"
#include "sound/device.h"

namespace {

constexpr int kShowRan = 0;
constexpr int kCannotRun = 1;
constexpr int kBadCommandLine = 2;

constexpr uint8_t kTextMode = 0x03;
// Where an installed data file lies, from the directory of the program.
constexpr const char* kInstalledDataDirectory = "../share/fluxor";
constexpr uint16_t kTextSegment = 0xB800;

// The file of `directory` whose name is `dos_name` when case is ignored, as
// DOS sees names; of several, the first in byte order.
std::optional<std::filesystem::path> FindDosName(const std::filesystem::path& directory, const std::string& dos_name) {
  std::optional<std::filesystem::path> best;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != dos_name || !entry.is_regular_file(error)) continue;
    if (!best || entry.path() < *best) best = entry.path();
  }
  return best;
}

// The machine of a run of `options` in `place`, with `data_file` as its data file.
pc::MachineConfig RunMachine(const Options& options, const RunPlace& place, const std::filesystem::path& data_file) {
  return MachineConfigOf(options, !options.headless, {place.environment, place.current_directory, data_file});
}

// How long the show lasts on the path the options choose, learnt by running
// it to its end unseen in a child process, beside the run itself: a run is a
// pure function of its options, so the child's show is the run's show, and
// its length the progress bar's honest total (with --fps, --esc-at or --keys
// too). The child costs a second or so of another CPU.
class ShowLengthProbe {
 public:
  ShowLengthProbe(const Options& options, const RunPlace& place, const std::filesystem::path& data_file) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ends[0]);
      RunUnseenAndReport(options, place, data_file, ends[1]);
    }
    ::close(ends[1]);
    if (child_ < 0) {
      ::close(ends[0]);
      return;
    }
    from_child_ = ends[0];
    ::fcntl(from_child_, F_SETFL, O_NONBLOCK);
  }
  ~ShowLengthProbe() {
    if (from_child_ >= 0) ::close(from_child_);
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }
  ShowLengthProbe(const ShowLengthProbe&) = delete;
  ShowLengthProbe& operator=(const ShowLengthProbe&) = delete;

  // The length, once the child has told it; nothing before (or when it
  // could not run). With `wait`, waits for the child to tell.
  std::optional<pc::Nanos> Poll(bool wait) {
    if (from_child_ < 0) return std::nullopt;
    if (wait) ::fcntl(from_child_, F_SETFL, 0);
    pc::Nanos length = 0;
    ssize_t got;
    do got = ::read(from_child_, &length, sizeof length);
    while (got < 0 && errno == EINTR && wait);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
    ::close(from_child_);
    from_child_ = -1;
    if (got != sizeof length) return std::nullopt;
    return length;
  }

 private:
  [[noreturn]] static void RunUnseenAndReport(const Options& options, const RunPlace& place,
                                              const std::filesystem::path& data_file, int to_parent) {
    int status = 1;
    try {
      HeadlessOptions unseen;
      unseen.keys = SetupAnswerKeys(options) + options.keys;
      unseen.esc_at = options.esc_at;
      unseen.keep_audio = false;
      HeadlessHost host(unseen);
      pc::Machine machine(RunMachine(options, place, data_file), host);
      const AttachedMachine attached(machine);
      RunProgram(machine);
      const pc::Nanos length = machine.Now();
      if (::write(to_parent, &length, sizeof length) == sizeof length) status = 0;
    } catch (...) {
    }
    ::_exit(status);  // nothing of the parent's (buffers, files, handlers) is run or flushed
  }

  pid_t child_ = -1;
  int from_child_ = -1;
};

// The hosts of a run, from the one the machine talks to inwards, and the
// parts of them the run itself talks to.
struct Hosts {
  std::string scene;  // the scene running now, as the timeline names it
  ShowWindow* window = nullptr;
  std::unique_ptr<ShowLengthProbe> length;
  std::unique_ptr<ProgressBar> progress;  // declared before the hosts: it outlives the host that draws it
  std::unique_ptr<pc::Host> outer;
  HeadlessHost* headless = nullptr;
  StartAtHost* start_at = nullptr;
};

#ifdef FLUXOR_WINDOW
// Passes everything to the window, which the run keeps from one machine to
// the next.
class BorrowedWindow : public pc::Host {
 public:
  explicit BorrowedWindow(ShowWindow& window) : window_(window) {}
  void Present(const pc::ScanOut& scan_out) override { window_.Present(scan_out); }
  void Audio(const pc::AudioBlock& block) override { window_.Audio(block); }
  void Pace(pc::Nanos now) override { window_.Pace(now); }
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override { return window_.PollKey(now); }
  std::optional<pc::Nanos> NextKeyTime() const override { return window_.NextKeyTime(); }
  bool KeysCanArrive() const override { return window_.KeysCanArrive(); }

 private:
  ShowWindow& window_;
};

std::unique_ptr<ShowWindow> OpenWindow(const Options& options, const RunPlace& place) {
  WindowOptions window;
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  window.screenshot_dir = PicturesFolder(place.environment);
  window.volume_percent = options.volume_percent;
  window.notes = options.notes;
  window.ending = ShutdownSignalReceived;
  return MakeWindowHost(window);
}
#endif

// `window`: the window the run keeps, for a run that is not headless.
Hosts MakeHosts(const Options& options, const RunPlace& place, const std::filesystem::path& data_file,
                std::ostream& err, ShowWindow* window) {
  Hosts hosts;
  // Forked before the recording starts anything of its own.
  if (options.headless && place.error_is_terminal)
    hosts.length = std::make_unique<ShowLengthProbe>(options, place, data_file);
  const std::string keys = SetupAnswerKeys(options) + options.keys;
  if (options.headless) {
    HeadlessOptions headless;
    headless.keys = keys;
    headless.esc_at = options.esc_at;
    headless.frames_dir = options.frames_dir;
    headless.frames_every = options.frames_every;
    headless.record_path = options.record_path;
    headless.wav_path = options.wav_path;
    headless.keep_audio = false;
    headless.hold_frames = true;
    auto host = std::make_unique<HeadlessHost>(headless);
    hosts.headless = host.get();
    hosts.outer = std::move(host);
  } else {
#ifdef FLUXOR_WINDOW
    hosts.window = window;
    hosts.outer =
        std::make_unique<ScriptedKeyHost>(std::make_unique<BorrowedWindow>(*window), KeyScript(keys, options.esc_at));
#else
    (void)window;
    throw std::runtime_error("this build has no window (FLUXOR_WINDOW is off); use --headless");
#endif
  }
  if (options.start_at) {
    std::optional<pc::Nanos> moment;
    if (options.start_at->scene.empty()) moment = options.start_at->time;
    auto host = std::make_unique<StartAtHost>(std::move(hosts.outer), moment);
    hosts.start_at = host.get();
    hosts.outer = std::move(host);
  }
  if (hosts.length) {
    hosts.progress = std::make_unique<ProgressBar>(err, [probe = hosts.length.get()](bool wait) { return probe->Poll(wait); });
    hosts.outer = std::make_unique<ProgressHost>(std::move(hosts.outer), *hosts.progress);
  }
  hosts.outer = std::make_unique<ShutdownSignalHost>(std::move(hosts.outer));
  return hosts;
}

// Scene starts make the recording's chapters, name the scene on the
// progress bar and may be the moment the show is to be seen from.
void WatchScenes(pc::Timeline& timeline, Hosts& hosts, const Options& options) {
  const std::string start_scene = options.start_at ? options.start_at->scene : "";
  timeline.WatchScenes([&hosts, start_scene](pc::Nanos time, std::string_view name) {
    hosts.scene = name;
    if (hosts.headless) hosts.headless->SceneStarted(time, name);
    if (hosts.progress) hosts.progress->SceneStarted(name);
    if (hosts.start_at && !start_scene.empty() && name == start_scene && !hosts.start_at->has_moment()) {
      hosts.start_at->GoLive(time);
      if (hosts.window) hosts.window->Note(std::string(name), false);
    }
  });
}

// The value of the host's environment variable `name`, or nothing.
std::optional<std::string> Variable(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment)
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  return std::nullopt;
}

#ifdef FLUXOR_WINDOW
// The options of the next run of the show in the same window: the setup
// answered as the last run's was (its SoundDevice and MixRate), seen from
// the start of `scene` (from power-on when empty). The timeline is the first
// run's alone.
Options NextRunOptions(const Options& options, const std::string& scene) {
  Options next = options;
  next.keys.clear();
  next.timeline_path.clear();
  next.rate_hz.reset();
  next.sound = SoundDevice == kSoundBlaster ? SoundChoice::kSoundBlaster
               : SoundDevice == kUltraSound ? SoundChoice::kUltraSound
                                            : SoundChoice::kNone;
  if (next.sound == SoundChoice::kSoundBlaster)
    next.rate_hz = MixRate == 8000 ? 8000 : MixRate == 10000 ? 10000 : MixRate == 20000 ? 20000 : 16000;
  next.start_at.reset();
  if (!scene.empty()) next.start_at = StartAt{scene, 0};
  return next;
}

// The scene a jump goes to from `scene`; empty when it goes past the last.
std::string JumpTarget(const std::string& scene, ShowWindow::Jump jump) {
  const std::vector<std::string>& names = SceneNames();
  const auto at = std::find(names.begin(), names.end(), scene);
  if (at == names.end()) return names.front();
  if (jump == ShowWindow::Jump::kThisScene) return *at;
  return at + 1 == names.end() ? "" : *(at + 1);
}
#endif

// What a headless run wrote, for the line at its end.
std::string WhatWasWritten(const Options& options) {
  std::string what;
  auto add = [&what](const std::string& name) { what += (what.empty() ? "wrote " : ", ") + name; };
  if (!options.record_path.empty()) add(options.record_path);
  if (!options.wav_path.empty()) add(options.wav_path);
  if (!options.frames_dir.empty()) add((options.frames_dir / "frame-*.png").string());
  if (!options.timeline_path.empty()) add(options.timeline_path);
  return what.empty() ? "wrote nothing" : what;
}

// An ULTRASND of the host's that the DOS environment has no room for is left
// out of it, as DOS leaves out what does not fit: the program then finds no
// variable, and this says why.
void WarnOfALostUltrasnd(const pc::MachineConfig& config, std::ostream& err) {
  for (const std::string& entry : config.host_environment) {
    if (!entry.starts_with("ULTRASND=") || !config.ultrasound.installed) continue;
    const std::vector<uint8_t> block = pc::BuildEnvironment(config);
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    if (text.find("ULTRASND=") == std::string_view::npos) {
      err << "fluxor: ULTRASND is " << entry.size() - 9 << " characters long, more than the DOS environment of "
          << pc::kMaxEnvironmentBytes << " bytes has room for; the program will not see it\n";
    }
    return;
  }
}

// The outputs a run would write, each of which must be none of its inputs
// and no other output: a message when one is.
std::optional<std::string> OutputClash(const Options& options, const std::filesystem::path& data_file) {
  const std::pair<const char*, std::filesystem::path> outputs[] = {
      {"--record", options.record_path}, {"--wav", options.wav_path}, {"--timeline", options.timeline_path}};
  std::error_code error;
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const auto& [option, path] = outputs[i];
    if (path.empty()) continue;
    if (std::filesystem::equivalent(path, data_file, error))
      return std::string(option) + " " + path.string() + " is the data file; name another file";
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j].second.empty()) continue;
      if (outputs[j].second == path || std::filesystem::equivalent(outputs[j].second, path, error))
        return std::string(option) + " " + path.string() + " is also the file of " + outputs[j].first +
               "; name another file";
    }
  }
  if (!options.record_path.empty() && pc::IsSpecialOutput(options.record_path))
    return "--record " + options.record_path + " is not a regular file; a recording is written to a file";
  if (!options.record_path.empty() && std::filesystem::is_directory(options.record_path, error))
    return "cannot write " + options.record_path + ": it is a directory";
  return std::nullopt;
}

// The show on the attached machine, from the data file's check to the
// recording completed and the text screen printed; returns the exit status
// and records it in the timeline.
int RunShow(pc::Machine& machine, const Hosts& hosts, const Options& options, const std::filesystem::path& data_file,
            std::ostream& out, std::ostream& err) {
  if (std::optional<std::string> damage = CheckDataFile()) {
    err << "fluxor: " << *damage << " (" << data_file.string() << ")\n";
    TimelineExit(kCannotRun);
    return kCannotRun;
  }
  if (hosts.headless) hosts.headless->ReleaseFrames();
  int code = ExitStatusAfterSignals(RunProgram(machine));
  if (hosts.start_at && (!hosts.start_at->has_moment() || machine.Now() < hosts.start_at->moment())) {
    if (hosts.progress) hosts.progress->Clear();
    err << "fluxor: the show ended before the moment of --start-at " << StartAtText(*options.start_at) << "\n";
    code = kCannotRun;
  } else {
    // A program that failed completes no recording: what was there stays.
    if (hosts.headless && code != kCannotRun) hosts.headless->Finish();
    if (hosts.progress && code == kShowRan) hosts.progress->Finish(machine.Now(), "fluxor: " + WhatWasWritten(options));
    if (hosts.progress) hosts.progress->Clear();
    if (*machine.Linear(pc::bda::kVideoMode) == kTextMode) out << TextScreenLines(machine.At(kTextSegment, 0));
  }
  TimelineExit(code);
  return code;
}

}  // namespace

std::optional<std::filesystem::path> LocateDataFile(const std::filesystem::path& data_option, const RunPlace& place,
                                                    std::string& problem) {
  std::error_code error;
  if (!data_option.empty()) {
    const std::filesystem::file_status status = std::filesystem::status(data_option, error);
    if (std::filesystem::is_regular_file(status)) return data_option;
    problem = "the data file " + data_option.string() +
              (!std::filesystem::exists(status)      ? " does not exist"
               : std::filesystem::is_directory(status) ? " is a directory"
                                                       : " is not a regular file (a device or a FIFO)");
    return std::nullopt;
  }
  const std::filesystem::path installed = (place.program_directory / kInstalledDataDirectory).lexically_normal();
  for (const std::filesystem::path& directory : {place.current_directory, place.program_directory, installed}) {
    if (std::optional<std::filesystem::path> found = FindDosName(directory, DataFileName)) return found;
  }
  problem = std::string("the data file ") + DataFileName + " is neither in the current directory (" +
            place.current_directory.string() + ") nor next to the program (" + place.program_directory.string() +
            ") nor where it is installed (" + installed.string() + ")";
  return std::nullopt;
}

std::string PicturesFolder(const std::vector<std::string>& environment) {
  if (std::optional<std::string> pictures = Variable(environment, "XDG_PICTURES_DIR"); pictures && !pictures->empty())
    return (std::filesystem::path(*pictures) / "fluxor").string();
  if (std::optional<std::string> home = Variable(environment, "HOME"); home && !home->empty())
    return (std::filesystem::path(*home) / "Pictures" / "fluxor").string();
  return "";
}

int RunFluxor(const std::vector<std::string>& args, const RunPlace& place, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& error) {
    err << "fluxor: " << error.what() << "\n" << UsageText();
    return kBadCommandLine;
  }
  if (options.help) {
    out << HelpText();
    return kShowRan;
  }
  if (options.version) {
    out << VersionText();
    return kShowRan;
  }
  std::string problem;
  std::optional<std::filesystem::path> data_file = LocateDataFile(options.data_path, place, problem);
  if (!data_file) {
    err << "fluxor: " << problem << "\n";
    return kCannotRun;
  }

  if (std::optional<std::string> clash = OutputClash(options, *data_file)) {
    err << "fluxor: " << *clash << "\n";
    return kCannotRun;
  }

  try {
    if (options.headless && !WritesSomething(options))
      err << "fluxor: this headless run writes nothing (no --record, --wav, --frames or --timeline); it only "
             "runs the show unseen\n";
    if (!options.record_path.empty()) pc::RemoveStaleWorkDirectories(options.record_path);
    std::unique_ptr<ShowWindow> window;  // kept from one machine to the next
#ifdef FLUXOR_WINDOW
    if (!options.headless) window = OpenWindow(options, place);
#endif
    // One machine per run of the show: more than one in the window, where a
    // jump or --loop starts another.
    for (Options run = options;;) {
      Hosts hosts = MakeHosts(run, place, *data_file, err, window.get());
      const pc::MachineConfig config = RunMachine(run, place, *data_file);
      WarnOfALostUltrasnd(config, err);
      pc::Machine machine(config, *hosts.outer);
      if (!run.timeline_path.empty()) machine.timeline().Open(run.timeline_path);
      WatchScenes(machine.timeline(), hosts, run);
      const AttachedMachine attached(machine);
      int code = kCannotRun;
      try {
        code = RunShow(machine, hosts, run, *data_file, out, err);
#ifdef FLUXOR_WINDOW
      } catch (const ShowWindow::JumpAsked& jump) {
        const std::string target = JumpTarget(hosts.scene, jump.jump);
        machine.timeline().Close();
        if (target.empty()) return kShowRan;  // past the credits: the show is over
        run = NextRunOptions(options, target);
        window->Note("jumping to " + target, true);
        window->NewMachine();
        continue;
#endif
      } catch (const std::exception&) {
        // The timeline ends with the exit all the same (unless it is what failed).
        try {
          TimelineExit(kCannotRun);
        } catch (const std::exception&) {
        }
        throw;
      }
      machine.timeline().Close();
#ifdef FLUXOR_WINDOW
      if (options.loop && code == kShowRan && !window->EndAsked() && !ShutdownSignalReceived()) {
        run = NextRunOptions(options, "");
        window->NewMachine();
        continue;
      }
#endif
      return code;
    }
  } catch (const std::exception& error) {
    err << "fluxor: " << error.what() << "\n";
    return kCannotRun;
  }
}
