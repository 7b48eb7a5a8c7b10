#include "host/headless.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/png_file.h"
#include "host/screen_image.h"

namespace {

uint32_t Packed(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// What the monitor shows: the frame at 320×200, the text screen at 640×400.
RgbImage ScanOutImage(const pc::ScanOut& scan_out) {
  RgbImage image;
  std::vector<uint32_t> packed;
  if (scan_out.graphics) {
    std::array<uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[i] = Packed(DacColour(scan_out.dac, i));
    image.width = kFrameWidth;
    image.height = kFrameHeight;
    packed.resize(kFrameWidth * kFrameHeight);
    DrawFrame(scan_out.pixels, colours, packed.data(), kFrameWidth);
  } else {
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = Packed(TextColour(i));
    image.width = kTextWidth;
    image.height = kTextHeight;
    packed.resize(kTextWidth * kTextHeight);
    DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, TextBlinkAt(scan_out.time), colours,
                   packed.data(), kTextWidth);
  }
  image.rgb.reserve(packed.size() * 3);
  for (uint32_t pixel : packed) {
    image.rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    image.rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    image.rgb.push_back(static_cast<uint8_t>(pixel));
  }
  return image;
}

}  // namespace

HeadlessHost::HeadlessHost(const HeadlessOptions& options)
    : options_(options), keys_(options.keys, options.esc_at) {
  if (options_.frames_every < 1) throw std::invalid_argument("the frame interval must be at least 1");
  if (options_.frames_dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(options_.frames_dir, error);
  if (error) throw std::runtime_error("cannot create " + options_.frames_dir.string() + ": " + error.message());
}

std::filesystem::path HeadlessHost::FramePath(const std::filesystem::path& dir, uint64_t scan_out) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(scan_out));
  return dir / name;
}

void HeadlessHost::Present(const pc::ScanOut& scan_out) {
  const uint64_t number = scan_outs_++;
  if (options_.frames_dir.empty() || number % static_cast<uint64_t>(options_.frames_every) != 0) return;
  WritePngFile(FramePath(options_.frames_dir, number), ScanOutImage(scan_out));
}

void HeadlessHost::Audio(const pc::AudioBlock& block) {
  const int16_t* end = block.samples + block.frames * static_cast<size_t>(block.channels);
  audio_.push_back({block.source, block.rate_hz, block.channels, block.start, {block.samples, end}});
}

std::optional<pc::KeyEvent> HeadlessHost::PollKey(pc::Nanos now) { return keys_.Poll(now); }

std::optional<pc::Nanos> HeadlessHost::NextKeyTime() const { return keys_.NextTime(); }

bool HeadlessHost::KeysCanArrive() const { return !keys_.Finished(); }
