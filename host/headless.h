// The headless host: no window, no audio device. The machine runs in virtual
// time; keys come from a script; scan-outs can be written as PNG files and
// the sound cards' samples are kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "pc/host.h"

struct HeadlessOptions {
  std::string keys;                  // characters typed (see KeyScript)
  std::optional<pc::Nanos> esc_at;   // ESC pressed and held from then on
  std::filesystem::path frames_dir;  // empty: no PNG frames
  int frames_every = 1;              // write scan-outs 0, N, 2N, ...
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

  // Creates frames_dir when it is missing. Throws std::invalid_argument for
  // keys no key of the keyboard types, std::runtime_error when the directory
  // cannot be made.
  explicit HeadlessHost(const HeadlessOptions& options);

  void Present(const pc::ScanOut& scan_out) override;
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos) override {}
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;
  std::optional<pc::Nanos> NextKeyTime() const override;
  bool KeysCanArrive() const override;

  // Scan-outs so far; scan-out n is written as frames_dir/frame-NNNNNN.png.
  uint64_t scan_outs() const { return scan_outs_; }
  const std::vector<AudioRun>& audio() const { return audio_; }

  static std::filesystem::path FramePath(const std::filesystem::path& dir, uint64_t scan_out);

 private:
  HeadlessOptions options_;
  KeyScript keys_;
  uint64_t scan_outs_ = 0;
  std::vector<AudioRun> audio_;
};
