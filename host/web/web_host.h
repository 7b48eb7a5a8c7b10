// The browser page's host. The stand-in PC runs on the page's own thread, on
// the caller's stack as everywhere; when it is ahead of the page's clock its
// pacing call hands the browser its turn (an Asyncify await of the page's
// next frame: a frame of the display, at least a retrace's time) and the
// machine goes on from there when the page calls back. The page's clock is
// the sound being heard: the track frames that the AudioContext has played,
// or, without sound, the wall clock. Frames are kept
// as the VGA scanned them out and drawn on the canvas when the sound of their
// moment is heard, so picture and sound stay together.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio_mix.h"
#include "host/recorder.h"
#include "pc/host.h"
#include "pc/scheduler.h"

struct WebHostOptions {
  bool unpaced = false;  // as fast as the browser goes: no clock, no sound played
  bool sound = true;     // the page plays the sound track (paced mode)
  std::string wav_path;  // unpaced: the sound track written here (in the page's file system)
};

class WebHost : public pc::Host {
 public:
  // How far the machine may run ahead of the sound being heard, and how long
  // the track waits for the cards' samples before a frame is mixed (the cards
  // hand theirs over every 10 ms of machine time, and the machine may be that
  // far short of the time it is paced to). What lies between the two
  // is queued to the page.
  static constexpr pc::Nanos kLead = 200'000'000;
  static constexpr pc::Nanos kMixHold = 30'000'000;
  // Between two looks at the page's clock (to draw what is heard, queue the
  // sound and wait), at most this much machine time passes; a look costs
  // calls into the page, and the machine paces several times a millisecond.
  static constexpr pc::Nanos kLookStep = 5'000'000;
  // The track goes to the page in pieces of at least this much, so that the
  // page schedules it 25 times a second rather than at every halt; the sound
  // queued ahead stays over 100 ms.
  static constexpr pc::Nanos kQueueStep = 40'000'000;
  // Key bytes reach the keyboard controller at least this far apart in
  // machine time, so a program that looks at port 60h once a frame sees a
  // make code before the break code that follows it, even when both were
  // typed while the machine was busy.
  static constexpr pc::Nanos kKeySpacing = 20'000'000;
  // Scan-outs kept for drawing later: over 0.9 s of them.
  static constexpr size_t kKeptFrames = 64;
  // In unpaced play, the retraces whose picture goes into the page's digest.
  static constexpr uint64_t kDigestEvery = 7;

  explicit WebHost(const WebHostOptions& options);

  // A key byte typed on the page, for the keyboard controller.
  static void TypeKey(uint8_t scan_code);

  // The run has ended: the track written and the screen as the PC shows it
  // now drawn (`screen`, or else the last scan-out).
  void Finish(const pc::ScanOut* screen);

  void Present(const pc::ScanOut& scan_out) override;
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos now) override;
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;

 private:
  struct KeptFrame {
    pc::Nanos time = 0;
    bool graphics = false;
    std::array<uint8_t, 320 * 200> pixels{};
    std::array<uint8_t, 256 * 3> dac{};
    std::array<uint8_t, 80 * 25 * 2> text{};
    int cursor_row = 0, cursor_col = 0;
  };

  void Begin(pc::Nanos now);
  // The scan-out copied into the next of kept_.
  const KeptFrame& Keep(const pc::ScanOut& scan_out);
  // The machine time being heard (and so shown) now.
  pc::Nanos HeardTime() const;
  // The newest kept frame scanned out by `time`, drawn if not yet shown.
  void ShowAt(pc::Nanos time);
  // The frame's picture made in picture_, picture_width_ pixels wide.
  void MakePicture(const KeptFrame& frame);
  // The frame's picture put on the canvas (the rows that changed).
  void Draw(const KeptFrame& frame);
  // The track mixed up to kMixHold before `now`, queued to the page once
  // kQueueStep of it is ready.
  void QueueSound(pc::Nanos now);

  struct TimedByte {
    pc::Nanos due;
    uint8_t scan_code;
  };

  WebHostOptions options_;
  std::deque<TimedByte> keys_;
  pc::Nanos last_key_due_ = -kKeySpacing;
  bool begun_ = false;
  pc::Nanos next_look_ = 0;  // paced: the machine time of the next look at the page's clock
  pc::Nanos origin_ = 0;
  SoundTrack track_;
  std::optional<Recorder> recorder_;
  std::vector<KeptFrame> kept_;
  uint64_t presented_ = 0;  // scan-outs so far; frame n is kept in kept_[n % kKeptFrames]
  uint64_t shown_ = 0;      // scan-outs drawn or passed over, from the first
  std::vector<uint32_t> picture_;  // the picture being made
  int picture_width_ = 0;
  std::vector<uint32_t> drawn_;    // the picture on the canvas, drawn_width_ pixels wide
  int drawn_width_ = 0;
};

// The outermost host of the page: it hands the browser a turn when kTurnMs
// have passed since the browser last had one (here or while the host inside
// waited for the next animation frame), also while the machine runs unseen
// towards a start moment (when the hosts inside it do not pace), so that no
// task of the page lasts long enough to hold up its input or drawing.
class PageTurns : public pc::Host {
 public:
  static constexpr double kTurnMs = 20;
  // The page's clock is read once per this much machine time (the machine
  // paces several times a millisecond, and runs at least about as fast as
  // the wall clock), not at every pacing call.
  static constexpr pc::Nanos kClockStep = 5'000'000;

  explicit PageTurns(std::unique_ptr<pc::Host> inner);

  // Hands the browser a turn now.
  void Turn();

  void Present(const pc::ScanOut& scan_out) override { inner_->Present(scan_out); }
  void Audio(const pc::AudioBlock& block) override { inner_->Audio(block); }
  void Pace(pc::Nanos now) override;
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override { return inner_->PollKey(now); }
  std::optional<pc::Nanos> NextKeyTime() const override { return inner_->NextKeyTime(); }
  bool KeysCanArrive() const override { return inner_->KeysCanArrive(); }
  bool PacesBetweenHalts() const override { return true; }

 private:
  std::unique_ptr<pc::Host> inner_;
  pc::Nanos next_clock_look_ = 0;
};
