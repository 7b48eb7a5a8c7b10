// The start-up check of the data file on arbitrary files served as
// FLUXOR.EXE; a file it accepts then has every picture chunk loaded as the
// scenes load them (the title picture into PictureBuffer, the credit pictures
// into their slots) and its other chunks read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/buffers.h"
#include "runtime/datafile.h"

namespace {

constexpr int kFirstCredit = 5;
constexpr int kLastCredit = 12;
constexpr uint16_t kCreditSlotBytes = 21104;

void LoadEveryChunk() {
  for (int index = 0; index < kChunkCount; ++index) {
    ChunkSize = ChunkByteCounts[index];
    if (index == 0 || index == 15) {
      LoadPicture(ChunkDirectory[index]);
    } else if (index >= kFirstCredit && index <= kLastCredit) {
      const int slot = index - kFirstCredit;
      uint8_t* buffers[] = {PictureBuffer, PictureBuffer, PictureBuffer, BackBuffer,
                            BackBuffer,    BackBuffer,    LoadBuffer,    LoadBuffer};
      const uint16_t offsets[] = {0, kCreditSlotBytes, 2 * kCreditSlotBytes, 0, kCreditSlotBytes,
                                  2 * kCreditSlotBytes, kCreditSlotBytes, 2 * kCreditSlotBytes};
      LoadPicture(ChunkDirectory[index], buffers[slot], offsets[slot]);
    } else {
      ReadChunk(ChunkDirectory[index], ChunkByteCounts[index], LoadBuffer);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::MachineConfig config = FuzzMachineConfig();
  config.file_overrides[DataFileName] = WriteFuzzFile("INPUT.BIN", data, size);
  const FuzzMachine booted(config);
  if (!CheckDataFile()) LoadEveryChunk();
  return 0;
}
