// The PCX decoder on arbitrary chunks, into destinations of exactly the sizes
// the show decodes into (a whole segment, what is left of one above a credit
// picture's slot, a 320×200 and a 284×74 picture) and of none at all. Each
// destination is a block of its own, so a pixel written past its end is seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/datafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kCapacities[] = {0, 1, 21016, 23328, 64000, 65536};
  for (uint32_t capacity : kCapacities) {
    std::vector<uint8_t> destination(capacity);
    const uint32_t written = DecodePictureBody(data, static_cast<uint32_t>(size), destination.data(), capacity);
    if (written > capacity) std::abort();
  }
  return 0;
}
