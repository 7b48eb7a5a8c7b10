#include "app/run.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <string_view>
#include <utility>

#include "app/options.h"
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
#include "runtime/platform.h"
#include "runtime/timeline.h"
#include "show/chain.h"
#include "show/startup.h"

namespace {

constexpr int kShowRan = 0;
constexpr int kCannotRun = 1;
constexpr int kBadCommandLine = 2;

constexpr uint8_t kTextMode = 0x03;
// Where an installed data file lies, from the directory of the program.
constexpr const char* kInstalledDataDirectory = "../share/fluxor";
constexpr uint16_t kTextSegment = 0xB800;

// The moment of --start-at as the user wrote it: a scene, or seconds.
std::string StartAtText(const StartAt& start_at) {
  if (!start_at.scene.empty()) return start_at.scene;
  std::string fraction = std::to_string(start_at.time % pc::kNanosPerSecond + pc::kNanosPerSecond).substr(1);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return std::to_string(start_at.time / pc::kNanosPerSecond) + (fraction.empty() ? "" : "." + fraction) + " s";
}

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

pc::MachineConfig MachineConfigOf(const Options& options, const RunPlace& place,
                                  const std::filesystem::path& data_file) {
  pc::MachineConfig config;
  config.real_time = !options.headless;
  config.pacing = options.pacing;
  config.fps = options.fps;
  config.conventional_kb = options.conventional_kb;
  config.host_environment = place.environment;
  config.current_directory = place.current_directory;
  config.file_overrides[DataFileName] = data_file;
  config.sound_blaster = options.sound_blaster;
  config.ultrasound = options.ultrasound;
  return config;
}

// The hosts of a run, from the one the machine talks to inwards, and the
// parts of them the run itself talks to.
struct Hosts {
  std::unique_ptr<ProgressBar> progress;  // declared first: it outlives the host that draws it
  std::unique_ptr<pc::Host> outer;
  HeadlessHost* headless = nullptr;
  StartAtHost* start_at = nullptr;
};

Hosts MakeHosts(const Options& options, const RunPlace& place, std::ostream& err) {
  Hosts hosts;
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
    WindowOptions window;
    window.scale = options.scale;
    window.fullscreen = options.fullscreen;
    window.ending = ShutdownSignalReceived;
    hosts.outer = std::make_unique<ScriptedKeyHost>(MakeWindowHost(window), KeyScript(keys, options.esc_at));
#else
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
  if (options.headless && place.error_is_terminal) {
    const bool music = options.sound != SoundChoice::kNone;
    hosts.progress = std::make_unique<ProgressBar>(
        err, music ? ProgressBar::kShowLengthWithMusic : ProgressBar::kShowLengthSilent);
    hosts.outer = std::make_unique<ProgressHost>(std::move(hosts.outer), *hosts.progress);
  }
  hosts.outer = std::make_unique<ShutdownSignalHost>(std::move(hosts.outer));
  return hosts;
}

// Scene starts make the recording's chapters, name the scene on the
// progress bar and may be the moment the show is to be seen from.
void WatchScenes(pc::Timeline& timeline, const Hosts& hosts, const Options& options) {
  const std::string start_scene = options.start_at ? options.start_at->scene : "";
  timeline.WatchScenes([&hosts, start_scene](pc::Nanos time, std::string_view name) {
    if (hosts.headless) hosts.headless->SceneStarted(time, name);
    if (hosts.progress) hosts.progress->SceneStarted(name);
    if (hosts.start_at && !start_scene.empty() && name == start_scene) hosts.start_at->GoLive(time);
  });
}

// The program's machine for as long as the run lasts.
struct AttachedMachine {
  explicit AttachedMachine(pc::Machine& machine) { AttachMachine(&machine); }
  ~AttachedMachine() { AttachMachine(nullptr); }
  AttachedMachine(const AttachedMachine&) = delete;
  AttachedMachine& operator=(const AttachedMachine&) = delete;
};

// Runs the program on the machine to its end; returns its exit code. The
// cards' last samples are handed over when it has ended.
int RunProgram(pc::Machine& machine) {
  SceneChain = ShowScenes();
  int code = kShowRan;
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded& ended) {
    code = ended.code;
  }
  machine.FlushAudio();
  return code;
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
  if (hosts.progress) hosts.progress->Clear();
  if (hosts.start_at && (!hosts.start_at->has_moment() || machine.Now() < hosts.start_at->moment())) {
    err << "fluxor: the show ended before the moment of --start-at " << StartAtText(*options.start_at) << "\n";
    code = kCannotRun;
  } else {
    // A program that failed completes no recording: what was there stays.
    if (hosts.headless && code != kCannotRun) hosts.headless->Finish();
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
    if (!options.record_path.empty()) pc::RemoveStaleWorkDirectories(options.record_path);
    const Hosts hosts = MakeHosts(options, place, err);
    const pc::MachineConfig config = MachineConfigOf(options, place, *data_file);
    WarnOfALostUltrasnd(config, err);
    pc::Machine machine(config, *hosts.outer);
    if (!options.timeline_path.empty()) machine.timeline().Open(options.timeline_path);
    WatchScenes(machine.timeline(), hosts, options);
    const AttachedMachine attached(machine);
    int code = kCannotRun;
    try {
      code = RunShow(machine, hosts, options, *data_file, out, err);
    } catch (const std::exception&) {
      // The timeline ends with the exit all the same (unless it is what failed).
      try {
        TimelineExit(kCannotRun);
      } catch (const std::exception&) {
      }
      throw;
    }
    machine.timeline().Close();
    return code;
  } catch (const std::exception& error) {
    err << "fluxor: " << error.what() << "\n";
    if (options.headless && SetupAnswerKeys(options).empty() && options.keys.empty())
      err << "fluxor: a headless run answers the setup screen with --sound or --keys\n";
    return kCannotRun;
  }
}
