// The playback engine on arbitrary packed pattern bytes: they become pattern 0
// of a module of 16 channels and four instruments (a looped sample, an empty
// header, a short unlooped sample, a sample whose loop ends at its end),
// whose order list plays pattern 0, an empty pattern 1 and pattern 0 again.
// The module is read and played on both paths, the Sound Blaster's mixer at a
// rate chosen by the input's length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/s3m_writer.h"
#include "fuzz/fuzz_support.h"
#include "sound/device.h"

namespace {

constexpr int kRowsPlayed = 160;
constexpr uint32_t kMixRates[4] = {8000, 10000, 16129, 20000};
constexpr size_t kLargestPattern = 0xFFFF - 2;  // what a 16-bit packed length holds

content::S3mInstrument Sample(uint32_t length, uint8_t first, bool looped, uint32_t loop_begin) {
  content::S3mInstrument instrument;
  instrument.name = "sample";
  for (uint32_t i = 0; i < length; ++i) instrument.sample.push_back(static_cast<uint8_t>(first + 37 * i));
  instrument.looped = looped;
  instrument.loop_begin = loop_begin;
  instrument.loop_end = looped ? length : 0;
  return instrument;
}

std::vector<uint8_t> HostModule() {
  content::S3mModule module;
  for (int channel = 0; channel < 16; ++channel) module.channel_settings[channel] = static_cast<uint8_t>(channel);
  module.orders = {0, 1, content::kOrderSkip, 0, content::kOrderEnd};
  module.instruments.push_back(Sample(4000, 0x80, true, 1000));
  content::S3mInstrument empty;
  empty.is_sample = false;
  module.instruments.push_back(empty);
  module.instruments.push_back(Sample(37, 0x10, false, 0));
  module.instruments.push_back(Sample(600, 0xF0, true, 599));
  module.instruments.back().c2spd = 44100;
  module.patterns.resize(2);
  return content::WriteS3m(module);
}

// The host module with `data` as pattern 0's packed bytes, appended at the end
// on a paragraph boundary.
std::vector<uint8_t> ModuleWithPattern(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> host = HostModule();
  std::vector<uint8_t> bytes = host;
  const size_t orders = bytes[0x20] | bytes[0x21] << 8;
  const size_t instruments = bytes[0x22] | bytes[0x23] << 8;
  const size_t parapointer = 0x60 + orders + 2 * instruments;
  bytes.resize((bytes.size() + 15) / 16 * 16);
  const size_t paragraph = bytes.size() / 16;
  bytes[parapointer] = static_cast<uint8_t>(paragraph);
  bytes[parapointer + 1] = static_cast<uint8_t>(paragraph >> 8);
  const size_t stored = std::min(size, kLargestPattern);
  bytes.push_back(static_cast<uint8_t>(stored + 2));
  bytes.push_back(static_cast<uint8_t>((stored + 2) >> 8));
  bytes.insert(bytes.end(), data, data + stored);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> module = ModuleWithPattern(data, size);
  WriteFuzzFile(kModuleFileName, module.data(), module.size());
  LoadAndPlayModule(kSoundBlaster, kMixRates[size % 4], kRowsPlayed);
  LoadAndPlayModule(kUltraSound, 0, kRowsPlayed);
  return 0;
}
