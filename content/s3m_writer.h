// A writer of S3M modules in the published layout, restricted to what the
// show's module reader takes: 8-bit unsigned mono unpacked samples of at most
// 65,535 bytes, instrument headers stored one after another in instrument
// order, packed patterns of 64 rows. The show's music is written with it, and
// tests use it to build small modules of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

inline constexpr int kS3mRows = 64;      // rows of every pattern
inline constexpr int kS3mChannels = 32;  // channel numbers 0-31 in the packed data
inline constexpr uint32_t kS3mMaxSampleBytes = 65535;

// Note byte values besides (octave << 4) | semitone.
inline constexpr uint8_t kNoNote = 0xFF;
inline constexpr uint8_t kNoteOff = 0xFE;
inline constexpr uint8_t kNoVolume = 0xFF;  // no volume byte in the entry

// Order list entries besides pattern numbers.
inline constexpr uint8_t kOrderSkip = 0xFE;
inline constexpr uint8_t kOrderEnd = 0xFF;

// Channel setting of an unused channel.
inline constexpr uint8_t kChannelOff = 0xFF;

// Note byte of a semitone (0 = C ... 11 = B) in an octave (0-7); C in
// octave 4 plays a sample at its C2Spd.
constexpr uint8_t Note(int octave, int semitone) { return static_cast<uint8_t>((octave << 4) | semitone); }

// Command byte of a command letter: 'A' = 1 ... 'Z' = 26.
constexpr uint8_t Command(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

// One cell of a pattern. A field holding its "none" value is left out of the
// packed entry; a cell with every field at "none" is no entry at all.
struct S3mEvent {
  uint8_t note = kNoNote;      // kNoNote, kNoteOff, or Note(octave, semitone)
  uint8_t instrument = 0;      // 0 none, otherwise 1-based instrument number
  uint8_t volume = kNoVolume;  // kNoVolume, or 0-64
  uint8_t command = 0;         // 0 none, 1-26 for A-Z
  uint8_t info = 0;            // the command's parameter
};

struct S3mPattern {
  std::array<std::array<S3mEvent, kS3mChannels>, kS3mRows> rows{};
};

struct S3mInstrument {
  std::string name;             // up to 27 characters, stored zero-terminated
  bool is_sample = true;        // false: an empty header (type 0, no "SCRS")
  std::vector<uint8_t> sample;  // unsigned 8-bit mono, at most 65,535 bytes
  uint32_t c2spd = 8363;        // playback rate of C in octave 4, Hz
  uint8_t volume = 64;          // default volume 0-64
  bool looped = false;
  uint32_t loop_begin = 0;  // first byte of the loop
  uint32_t loop_end = 0;    // one past the last byte of the loop, at most the length
};

// 32 channel settings, all unused.
constexpr std::array<uint8_t, 32> UnusedChannels() {
  std::array<uint8_t, 32> settings{};
  settings.fill(kChannelOff);
  return settings;
}

struct S3mModule {
  std::string title;                                            // up to 27 characters
  std::array<uint8_t, 32> channel_settings = UnusedChannels();  // 0-7 left, 8-15 right
  uint8_t global_volume = 64;
  uint8_t initial_speed = 6;    // ticks per row, 1-31
  uint8_t initial_tempo = 125;  // 33-255
  uint8_t master_volume = 48;   // 0-127, the software mixer's output scaling
  bool stereo = true;           // bit 7 of the master volume byte
  std::vector<uint8_t> orders;  // pattern numbers, kOrderSkip, kOrderEnd
  std::vector<S3mInstrument> instruments;
  std::vector<S3mPattern> patterns;
};

// Places one event at a row and channel of pattern `pattern`, replacing the
// cell; the module gets empty patterns up to that number as needed.
void PlaceEvent(S3mModule& module, int pattern, int row, int channel, const S3mEvent& event);

// The module as S3M bytes. Throws std::invalid_argument naming the field when
// a value does not fit the layout (a sample over 65,535 bytes, a loop outside
// the sample, a volume over 64, a command over 26, a semitone over 11, a
// module too large for 16-bit parapointers).
std::vector<uint8_t> WriteS3m(const S3mModule& module);

}  // namespace content
