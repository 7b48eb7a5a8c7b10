// The headless host: no window, no audio device. The machine runs in virtual
// time; keys come from a script; scan-outs can be written as PNG files, and
// the picture and sound recorded (video through ffmpeg, WAV) or kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/key_script.h"
#include "host/png_file.h"
#include "host/recorder.h"
#include "pc/host.h"

struct HeadlessOptions {
  std::string keys;                  // characters typed (see KeyScript)
  std::optional<pc::Nanos> esc_at;   // ESC pressed and held from then on
  std::filesystem::path frames_dir;  // empty: no PNG frames
  int frames_every = 1;              // write the scan-outs of retraces 0, N, 2N, ...
  std::filesystem::path record_path; // video and sound, F.mp4 or F.mkv; empty: none
  std::filesystem::path wav_path;    // the sound alone; empty: none
  bool keep_audio = true;            // keep every audio block in audio()
  bool hold_frames = false;          // write no PNG frame before ReleaseFrames
};

class HeadlessHost : public pc::Host {
 public:
  // The samples of one audio block, as a sound card handed them over.
  struct AudioRun {
    pc::AudioSource source;
    int rate_hz;
    int channels;
    pc::Nanos start;
    std::vector<int16_t> samples;  // frames × channels
  };

  // Creates frames_dir when it is missing and starts the recording. Throws
  // std::invalid_argument for keys no key of the keyboard types,
  // std::runtime_error when the directory or the recording cannot be made.
  explicit HeadlessHost(const HeadlessOptions& options);

  // A scene starts: a chapter of the recording.
  void SceneStarted(pc::Nanos time, std::string_view name);
  // With hold_frames, when the data file has passed its check: the PNG
  // frames held until now are written, and every later one at once. (A run
  // that fails the check writes none.)
  void ReleaseFrames();
  // The run has ended (and the cards' last samples are in): completes the
  // recording and waits for the PNG frames still being written (throwing the
  // error of one that could not be). Without Finish, a recording leaves no
  // file.
  void Finish();

  void Present(const pc::ScanOut& scan_out) override;
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos) override {}
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;
  std::optional<pc::Nanos> NextKeyTime() const override;
  bool KeysCanArrive() const override;

  // Scan-outs so far; the scan-out of retrace n is written as
  // frames_dir/frame-NNNNNN.png (retraces are 1/70 s apart from time 0).
  uint64_t scan_outs() const { return scan_outs_; }
  const std::vector<AudioRun>& audio() const { return audio_; }

  static std::filesystem::path FramePath(const std::filesystem::path& dir, uint64_t retrace);

 private:
  HeadlessOptions options_;
  KeyScript keys_;
  uint64_t scan_outs_ = 0;
  std::vector<AudioRun> audio_;
  std::optional<Recorder> recorder_;
  std::optional<PngWriters> png_writers_;  // with frames_dir
  bool frames_released_ = false;
  std::vector<std::pair<uint64_t, IndexedImage>> held_frames_;  // retrace, picture
};
