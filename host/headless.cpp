#include "host/headless.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/png_file.h"
#include "host/screen_image.h"

namespace {

void AppendColour(std::vector<uint8_t>& palette, Rgb c) { palette.insert(palette.end(), {c.r, c.g, c.b}); }

// What the monitor shows: the frame at 320×200 in the DAC's colours, the text
// screen at 640×400 in the sixteen text colours.
IndexedImage ScanOutImage(const pc::ScanOut& scan_out) {
  IndexedImage image;
  std::vector<uint32_t> indices;
  if (scan_out.graphics) {
    for (int i = 0; i < 256; ++i) AppendColour(image.palette, DacColour(scan_out.dac, i));
    image.width = kFrameWidth;
    image.height = kFrameHeight;
    image.indices.assign(scan_out.pixels, scan_out.pixels + kFrameWidth * kFrameHeight);
    return image;
  }
  // The screen is drawn with each colour's number as its packed value.
  std::array<uint32_t, 16> numbers;
  for (uint32_t i = 0; i < 16; ++i) {
    numbers[i] = i;
    AppendColour(image.palette, TextColour(static_cast<int>(i)));
  }
  image.width = kTextWidth;
  image.height = kTextHeight;
  indices.resize(kTextWidth * kTextHeight);
  DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, TextBlinkAt(scan_out.time), numbers,
                 indices.data(), kTextWidth);
  image.indices.assign(indices.begin(), indices.end());
  return image;
}

// The retrace a scan-out belongs to: the one nearest its time. (A run that
// starts part-way numbers its frames as a whole run does.)
uint64_t RetraceOf(pc::Nanos time) {
  constexpr __int128 kRetracesPerSecond = 70;
  return static_cast<uint64_t>((time * kRetracesPerSecond + pc::kNanosPerSecond / 2) / pc::kNanosPerSecond);
}

}  // namespace

HeadlessHost::HeadlessHost(const HeadlessOptions& options)
    : options_(options), keys_(options.keys, options.esc_at), frames_released_(!options.hold_frames) {
  if (options_.frames_every < 1) throw std::invalid_argument("the frame interval must be at least 1");
  if (!options_.frames_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options_.frames_dir, error);
    if (error) throw std::runtime_error("cannot create " + options_.frames_dir.string() + ": " + error.message());
  }
  if (!options_.record_path.empty() || !options_.wav_path.empty())
    recorder_.emplace(RecorderOptions{options_.record_path, options_.wav_path});
}

std::filesystem::path HeadlessHost::FramePath(const std::filesystem::path& dir, uint64_t retrace) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(retrace));
  return dir / name;
}

void HeadlessHost::Present(const pc::ScanOut& scan_out) {
  ++scan_outs_;
  if (recorder_) recorder_->Frame(scan_out);
  const uint64_t retrace = RetraceOf(scan_out.time);
  if (options_.frames_dir.empty() || retrace % static_cast<uint64_t>(options_.frames_every) != 0) return;
  if (!frames_released_) {
    held_frames_.emplace_back(retrace, ScanOutImage(scan_out));
    return;
  }
  WritePngFile(FramePath(options_.frames_dir, retrace), ScanOutImage(scan_out));
}

void HeadlessHost::ReleaseFrames() {
  frames_released_ = true;
  for (const auto& [retrace, image] : held_frames_) WritePngFile(FramePath(options_.frames_dir, retrace), image);
  held_frames_.clear();
}

void HeadlessHost::Audio(const pc::AudioBlock& block) {
  if (recorder_) recorder_->Audio(block);
  if (!options_.keep_audio) return;
  const int16_t* end = block.samples + block.frames * static_cast<size_t>(block.channels);
  audio_.push_back({block.source, block.rate_hz, block.channels, block.start, {block.samples, end}});
}

void HeadlessHost::SceneStarted(pc::Nanos time, std::string_view name) {
  if (recorder_) recorder_->SceneStarted(time, name);
}

void HeadlessHost::Finish() {
  if (recorder_) recorder_->Finish();
}

std::optional<pc::KeyEvent> HeadlessHost::PollKey(pc::Nanos now) { return keys_.Poll(now); }

std::optional<pc::Nanos> HeadlessHost::NextKeyTime() const { return keys_.NextTime(); }

bool HeadlessHost::KeysCanArrive() const { return !keys_.Finished(); }
