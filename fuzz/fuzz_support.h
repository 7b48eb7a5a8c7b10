// What the fuzz targets share: a stand-in PC booted afresh for every input,
// with nothing on its monitor, speakers or keyboard, attached as the
// program's machine; a directory of the process's own for the files that
// machine serves; and the module reader and player run to a bounded end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/silent_host.h"

// The machine defaults with FuzzDirectory() as the DOS current directory.
pc::MachineConfig FuzzMachineConfig();

// A machine booted from `config` and attached for as long as it lives.
class FuzzMachine {
 public:
  explicit FuzzMachine(const pc::MachineConfig& config = FuzzMachineConfig());
  ~FuzzMachine();
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  pc::Machine& machine() { return *machine_; }

 private:
  pc::SilentHost host_;
  std::unique_ptr<pc::Machine> machine_;
};

// A fresh directory of this process's own, removed when the process exits.
const std::filesystem::path& FuzzDirectory();

// Writes `size` bytes as the file `name` of FuzzDirectory(); returns its path.
std::filesystem::path WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size);

// The pieces of `data` between zero bytes (a last piece without its zero
// counts too).
std::vector<std::string> SplitAtZeros(const uint8_t* data, size_t size);

// The file the module targets serve the module as.
inline constexpr char kModuleFileName[] = "MUSIC.S3M";

// Reads kModuleFileName from offset 0 with LoadModule for `device`
// (kSoundBlaster at `rate`, or kUltraSound on the machine's card at its
// default settings) and, when the reader accepts it, plays `rows` rows: the
// mixer renders each row on the Sound Blaster, the voice player runs tick
// after tick on the UltraSound. Returns the process's exit code when loading
// ended it, -1 when the module was played.
int LoadAndPlayModule(uint8_t device, uint32_t rate, int rows);
