// One whole show, headless and in this process, on one sound path, reduced
// to what the checkpoints compare: the timeline, the sound track's digest
// per section and the digests of the screens at chosen retraces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/scheduler.h"

namespace checkpoints {

// A sound path of the show and the command-line answers that choose it.
struct SoundPath {
  std::string name;               // "none", "sb8000", ..., "gus"
  std::vector<std::string> args;  // e.g. --sound sb --rate 8000
};

// Without sound, the Sound Blaster at each rate, the UltraSound.
const std::vector<SoundPath>& SoundPaths();
const SoundPath* FindSoundPath(const std::string& name);

// The retrace a scan-out at `time` belongs to, numbered from power-on as
// --frames numbers its files: the one nearest its time.
uint64_t RetraceOf(pc::Nanos time);

// A 64-bit digest of `size` bytes, continued from `digest`: eight bytes a
// step, each step a bijection of the digest so far, so two byte strings that
// differ in one place never give the same digest.
uint64_t Digest(const uint8_t* bytes, size_t size, uint64_t digest = 0x243f6a8885a308d3ull);

// The screen of one retrace, as the monitor got it.
struct Screen {
  uint64_t retrace = 0;
  pc::Nanos time = 0;
  bool graphics = false;
  std::vector<uint8_t> pixels, dac;  // graphics: 64,000 palette indices, 768 DAC components
  std::vector<uint8_t> text;         // text: 4,000 bytes of cells
  int cursor_row = 0, cursor_col = 0;
  uint64_t digest = 0;  // of what is shown: pixels and DAC, or cells, cursor and blink state
};

// The digest of what a screen shows, as Screen::digest.
uint64_t ScreenDigest(const pc::ScanOut& scan_out);

// The sound track (the 48 kHz stereo mix a recording's WAV holds) of one
// section of the show: "setup" before the first scene, then each scene.
struct SectionSound {
  std::string section;
  int64_t first = 0, frames = 0;  // track frames
  uint64_t digest = 0;            // of the section's samples
};

// The timer's divisor from machine time `time` on, as the retraces saw it.
struct TimerChange {
  pc::Nanos time;
  uint32_t divisor;
};

struct ShowRun {
  std::string error;                  // set when the run could not start or ended with a failure
  std::vector<std::string> timeline;  // the timeline's lines
  std::vector<pc::Nanos> retrace_times;    // machine time of every scan-out, in order
  std::vector<uint64_t> retrace_digests;   // the digest of every scan-out's screen
  std::vector<TimerChange> timer;          // each change of the timer's divisor, seen at a retrace
  std::vector<SectionSound> sound;
  std::map<uint64_t, Screen> screens;  // the retraces asked for
};

// Runs the show from power-on to its end on `path`, with `data_file` as
// FLUXOR.EXE and `work_dir` (created) for its files, keeping the screens of
// `retraces`.
ShowRun RunShow(const SoundPath& path, const std::filesystem::path& data_file,
                const std::filesystem::path& work_dir, const std::set<uint64_t>& retraces);

// Writes `screen` as `dir`/frame-NNNNNN.png, as --frames names it; returns
// the file.
std::filesystem::path WriteScreenPng(const Screen& screen, const std::filesystem::path& dir);

}  // namespace checkpoints
