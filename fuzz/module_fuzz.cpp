// The module reader on arbitrary files, for the output path this target is
// built for (FUZZ_ULTRASOUND: the UltraSound, otherwise the Sound Blaster at
// one of the four rates, chosen by the input's length), followed by two
// patterns' worth of rows played from whatever the reader accepted.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "sound/device.h"

namespace {
constexpr int kRowsPlayed = 128;
#ifndef FUZZ_ULTRASOUND
constexpr uint32_t kMixRates[4] = {8000, 10000, 16129, 20000};
#endif
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteFuzzFile(kModuleFileName, data, size);
#ifdef FUZZ_ULTRASOUND
  LoadAndPlayModule(kUltraSound, 0, kRowsPlayed);
#else
  LoadAndPlayModule(kSoundBlaster, kMixRates[size % 4], kRowsPlayed);
#endif
  return 0;
}
