// The pattern playback engine: walks the order list, decodes one packed row at
// a time, applies notes, instruments, volumes and commands to the channels,
// and keeps each channel's per-tick action for the ticks between rows. It is
// shared by the two back-ends: the software mixer (Sound Blaster), which calls
// ProcessRow once per row and the tick actions between the ticks it renders,
// and the hardware-voice player (UltraSound), which calls one or the other on
// every timer tick. What a row or tick asks of a voice goes through the
// loaded module's back-end (music/voices.h).
#pragma once

#include <cstdint>
#include <vector>

// What a channel does on ticks 1 .. speed − 1 of the row that set it.
enum class TickAction : uint8_t {
  kNone,
  kVolumeSlideUp,    // volume += x of the effect memory, up to 64
  kVolumeSlideDown,  // volume −= y of the effect memory, down to 0
  kPortamentoDown,   // period += 4 × effect memory
  kPortamentoUp,     // period −= 4 × effect memory
  kNoteCut,          // silences the channel on tick y of the effect memory
};

struct ChannelState {
  uint16_t instrument;      // 1-based instrument number; 0 = none (the channel is silent)
  uint32_t pitch_constant;  // PitchConstant of the current instrument
  uint8_t volume;           // 0..64
  uint8_t effect_memory;    // last non-zero parameter of D, K, L, E, F or S on this channel
  TickAction tick_action;
  int16_t period;           // stored period: 907..1712 once set
  uint8_t octave;           // 0..7 after any portamento; a note stores 0..15
  // Sound Blaster back-end (22.10 fixed point).
  uint32_t position;        // sample index in the upper 22 bits
  uint32_t step;            // added per output sample
  // UltraSound back-end.
  uint8_t voice_control;    // bits 0-1 both set: stopped; bit 3: loop
};

inline constexpr uint8_t kVoiceStopBits = 0x03;  // voice-control bits 0-1: the voice is stopped
inline constexpr uint8_t kNoteOff = 0xFE;        // the note byte of a note off

inline constexpr int kMaxChannels = 16;
extern ChannelState Channels[kMaxChannels];

// The song position: the next order-list entry to read (while entry k plays
// it is k + 1), and whether a pattern is running. Scenes read OrderCounter
// and force a jump by clearing PatternActive and writing OrderCounter, both
// with interrupts disabled.
extern uint16_t OrderCounter;
extern bool PatternActive;

extern uint8_t Speed;          // ticks per row, 1..31
extern uint8_t Tempo;          // 33..255; a tick lasts 2.5 / tempo seconds
extern uint16_t CurrentPattern;
extern uint16_t PatternReadPosition;  // next row's first byte in the current pattern's data
extern uint8_t RowsLeft;              // rows still to be read from the current pattern
extern uint32_t RowsProcessed;        // rows read since the module was loaded
extern uint32_t PatternsStarted;      // patterns begun since the module was loaded
// The largest PatternsStarted at which an order-list entry had begun a
// pattern before it began one again: the song came round after that count.
extern uint32_t LatestComeRound;
// For each order-list entry, PatternsStarted when it last began a pattern
// (0: never).
extern std::vector<uint32_t> EntryStarts;

// Periods of the lowest octave, C to B.
extern const int16_t PeriodTable[12];

// Nothing played yet: entry 0 next, every channel silent and stopped, the
// initial speed and tempo current.
void ResetPlayback();

// Reads the next row: starts a new pattern when none is active, then applies
// every entry of the row.
void ProcessRow();

// Runs channel `channel`'s tick action for tick `tick` (1 .. row length − 1).
void RunTickAction(int channel, int tick);

// Every channel's tick action becomes none (at the end of a row).
void ClearTickActions();

// A note byte that starts a note: octave in the high nibble, semitone 0..11.
bool IsPlayableNote(uint8_t note);

// An instrument's default volume (at most 64) and its pitch constant.
uint8_t DefaultVolume(uint16_t instrument);
uint32_t InstrumentPitch(uint16_t instrument);

// The period and octave of a playable note byte.
void StartNote(ChannelState& channel, uint8_t note);

// The step for a stored period and octave: pitch constant / (period >> octave),
// 0 when the effective period is 0.
uint32_t NoteStep(uint32_t pitch_constant, int16_t period, uint8_t octave);

// Waits (halting between interrupts) until OrderCounter reaches `order`, as
// the scenes' waits for the music do. Returns false when it gave up instead:
// the song went round without reaching it (a damaged order list that ends,
// loops or jumps back below it), or the wait outlasted any the show's own
// music makes by far.
bool WaitForOrder(uint16_t order);
