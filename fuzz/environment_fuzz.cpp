// The ULTRASND reader on arbitrary environment blocks: the input replaces the
// bytes of the block DOS made (the rest of the block is zeroed), and whatever
// settings the reader takes from it go on to the card's latches, its probe
// and reset, and the hooking and unhooking of its interrupt line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "music/gus_player.h"
#include "runtime/platform.h"
#include "sound/ultrasound.h"

namespace {
constexpr size_t kLargestBlock = 32000;
constexpr uint16_t kEnvironmentPointer = 0x2C;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size = std::min(size, kLargestBlock);
  pc::MachineConfig config = FuzzMachineConfig();
  // A variable long enough that the block DOS makes holds the whole input.
  config.host_environment = {"FILLER=" + std::string(size, 'x')};
  FuzzMachine booted(config);
  pc::Machine& machine = booted.machine();
  ProgramPrefixSegment = machine.PspSegment();
  const uint8_t* pointer = machine.At(ProgramPrefixSegment, kEnvironmentPointer);
  const uint16_t segment = static_cast<uint16_t>(pointer[0] | pointer[1] << 8);
  const uint8_t* control = machine.At(static_cast<uint16_t>(segment - 1), 0);
  const size_t block_bytes = static_cast<size_t>(control[3] | control[4] << 8) * 16;
  uint8_t* block = machine.At(segment, 0);
  std::memset(block, 0, block_bytes);
  std::memcpy(block, data, std::min(size, block_bytes));

  UltraSoundPresent = false;
  if (!ReadUltrasndVariable()) return 0;
  UltraSoundDmaLatch();
  UltraSoundIrqLatch();
  if (InitUltraSound()) {
    StartUltraSound();
    StopUltraSound();
  }
  return 0;
}
