// Scripted key presses: the characters of --keys typed one after the other,
// and ESC held down from --esc-at on, as the scan-code bytes a keyboard
// controller would receive at given machine times.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/scheduler.h"

class KeyScript {
 public:
  // When the first character is typed, the spacing of the following ones and
  // how long each key is held before its release.
  static constexpr pc::Nanos kFirstKeyTime = 500'000'000;
  static constexpr pc::Nanos kKeySpacing = 250'000'000;
  static constexpr pc::Nanos kKeyHold = 50'000'000;

  // Whether every character of `keys` is typed by some key of the keyboard.
  static bool CanType(std::string_view keys);

  // Throws std::invalid_argument for a character no key types.
  KeyScript(std::string_view keys, std::optional<pc::Nanos> esc_at);

  // The next byte due by `now`, taken from the script.
  std::optional<pc::KeyEvent> Poll(pc::Nanos now);
  // Machine time of the next byte, if any is left.
  std::optional<pc::Nanos> NextTime() const;
  bool Finished() const { return next_ >= bytes_.size(); }

 private:
  struct TimedByte {
    pc::Nanos time;
    uint8_t scan_code;
  };
  void Add(pc::Nanos time, uint8_t scan_code);

  std::vector<TimedByte> bytes_;  // in order of time; equal times in order of adding
  size_t next_ = 0;
};

// A host whose keys come from a script as well as from the host it wraps (a
// window): the script's bytes first whenever one is due.
class ScriptedKeyHost : public pc::Host {
 public:
  ScriptedKeyHost(std::unique_ptr<pc::Host> inner, KeyScript script);

  void Present(const pc::ScanOut& scan_out) override { inner_->Present(scan_out); }
  void Audio(const pc::AudioBlock& block) override { inner_->Audio(block); }
  void Pace(pc::Nanos now) override { inner_->Pace(now); }
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;
  std::optional<pc::Nanos> NextKeyTime() const override;
  bool KeysCanArrive() const override { return !script_.Finished() || inner_->KeysCanArrive(); }

 private:
  std::unique_ptr<pc::Host> inner_;
  KeyScript script_;
};
