/*
 * Feeds scripted keys to the machine and turns what it shows and plays into PNG files, a recording
 * or kept samples. The recorder and the PNG threads exist only when an option asks for them. A
 * scan-out goes from Present to the recorder first, then perhaps to the PNG threads, either at
 * once or through held_frames_ until ReleaseFrames. Finish belongs after the last picture and
 * sound.
 */
#include "host/headless.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/png_file.h"
#include "host/screen_image.h"

HeadlessHost::HeadlessHost(const HeadlessOptions& options)
    : options_(options), keys_(options.keys, options.esc_at), frames_released_(!options.hold_frames) {
  if (options_.frames_every < 1) throw std::invalid_argument("the frame interval must be at least 1");
  if (!options_.frames_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options_.frames_dir, error);
    if (error) throw std::runtime_error("cannot create " + options_.frames_dir.string() + ": " + error.message());
    // Frames are compressed on worker threads, one per CPU (up to 16); each
    // file is the same whichever thread writes it.
    png_writers_.emplace(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  }
  // A sound file alone needs the recorder too, so either path creates it.
  if (!options_.record_path.empty() || !options_.wav_path.empty())
    recorder_.emplace(RecorderOptions{options_.record_path, options_.wav_path});
}

std::filesystem::path HeadlessHost::FramePath(const std::filesystem::path& dir, uint64_t retrace) {
  char name[32];
  // Six digits at least, padded with zeros: retrace 70 becomes frame-000070.png, so names sort in
  // order of time.
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(retrace));
  return dir / name;
}

void HeadlessHost::Present(const pc::ScanOut& scan_out) {
  ++scan_outs_;
  if (recorder_) recorder_->Frame(scan_out);
  const uint64_t retrace = RetraceOf(scan_out.time);
  // The number comes from the scan-out's time, not from a count of calls. With frames_every 3,
  // retraces 0, 3 and 6 pass.
  if (options_.frames_dir.empty() || retrace % static_cast<uint64_t>(options_.frames_every) != 0) return;
  if (!frames_released_) {
    held_frames_.emplace_back(retrace, ScanOutImage(scan_out));
    return;
  }
  png_writers_->Write(FramePath(options_.frames_dir, retrace), ScanOutImage(scan_out));
}

void HeadlessHost::ReleaseFrames() {
  frames_released_ = true;
  // Pictures are held only when frames_dir is set, so png_writers_ exists whenever this loop has
  // work.
  for (auto& [retrace, image] : held_frames_)
    png_writers_->Write(FramePath(options_.frames_dir, retrace), std::move(image));
  held_frames_.clear();
}

void HeadlessHost::Audio(const pc::AudioBlock& block) {
  if (recorder_) recorder_->Audio(block);
  if (!options_.keep_audio) return;
  // A frame has one value per channel: 400 stereo frames are 800 values to copy.
  const int16_t* end = block.samples + block.frames * static_cast<size_t>(block.channels);
  audio_.push_back({block.source, block.rate_hz, block.channels, block.start, {block.samples, end}});
}

void HeadlessHost::SceneStarted(pc::Nanos time, std::string_view name) {
  if (recorder_) recorder_->SceneStarted(time, name);
}

void HeadlessHost::Finish() {
  if (recorder_) recorder_->Finish();
  if (png_writers_) png_writers_->Finish();
}

std::optional<pc::KeyEvent> HeadlessHost::PollKey(pc::Nanos now) { return keys_.Poll(now); }

std::optional<pc::Nanos> HeadlessHost::NextKeyTime() const { return keys_.NextTime(); }

bool HeadlessHost::KeysCanArrive() const { return !keys_.Finished(); }
