#include "app/run.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "app/options.h"
#include "app/program.h"
#include "app/shutdown_signals.h"
#include "app/text_screen.h"
#include "host/headless.h"
#include "host/key_script.h"
#include "host/progress.h"
#include "host/start_at.h"
#include "host/window.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "runtime/datafile.h"
#include "runtime/timeline.h"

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

}  // namespace

std::optional<std::filesystem::path> LocateDataFile(const std::filesystem::path& data_option, const RunPlace& place,
                                                    std::string& problem) {
  std::error_code error;
  if (!data_option.empty()) {
    if (std::filesystem::is_regular_file(data_option, error)) return data_option;
    problem = "the data file " + data_option.string() + " does not exist";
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

  try {
    const Hosts hosts = MakeHosts(options, place, err);
    pc::Machine machine(MachineConfigOf(options, place, *data_file), *hosts.outer);
    if (!options.timeline_path.empty() && !machine.timeline().Open(options.timeline_path)) {
      err << "fluxor: cannot write the timeline " << options.timeline_path << ": "
          << std::generic_category().message(errno) << "\n";
      return kCannotRun;
    }
    WatchScenes(machine.timeline(), hosts, options);
    const AttachedMachine attached(machine);
    if (std::optional<std::string> damage = CheckDataFile()) {
      err << "fluxor: " << *damage << " (" << data_file->string() << ")\n";
      TimelineExit(kCannotRun);
      return kCannotRun;
    }
    const int code = ExitStatusAfterSignals(RunProgram(machine));
    TimelineExit(code);
    if (hosts.progress) hosts.progress->Clear();
    if (hosts.start_at && (!hosts.start_at->has_moment() || machine.Now() < hosts.start_at->moment())) {
      err << "fluxor: the show ended before the moment of --start-at " << StartAtText(*options.start_at) << "\n";
      return kCannotRun;
    }
    if (hosts.headless) hosts.headless->Finish();
    if (*machine.Linear(pc::bda::kVideoMode) == kTextMode) out << TextScreenLines(machine.At(kTextSegment, 0));
    return code;
  } catch (const std::exception& error) {
    err << "fluxor: " << error.what() << "\n";
    if (options.headless && SetupAnswerKeys(options).empty() && options.keys.empty())
      err << "fluxor: a headless run answers the setup screen with --sound or --keys\n";
    return kCannotRun;
  }
}
