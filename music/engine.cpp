#include "music/engine.h"

#include <algorithm>
#include <vector>

#include "music/loader.h"
#include "music/voices.h"
#include "runtime/platform.h"
#include "runtime/timeline.h"

ChannelState Channels[kMaxChannels];
uint16_t OrderCounter = 0;
bool PatternActive = false;
uint8_t Speed = 6;
uint8_t Tempo = 125;
uint16_t CurrentPattern = 0;
uint16_t PatternReadPosition = 0;
uint8_t RowsLeft = 0;
uint32_t RowsProcessed = 0;
uint32_t PatternsStarted = 0;
uint32_t LatestComeRound = 0;
std::vector<uint32_t> EntryStarts;

const int16_t PeriodTable[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};

namespace {

// The show's waits for the music last under 2 s of machine time; a song held
// back by half a minute still arrives well within this bound.
constexpr pc::Nanos kLongestOrderWait = 60 * pc::kNanosPerSecond;

// Command numbers (1..26 for A..Z).
enum Command : uint8_t {
  kSetSpeed = 1,       // A
  kPositionJump = 2,   // B
  kPatternBreak = 3,   // C
  kVolumeSlide = 4,    // D
  kPortamentoDown = 5, // E
  kPortamentoUp = 6,   // F
  kVolumeSlideK = 11,  // K
  kVolumeSlideL = 12,  // L
  kSampleOffset = 15,  // O
  kSpecial = 19,       // S
  kSetTempo = 20,      // T
  kLastCommand = 26,   // Z
};

constexpr uint8_t kNoNote = 0xFF;
constexpr uint8_t kMaxVolume = 64;
constexpr int16_t kPeriodTop = 1712;    // C of an octave
constexpr int16_t kPeriodBottom = 907;  // B of an octave
constexpr int16_t kOctaveStep = 806;    // what crossing an octave edge moves the period by
constexpr uint8_t kTopOctave = 7;
constexpr uint8_t kNoteCutCommand = 0xC;
constexpr uint8_t kPatternDelayCommand = 0xE;

// Entry header bits.
constexpr uint8_t kChannelBits = 0x1F;
constexpr uint8_t kHasNote = 0x20;
constexpr uint8_t kHasVolume = 0x40;
constexpr uint8_t kHasCommand = 0x80;

struct Entry {
  uint8_t channel;
  bool has_note;
  uint8_t note, instrument;
  bool has_volume;
  uint8_t volume;
  bool has_command;
  uint8_t command, info;
};

void SetOrderCounter(uint16_t value) {
  if (value == OrderCounter) return;
  OrderCounter = value;
  TimelineOrder(value);
}

void UpdatePitch(ChannelState& channel) { MusicVoices->pitch(channel); }

// Period slides keep the period within one octave's range by moving it 806
// when it crosses an edge, at most twice; past the lowest or highest octave
// the note holds there and the slide ends.
void SlidePeriodDown(ChannelState& channel, int16_t amount) {
  channel.period = static_cast<int16_t>(channel.period + amount);
  for (int crossing = 0; crossing < 2 && channel.period > kPeriodTop; ++crossing) {
    if (channel.octave == 0) {
      channel.period = kPeriodTop;
      channel.tick_action = TickAction::kNone;
      break;
    }
    --channel.octave;
    channel.period = static_cast<int16_t>(channel.period - kOctaveStep);
  }
  UpdatePitch(channel);
}

void SlidePeriodUp(ChannelState& channel, int16_t amount) {
  channel.period = static_cast<int16_t>(channel.period - amount);
  for (int crossing = 0; crossing < 2 && channel.period < kPeriodBottom; ++crossing) {
    if (channel.octave + 1 > kTopOctave) {
      channel.octave = kTopOctave;
      channel.period = kPeriodBottom;
      channel.tick_action = TickAction::kNone;
      break;
    }
    ++channel.octave;
    channel.period = static_cast<int16_t>(channel.period + kOctaveStep);
  }
  UpdatePitch(channel);
}

// The shared effect memory of D, K, L, E, F and S: a parameter of 0 repeats
// the remembered one; any other is remembered.
uint8_t WithMemory(ChannelState& channel, uint8_t parameter) {
  if (parameter != 0) channel.effect_memory = parameter;
  return channel.effect_memory;
}

// D, K, L. Returns whether the volume changed at once (a fine slide).
bool VolumeSlide(ChannelState& channel, uint8_t parameter) {
  const uint8_t x = parameter >> 4, y = parameter & 0x0F;
  if (y == 0) {
    channel.tick_action = TickAction::kVolumeSlideUp;
  } else if (x == 0) {
    channel.tick_action = TickAction::kVolumeSlideDown;
  } else if (y == 0x0F) {
    channel.volume = static_cast<uint8_t>(std::min(channel.volume + x, static_cast<int>(kMaxVolume)));
    return true;
  } else {
    channel.volume = static_cast<uint8_t>(std::max(channel.volume - y, 0));
    return true;
  }
  return false;
}

// E and F: below E0h a slide of 4 × q per tick; Fxh fine (4 × x once),
// Exh extra fine (x once).
void Portamento(ChannelState& channel, uint8_t parameter, bool down) {
  if (parameter < 0xE0) {
    channel.tick_action = down ? TickAction::kPortamentoDown : TickAction::kPortamentoUp;
    return;
  }
  const int16_t amount = static_cast<int16_t>(parameter >= 0xF0 ? 4 * (parameter & 0x0F) : (parameter & 0x0F));
  if (down) {
    SlidePeriodDown(channel, amount);
  } else {
    SlidePeriodUp(channel, amount);
  }
}

void SetSpeed(uint8_t speed) {
  Speed = speed;
  MusicVoices->speed(speed);
}

void SetTempo(uint8_t tempo) {
  Tempo = tempo;
  MusicVoices->tempo(tempo);
}

void Special(ChannelState& channel, uint8_t parameter) {
  const uint8_t x = parameter >> 4, y = parameter & 0x0F;
  if (x == kNoteCutCommand) {
    if (y != 0 && y < Speed) channel.tick_action = TickAction::kNoteCut;
  } else if (x == kPatternDelayCommand) {
    MusicVoices->pattern_delay(y);
  }
}

// Applies the entry's command. Returns whether the volume changed at once.
bool ApplyCommand(ChannelState& channel, uint8_t command, uint8_t info) {
  switch (command) {
    case kSetSpeed:
      if (info >= 1 && info <= 31) SetSpeed(info);
      break;
    case kPositionJump:
      PatternActive = false;
      SetOrderCounter(info);
      break;
    case kPatternBreak:
      PatternActive = false;
      break;
    case kVolumeSlide:
    case kVolumeSlideK:
    case kVolumeSlideL:
      return VolumeSlide(channel, WithMemory(channel, info));
    case kPortamentoDown:
      Portamento(channel, WithMemory(channel, info), true);
      break;
    case kPortamentoUp:
      Portamento(channel, WithMemory(channel, info), false);
      break;
    case kSampleOffset:
      MusicVoices->offset(channel, info);
      break;
    case kSpecial:
      Special(channel, WithMemory(channel, info));
      break;
    case kSetTempo:
      if (info >= 33) SetTempo(info);
      break;
    default:
      break;
  }
  return false;
}

void ApplyEntry(const Entry& entry) {
  ChannelState& channel = Channels[entry.channel];
  bool update = false;
  MusicVoices->begin_entry(entry.channel);
  if (entry.has_note) update = MusicVoices->note(channel, entry.note, entry.instrument);
  if (entry.has_volume) {
    channel.volume = std::min(entry.volume, kMaxVolume);
    update = true;
  }
  if (entry.has_command && entry.command <= kLastCommand) {
    if (ApplyCommand(channel, entry.command, entry.info)) update = true;
  }
  if (update) MusicVoices->update(channel);
}

void StartPattern() {
  for (;;) {
    const uint8_t entry = OrderEntry(OrderCounter);
    if (entry == s3m::kOrderEnd) {
      SetOrderCounter(0);
    } else if (entry == s3m::kOrderSkip || entry >= PatternsLoaded) {
      SetOrderCounter(static_cast<uint16_t>(OrderCounter + 1));
    } else {
      CurrentPattern = entry;
      ++PatternsStarted;
      if (OrderCounter < EntryStarts.size()) {
        LatestComeRound = std::max(LatestComeRound, EntryStarts[OrderCounter]);
        EntryStarts[OrderCounter] = PatternsStarted;
      }
      PatternReadPosition = 0;
      PatternActive = true;
      SetOrderCounter(static_cast<uint16_t>(OrderCounter + 1));
      RowsLeft = s3m::kRowsPerPattern;
      return;
    }
  }
}

// Decodes entries up to the row's 0 byte. Data that runs out ends the row
// (an entry cut short is dropped), and the pattern's later rows are empty.
void DecodeRow() {
  const uint8_t* data = PatternData(CurrentPattern);
  const uint16_t length = PatternBytes[CurrentPattern];
  uint32_t at = PatternReadPosition;
  while (at < length) {
    const uint8_t header = data[at];
    if (header == 0) {
      ++at;
      break;
    }
    const uint32_t size = 1 + ((header & kHasNote) ? 2 : 0) + ((header & kHasVolume) ? 1 : 0) +
                          ((header & kHasCommand) ? 2 : 0);
    if (at + size > length) {
      at = length;
      break;
    }
    const uint8_t* p = data + at + 1;
    Entry entry{};
    entry.channel = header & kChannelBits;
    if (header & kHasNote) {
      entry.has_note = true;
      entry.note = *p++;
      entry.instrument = *p++;
    }
    if (header & kHasVolume) {
      entry.has_volume = true;
      entry.volume = *p++;
    }
    if (header & kHasCommand) {
      entry.has_command = true;
      entry.command = *p++;
      entry.info = *p++;
    }
    at += size;
    if (entry.channel < ChannelCount) ApplyEntry(entry);
  }
  PatternReadPosition = static_cast<uint16_t>(at);
}

}  // namespace

