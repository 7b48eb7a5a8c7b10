// What the stand-in PC needs of the host that shows it: a monitor, speakers
// and a keyboard. The window host and the headless host implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/scheduler.h"

namespace pc {

// What the monitor shows, handed over at the start of every vertical retrace.
struct ScanOut {
  Nanos time;                 // machine time of the retrace start
  bool graphics;              // mode 13h; otherwise 80×25 text mode 3
  const uint8_t* pixels;      // graphics: 64,000 palette indices, row × 320 + column
  const uint8_t* dac;         // graphics: 256 × red, green, blue, 6-bit (0..63)
  const uint8_t* text;        // text: 80 × 25 cells of character, attribute
  int cursor_row, cursor_col; // text: the BIOS cursor
};

// Samples a sound card has rendered, in machine-time order per source.
enum class AudioSource { kSoundBlaster, kUltraSound };
struct AudioBlock {
  AudioSource source;
  int rate_hz;
  int channels;               // 1 mono, 2 stereo (interleaved left, right)
  const int16_t* samples;     // frames × channels
  size_t frames;
  Nanos start;                // machine time of the first frame
};

// A key as the keyboard controller receives it: one set-1 scan code byte
// (make code, or make | 80h for the release).
struct KeyEvent {
  uint8_t scan_code;
};

class Host {
 public:
  virtual ~Host() = default;

  // The PC calls this at the start of every vertical retrace.
  virtual void Present(const ScanOut& scan_out) = 0;

  // A sound card calls this with the samples it has rendered.
  virtual void Audio(const AudioBlock& block) = 0;

  // The PC calls this whenever it has advanced machine time at a halt: a
  // real-time host sleeps until its wall clock reaches `now`; a headless host
  // returns at once.
  virtual void Pace(Nanos now) = 0;

  // Whether the PC also calls Pace between halts, once a millisecond of
  // machine time at its safe points, for a program that runs long without
  // halting (a loop of port accesses): a host that must get its turn that
  // often (a browser page) says so.
  virtual bool PacesBetweenHalts() const { return false; }

  // The next key that has happened by machine time `now`, if any (typed in a
  // window, or scripted). Called at halts.
  virtual std::optional<KeyEvent> PollKey(Nanos now) = 0;

  // Machine time of the next scripted key, if the host knows it in advance
  // (headless), so that a halt waiting for a key can advance to it.
  virtual std::optional<Nanos> NextKeyTime() const { return std::nullopt; }

  // False when no key can ever arrive any more (a headless host whose script
  // is used up): a program waiting for a key would wait forever.
  virtual bool KeysCanArrive() const { return true; }
};

}  // namespace pc
