// A scripted host for tests: it records every scan-out and audio block the
// machine hands over and feeds key bytes at machine times given in advance.
// Without scripted keys left, KeysCanArrive() is false, so a program that
// waits for a key fails at once instead of hanging (unless keys_forever).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/scheduler.h"

class TestHost : public pc::Host {
 public:
  static constexpr pc::Nanos kMillisecond = 1'000'000;

  // A copy of one scan-out.
  struct Frame {
    pc::Nanos time = 0;
    bool graphics = false;
    std::vector<uint8_t> pixels;  // graphics: 64,000 palette indices
    std::vector<uint8_t> dac;     // graphics: 768 six-bit components
    std::vector<uint8_t> text;    // text: 4,000 bytes of character, attribute
    int cursor_row = 0, cursor_col = 0;

    // The 80 characters of a text row, trailing spaces removed.
    std::string TextRow(int row) const {
      std::string line;
      if (text.empty()) return line;
      for (int col = 0; col < 80; ++col) line += static_cast<char>(text[(row * 80 + col) * 2]);
      line.erase(line.find_last_not_of(' ') + 1);
      return line;
    }
  };

  // A copy of one audio block.
  struct RecordedAudio {
    pc::AudioSource source;
    int rate_hz;
    int channels;
    pc::Nanos start;
    std::vector<int16_t> samples;  // frames × channels
  };

  // ---- Script -------------------------------------------------------------

  // One scan-code byte that reaches the keyboard controller at `time`. Bytes
  // of equal time arrive in the order they were added.
  void AddKey(pc::Nanos time, uint8_t scan_code) {
    auto at = std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), time,
                               [](pc::Nanos t, const Key& k) { return t < k.time; });
    keys_.insert(at, Key{time, scan_code});
  }

  // A press and release of one key: the make code at `time`, the break code
  // `hold` later.
  void PressKey(pc::Nanos time, uint8_t make_code, pc::Nanos hold = 20 * kMillisecond) {
    AddKey(time, make_code);
    AddKey(time + hold, static_cast<uint8_t>(make_code | pc::kBreakBit));
  }

  // Types `text` one character every `spacing` from `time` on, holding shift
  // where a character needs it. Characters no key types are skipped.
  void TypeText(pc::Nanos time, std::string_view text, pc::Nanos spacing = 50 * kMillisecond) {
    for (char c : text) {
      if (auto stroke = pc::KeyStrokeOfCharacter(c)) {
        if (stroke->shift) AddKey(time, pc::kScanLeftShift);
        PressKey(time, stroke->make_code, spacing / 2);
        if (stroke->shift) AddKey(time + spacing / 2, pc::kScanLeftShift | pc::kBreakBit);
      }
      time += spacing;
    }
  }

  // Whether keys may still come once the script is used up (as in a window).
  bool keys_forever = false;

  // Whether every scan-out is copied into `frames` (otherwise only the last).
  bool keep_frames = false;

  // ---- What the machine handed over ----------------------------------------

  std::vector<pc::Nanos> present_times;  // every scan-out's machine time
  std::vector<Frame> frames;             // every scan-out when keep_frames
  Frame last_frame;                      // the newest scan-out
  std::vector<RecordedAudio> audio;              // every audio block
  pc::Nanos last_pace = -1;              // `now` of the newest Pace call
  uint64_t pace_calls = 0;
  bool paces_between_halts = false;      // asked by the machine when it is built

  // Frames of one source's audio, in order, concatenated.
  std::vector<int16_t> AudioSamples(pc::AudioSource source) const {
    std::vector<int16_t> all;
    for (const RecordedAudio& block : audio)
      if (block.source == source) all.insert(all.end(), block.samples.begin(), block.samples.end());
    return all;
  }

  // ---- pc::Host --------------------------------------------------------------

  void Present(const pc::ScanOut& scan_out) override {
    present_times.push_back(scan_out.time);
    last_frame.time = scan_out.time;
    last_frame.graphics = scan_out.graphics;
    last_frame.cursor_row = scan_out.cursor_row;
    last_frame.cursor_col = scan_out.cursor_col;
    if (scan_out.graphics) {
      last_frame.pixels.assign(scan_out.pixels, scan_out.pixels + 320 * 200);
      last_frame.dac.assign(scan_out.dac, scan_out.dac + 256 * 3);
      last_frame.text.clear();
    } else {
      last_frame.text.assign(scan_out.text, scan_out.text + 80 * 25 * 2);
      last_frame.pixels.clear();
      last_frame.dac.clear();
    }
    if (keep_frames) frames.push_back(last_frame);
  }

  void Audio(const pc::AudioBlock& block) override {
    audio.push_back({block.source, block.rate_hz, block.channels, block.start,
                     std::vector<int16_t>(block.samples, block.samples + block.frames * block.channels)});
  }

  void Pace(pc::Nanos now) override {
    last_pace = now;
    ++pace_calls;
  }
  bool PacesBetweenHalts() const override { return paces_between_halts; }

  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override {
    if (next_key_ >= keys_.size() || keys_[next_key_].time > now) return std::nullopt;
    return pc::KeyEvent{keys_[next_key_++].scan_code};
  }

  std::optional<pc::Nanos> NextKeyTime() const override {
    if (next_key_ >= keys_.size()) return std::nullopt;
    return keys_[next_key_].time;
  }

  bool KeysCanArrive() const override { return keys_forever || next_key_ < keys_.size(); }

 private:
  struct Key {
    pc::Nanos time;
    uint8_t scan_code;
  };
  std::vector<Key> keys_;  // in order of time; keys before next_key_ are delivered
  size_t next_key_ = 0;
};