bool IsPlayableNote(uint8_t note) { return note != kNoteOff && note != kNoNote && (note & 0x0F) < 12; }

uint8_t DefaultVolume(uint16_t instrument) {
  return std::min(InstrumentHeader(instrument)[s3m::kDefaultVolume], kMaxVolume);
}

uint32_t InstrumentPitch(uint16_t instrument) { return ReadU32(InstrumentHeader(instrument) + s3m::kC2Spd); }

void StartNote(ChannelState& channel, uint8_t note) {
  channel.period = PeriodTable[note & 0x0F];
  channel.octave = note >> 4;
}

uint32_t NoteStep(uint32_t pitch_constant, int16_t period, uint8_t octave) {
  const uint32_t effective = static_cast<uint32_t>(static_cast<uint16_t>(period)) >> octave;
  return effective == 0 ? 0 : pitch_constant / effective;
}

void ResetPlayback() {
  for (ChannelState& channel : Channels) {
    channel = ChannelState{};
    channel.voice_control = kVoiceStopBits;
  }
  OrderCounter = 0;
  PatternActive = false;
  Speed = InitialSpeed;
  Tempo = InitialTempo;
  CurrentPattern = 0;
  PatternReadPosition = 0;
  RowsLeft = 0;
  RowsProcessed = 0;
  PatternsStarted = 0;
  LatestComeRound = 0;
  EntryStarts.assign(OrdNum, 0);
}

