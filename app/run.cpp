#include "app/run.h"

#include <cctype>
#include <cerrno>
#include <exception>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "app/options.h"
#include "app/text_screen.h"
#include "host/headless.h"
#include "host/key_script.h"
#include "host/window.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/startup.h"
#include "runtime/timeline.h"
#include "scenes/chain.h"

namespace {

constexpr int kShowRan = 0;
constexpr int kCannotRun = 1;
constexpr int kBadCommandLine = 2;

constexpr uint8_t kTextMode = 0x03;
constexpr uint16_t kTextSegment = 0xB800;

// The options whose feature this build lacks, with what is missing.
std::optional<std::string> MissingFeature(const Options& options) {
  if (!options.record_path.empty()) return "--record needs the video recorder, which this build does not have yet";
  if (!options.wav_path.empty()) return "--wav needs the sound recorder, which this build does not have yet";
  if (!options.start_at.empty())
    return "--start-at needs starting the show part-way, which this build does not have yet";
  return std::nullopt;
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

std::unique_ptr<pc::Host> MakeHost(const Options& options) {
  const std::string keys = SetupAnswerKeys(options) + options.keys;
  if (options.headless) {
    HeadlessOptions headless;
    headless.keys = keys;
    headless.esc_at = options.esc_at;
    headless.frames_dir = options.frames_dir;
    headless.frames_every = options.frames_every;
    return std::make_unique<HeadlessHost>(headless);
  }
#ifdef FLUXOR_WINDOW
  WindowOptions window;
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  return std::make_unique<ScriptedKeyHost>(MakeWindowHost(window), KeyScript(keys, options.esc_at));
#else
  throw std::runtime_error("this build has no window (FLUXOR_WINDOW is off); use --headless");
#endif
}

// The program's machine for as long as the run lasts.
struct AttachedMachine {
  explicit AttachedMachine(pc::Machine& machine) { AttachMachine(&machine); }
  ~AttachedMachine() { AttachMachine(nullptr); }
  AttachedMachine(const AttachedMachine&) = delete;
  AttachedMachine& operator=(const AttachedMachine&) = delete;
};

// Runs the program on the machine to its end; returns its exit code.
int RunProgram(pc::Machine& machine, std::ostream& out, std::ostream& err) {
  if (std::optional<std::string> problem = CheckDataFile()) {
    err << "fluxor: " << *problem << " (" << machine.config().file_overrides.at(DataFileName).string() << ")\n";
    return kCannotRun;
  }
  SceneChain = ShowScenes();
  int code = kShowRan;
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded& ended) {
    code = ended.code;
  }
  if (*machine.Linear(pc::bda::kVideoMode) == kTextMode) out << TextScreenLines(machine.At(kTextSegment, 0));
  return code;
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
  for (const std::filesystem::path& directory : {place.current_directory, place.program_directory}) {
    if (std::optional<std::filesystem::path> found = FindDosName(directory, DataFileName)) return found;
  }
  problem = std::string("the data file ") + DataFileName + " is neither in the current directory (" +
            place.current_directory.string() + ") nor next to the program (" + place.program_directory.string() +
            ")";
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
  if (std::optional<std::string> missing = MissingFeature(options)) {
    err << "fluxor: " << *missing << "\n";
    return kBadCommandLine;
  }
  std::string problem;
  std::optional<std::filesystem::path> data_file = LocateDataFile(options.data_path, place, problem);
  if (!data_file) {
    err << "fluxor: " << problem << "\n";
    return kCannotRun;
  }

  int code = kCannotRun;
  try {
    std::unique_ptr<pc::Host> host = MakeHost(options);
    pc::Machine machine(MachineConfigOf(options, place, *data_file), *host);
    if (!options.timeline_path.empty() && !machine.timeline().Open(options.timeline_path)) {
      err << "fluxor: cannot write the timeline " << options.timeline_path << ": "
          << std::generic_category().message(errno) << "\n";
      return kCannotRun;
    }
    const AttachedMachine attached(machine);
    code = RunProgram(machine, out, err);
    TimelineExit(code);
  } catch (const std::exception& error) {
    err << "fluxor: " << error.what() << "\n";
    if (options.headless && SetupAnswerKeys(options).empty() && options.keys.empty())
      err << "fluxor: a headless run answers the setup screen with --sound or --keys\n";
    return kCannotRun;
  }
  return code;
}
