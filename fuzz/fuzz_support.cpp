/*
 * Boots a PC for a fuzz input, attaches it as the program's machine and serves it files from a
 * per-process temporary directory, which the machine sees as its DOS current directory. A module
 * target writes its file there first; LoadAndPlayModule then boots a machine of its own, sets the
 * global sound settings, loads the file and plays a bounded number of rows. The directory outlives
 * each such machine, so files written before booting can be opened after it.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <system_error>

#include "music/engine.h"
#include "music/gus_player.h"
#include "music/loader.h"
#include "music/mixer.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "sound/ultrasound.h"

namespace {

// The directory, made on first use and removed at exit.
class ProcessDirectory {
 public:
  ProcessDirectory() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    path_ = base / ("fluxor-fuzz-" + std::to_string(::getpid()));
    // A directory left by an earlier process with the same id is cleared first. Failure here is
    // ignored, while create_directories throws.
    std::filesystem::remove_all(path_, error);
    std::filesystem::create_directories(path_);
  }
  ~ProcessDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessDirectory(const ProcessDirectory&) = delete;
  ProcessDirectory& operator=(const ProcessDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Ticks the voice player may take per row: the longest row is speed 31
// stretched by a pattern delay of 15.
constexpr int kMostTicksPerRow = 31 * 16;

}  // namespace

pc::MachineConfig FuzzMachineConfig() {
  pc::MachineConfig config;
  config.current_directory = FuzzDirectory();
  return config;
}

FuzzMachine::FuzzMachine(const pc::MachineConfig& config) : machine_(std::make_unique<pc::Machine>(config, host_)) {
  AttachMachine(machine_.get());
}

// Detaching comes before the members go, so no pointer to a destroyed machine stays attached;
// machine_ then goes before host_, which it was built on.
FuzzMachine::~FuzzMachine() { AttachMachine(nullptr); }

const std::filesystem::path& FuzzDirectory() {
  static const ProcessDirectory directory;
  return directory.path();
}

std::filesystem::path WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path path = FuzzDirectory() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::vector<std::string> SplitAtZeros(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  // An empty piece between zeros is kept, an empty tail is not: the bytes a 0 0 b give "a", "",
  // "b", but a 0 gives only "a".
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

int LoadAndPlayModule(uint8_t device, uint32_t rate, int rows) {
  const FuzzMachine booted;
  SoundDevice = device;
  MixRate = rate;
  ModuleOffset = 0;
  try {
    if (device == kUltraSound) {
      // What ULTRASND=240,3,3,5,5 sets, the machine's default card.
      UltraSoundBase = 0x240;
      UltraSoundPlaybackDma = UltraSoundRecordDma = 3;
      UltraSoundIrq = UltraSoundMidiIrq = 5;
      if (!InitUltraSound()) return 1;
    }
    const std::optional<uint16_t> file = Pc().OpenFile(kModuleFileName);
    if (!file) return 1;
    LoadModule(*file);
  } catch (const pc::ProcessEnded& ended) {
    return ended.code;
  }
  if (device == kUltraSound) {
    // A row's tick count depends on the module, so RowsProcessed decides when to stop; the tick
    // cap bounds the loop if rows stop advancing: 128 rows allow 128 * 496 = 63,488 ticks.
    for (int tick = 0; tick < rows * kMostTicksPerRow && RowsProcessed < static_cast<uint32_t>(rows); ++tick)
      PlayTick();
  } else {
    for (int row = 0; row < rows; ++row) MixNextRow();
  }
  return -1;
}