void ProcessRow() {
  if (!PatternActive) StartPattern();
  if (--RowsLeft == 0) PatternActive = false;
  ++RowsProcessed;
  DecodeRow();
}

void RunTickAction(int channel_number, int tick) {
  ChannelState& channel = Channels[channel_number];
  const uint8_t memory = channel.effect_memory;
  switch (channel.tick_action) {
    case TickAction::kNone:
      return;
    case TickAction::kVolumeSlideUp:
      channel.volume = static_cast<uint8_t>(std::min(channel.volume + (memory >> 4), static_cast<int>(kMaxVolume)));
      MusicVoices->volume(channel);
      return;
    case TickAction::kVolumeSlideDown:
      channel.volume = static_cast<uint8_t>(std::max(channel.volume - (memory & 0x0F), 0));
      MusicVoices->volume(channel);
      return;
    case TickAction::kPortamentoDown:
      SlidePeriodDown(channel, static_cast<int16_t>(4 * memory));
      return;
    case TickAction::kPortamentoUp:
      SlidePeriodUp(channel, static_cast<int16_t>(4 * memory));
      return;
    case TickAction::kNoteCut:
      if (tick != (memory & 0x0F)) return;
      MusicVoices->key_off(channel);
      channel.tick_action = TickAction::kNone;
      return;
  }
}

void ClearTickActions() {
  for (ChannelState& channel : Channels) channel.tick_action = TickAction::kNone;
}

bool WaitForOrder(uint16_t order) {
  const pc::Nanos start = Pc().Now();
  const uint32_t patterns = PatternsStarted;
  while (OrderCounter < order) {
    // From a given entry the song always takes the same way through the order
    // list, so an entry that begins again during the wait means the song
    // goes round below `order` for ever.
    if (LatestComeRound > patterns || Pc().Now() - start > kLongestOrderWait) return false;
    Halt();
  }
  return true;
}
