/*
 * Plays the song on the UltraSound's own voices, one per pattern channel. The card's timer
 * interrupt drives PlayTick, which either runs the tick actions or has ProcessRow read the next
 * row; both call back through UltraSoundVoices into the functions below. Voice registers act on
 * the selected voice, so begin_entry or PlayTick must select one before they are written.
 * TickCountdown and RowTick keep the place within the row.
 */
#include "music/gus_player.h"

#include <algorithm>

#include "music/loader.h"
#include "music/voices.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "sound/irq.h"
#include "sound/ultrasound.h"

// Indexed by volume 0..64. RampVolume compares only high bytes, so 34 (F100h) and 35 (F180h) are
// the same to it and no ramp runs between them.
const uint16_t VolumeCurve[65] = {
    0x0E00, 0xB000, 0xB800, 0xBC00, 0xBE00, 0xC000, 0xC400, 0xC800, 0xCC00, 0xD000,  // 0..9
    0xD200, 0xD400, 0xD600, 0xD800, 0xDA00, 0xDC00, 0xDE00, 0xE000,                  // 10..17
    0xE100, 0xE200, 0xE300, 0xE400, 0xE500, 0xE600, 0xE700, 0xE800,                  // 18..25
    0xE900, 0xEA00, 0xEB00, 0xEC00, 0xED00, 0xEE00, 0xEF00,                          // 26..32
    0xF080,                                                                          // 33
    0xF100, 0xF180, 0xF200, 0xF280, 0xF300, 0xF380, 0xF400, 0xF480, 0xF500, 0xF580,  // 34..43
    0xF600, 0xF680, 0xF700, 0xF780, 0xF800, 0xF880, 0xF900, 0xF980, 0xFA00, 0xFA80,  // 44..53
    0xFB00, 0xFB80, 0xFC00, 0xFC80, 0xFD00, 0xFD80, 0xFE00, 0xFE80, 0xFF00, 0xFF80,  // 54..63
    0xFFF0,                                                                          // 64
};

// PlayTick decrements before it tests, so 1 makes the next tick read a row; 0 would wrap to 65535.
uint16_t TickCountdown = 1;
uint16_t RowTick = 0;

namespace {

// Card registers.
constexpr uint8_t kVoiceControl = 0x00;
constexpr uint8_t kFrequency = 0x01;
constexpr uint8_t kLoopStartHigh = 0x02;
constexpr uint8_t kLoopStartLow = 0x03;
constexpr uint8_t kEndHigh = 0x04;
constexpr uint8_t kEndLow = 0x05;
constexpr uint8_t kRampRate = 0x06;
constexpr uint8_t kRampStart = 0x07;
constexpr uint8_t kRampEnd = 0x08;
constexpr uint8_t kReadVolume = 0x89;
constexpr uint8_t kCurrentHigh = 0x0A;
constexpr uint8_t kCurrentLow = 0x0B;
constexpr uint8_t kRampControl = 0x0D;
constexpr uint8_t kTimerControl = 0x45;
constexpr uint8_t kTimer2Count = 0x47;
constexpr uint8_t kReadVoiceInterrupt = 0x8F;

constexpr uint8_t kStop = 3;               // voice or ramp stopped
constexpr uint8_t kLoopBit = 0x08;
constexpr uint8_t kRampDown = 0x40;
constexpr uint8_t kFastestRamp = 0x3F;
constexpr uint8_t kTimer2Interrupt = 0x08;  // enable bit in 45h, status bit at base + 6

constexpr uint16_t kStatusPort = 0x6;
constexpr uint16_t kTimerControlPort = 0x8;
constexpr uint16_t kTimerDataPort = 0x9;

void WriteAddress(uint8_t high, uint8_t low, uint32_t address_x512) {
  GusWriteWord(high, static_cast<uint16_t>(address_x512 >> 16));
  GusWriteWord(low, static_cast<uint16_t>(address_x512));
}

// Stop or ramp-control commands are written twice around a short delay.
void WriteTwice(uint8_t reg, uint8_t value) {
  GusWriteByte(reg, value);
  GusDelay();
  GusWriteByte(reg, value);
}

uint32_t HeaderField(uint16_t instrument, uint32_t field) { return ReadU32(InstrumentHeader(instrument) + field); }

// Every note (and note off) first ramps the voice toward silence and stops
// it; notes reset the volume to the instrument's default. Returns whether the
// voice is to be updated at the end of the entry.
bool ApplyNoteToVoice(ChannelState& channel, uint8_t note, uint8_t instrument) {
  const bool bad_instrument = instrument != 0 && !IsSampleInstrument(instrument);
  const bool starts_note = note == kNoteOff || IsPlayableNote(note);
  if (bad_instrument || (starts_note && instrument == 0 && channel.instrument == 0)) {
    // Nothing playable: the voice is silenced as by a note off.
    SilenceAndStopVoice();
    // A volume in the same entry still leads to UpdateVoice, which writes this byte; the stop bits
    // keep the voice stopped then.
    channel.voice_control |= kVoiceStopBits;
    return false;
  }
  // An instrument without a note changes only the instrument and volume; the voice plays on from
  // where it is.
  if (!starts_note) {
    if (instrument == 0) return false;
    channel.instrument = instrument;
    channel.volume = DefaultVolume(instrument);
    return true;
  }
  SilenceAndStopVoice();
  if (instrument != 0) {
    channel.instrument = instrument;
    SetVoiceSample(channel, instrument);
  } else {
    // Only the current address goes back to the start; the loop and end registers and the loop bit
    // stay as they were.
    SetVoiceStart(channel.instrument);
  }
  channel.pitch_constant = InstrumentPitch(channel.instrument);
  channel.volume = DefaultVolume(channel.instrument);
  if (note == kNoteOff) {
    channel.voice_control |= kVoiceStopBits;
    return false;
  }
  StartNote(channel, note);
  SetVoiceFrequency(channel);
  // Changes just the stored byte. UpdateVoice writes it after the entry's command, so a sample
  // offset moves the start before the voice runs.
  channel.voice_control &= static_cast<uint8_t>(~kVoiceStopBits);
  return true;
}

}  // namespace

// Pattern channel c plays on voice c, selected for each entry; the volume
// moves by ramps, the tick clock is timer 2.
const Voices UltraSoundVoices = {
    // The tick clock reads a row at its first tick.
    .prepare =
        [] {
          TickCountdown = 1;
          RowTick = 0;
        },
    .begin_entry = [](uint8_t channel) { GusSelectVoice(channel); },
    .note = ApplyNoteToVoice,
    .update = UpdateVoice,
    .pitch = [](ChannelState& channel) { SetVoiceFrequency(channel); },
    .volume = [](const ChannelState& channel) { RampVolume(VolumeCurve[channel.volume]); },
    .offset =
        [](ChannelState& channel, uint8_t offset) {
          if (channel.instrument != 0) SetVoiceOffset(channel.instrument, offset);
        },
    .key_off = [](ChannelState&) { RampVolume(kSilentVolume); },
    .speed = [](uint8_t speed) { TickCountdown = speed; },
    .tempo = SetTimerTempo,
    .pattern_delay =
        [](uint8_t rows) {
          // Replaces the countdown PlayTick has just loaded: at speed 6, a parameter of 3 makes
          // the row last 18 ticks. 0 leaves it alone.
          if (rows >= 1) TickCountdown = static_cast<uint16_t>(Speed * rows);
        },
};

// Tempo 125 gives 4080 − 1000 = 3080, then 3080 >> 4 = 192; a faster tempo gives a larger value.
// Tempos of 30 and below would make the difference negative.
uint8_t TimerValue(uint8_t tempo) {
  return static_cast<uint8_t>(fx::Sar(4080 - fx::Div(125000, tempo), 4));
}

void StartUltraSound() {
  if (!UltraSoundPresent) return;
  TickCountdown = 1;
  InstallIrqHandler(UltraSoundIrq, UltraSoundInterrupt);
  UltraSoundHandlerInstalled = true;
  // The handler writes card registers too, so it must not run in the middle of this setup.
  Cli();
  GusWriteByte(kTimer2Count, TimerValue(InitialTempo));
  GusWriteByte(kTimerControl, kTimer2Interrupt);
  Out(static_cast<uint16_t>(UltraSoundBase + kTimerControlPort), 4);
  Out(static_cast<uint16_t>(UltraSoundBase + kTimerDataPort), 2);
  Sti();
}

void UltraSoundInterrupt() {
  if (In(static_cast<uint16_t>(UltraSoundBase + kStatusPort)) & kTimer2Interrupt) {
    // Clearing the enable bit and setting it again acknowledges the timer interrupt, so that the
    // next can come.
    GusWriteByte(kTimerControl, 0);
    GusWriteByte(kTimerControl, kTimer2Interrupt);
    PlayTick();
  }
  GusReadByte(kReadVoiceInterrupt);
  // End of interrupt, to the second interrupt controller and then the first.
  Out(0xA0, 0x20);
  Out(0x20, 0x20);
}

void PlayTick() {
  // At speed 6 the row's tick leaves 6; the next five ticks count 5 to 1 with RowTick 1 to 5, and
  // the sixth reaches 0 and reads a row.
  --TickCountdown;
  if (TickCountdown != 0) {
    ++RowTick;
    for (int voice = 0; voice < ChannelCount; ++voice) {
      GusSelectVoice(static_cast<uint8_t>(voice));
      RunTickAction(voice, RowTick);
      if (TickCountdown == 1) Channels[voice].tick_action = TickAction::kNone;
    }
    return;
  }
  // Needed for speed 1, where no tick comes between rows to clear the actions.
  ClearTickActions();
  // Loaded before ProcessRow, because a speed or pattern delay command in the row overwrites it.
  TickCountdown = Speed;
  RowTick = 0;
  ProcessRow();
}

void RampVolume(uint16_t target) {
  // A ramp still running would move the volume while it is being read.
  WriteTwice(kRampControl, kStop);
  const uint8_t current = static_cast<uint8_t>(GusReadWord(kReadVolume) >> 8);
  const uint8_t wanted = static_cast<uint8_t>(target >> 8);
  if (current == wanted) return;
  // The start register takes the lower bound whichever way the ramp goes; the control byte written
  // last gives the direction and sets it off.
  GusWriteByte(kRampStart, std::min(current, wanted));
  GusWriteByte(kRampEnd, std::max(current, wanted));
  GusWriteByte(kRampRate, kFastestRamp);
  WriteTwice(kRampControl, current < wanted ? 0x00 : kRampDown);
}

void SilenceAndStopVoice() {
  RampVolume(kSilentVolume);
  WriteTwice(kVoiceControl, kStop);
}

void SetVoiceSample(ChannelState& channel, uint16_t instrument) {
  WriteAddress(kCurrentHigh, kCurrentLow, HeaderField(instrument, s3m::kCardStart));
  if (InstrumentHeader(instrument)[s3m::kFlags] == s3m::kLoopedFlags) {
    WriteAddress(kLoopStartHigh, kLoopStartLow, HeaderField(instrument, s3m::kLoopBegin));
    WriteAddress(kEndHigh, kEndLow, HeaderField(instrument, s3m::kLoopEnd));
    channel.voice_control |= kLoopBit;
  } else {
    // Written as an address, so the length field must by now hold the sample's end on the card, in
    // the same form as the start.
    WriteAddress(kEndHigh, kEndLow, HeaderField(instrument, s3m::kLength));
    channel.voice_control &= static_cast<uint8_t>(~kLoopBit);
  }
}

void SetVoiceStart(uint16_t instrument) {
  WriteAddress(kCurrentHigh, kCurrentLow, HeaderField(instrument, s3m::kCardStart));
}

void SetVoiceOffset(uint16_t instrument, uint8_t offset) {
  // Each unit is 256 × 512, so it moves the start by 256 in the scaled address.
  WriteAddress(kCurrentHigh, kCurrentLow, HeaderField(instrument, s3m::kCardStart) + offset * 131072u);
}

void SetVoiceFrequency(const ChannelState& channel) {
  // High octaves can shift the period to nothing (907 >> 10 is 0); NoteStep then gives 0 instead
  // of dividing.
  GusWriteWord(kFrequency, static_cast<uint16_t>(NoteStep(channel.pitch_constant, channel.period, channel.octave)));
}

void UpdateVoice(const ChannelState& channel) {
  GusWriteByte(kVoiceControl, channel.voice_control);
  RampVolume(VolumeCurve[channel.volume]);
}

void SetTimerTempo(uint8_t tempo) {
  GusWriteByte(kTimerControl, 0);
  GusWriteByte(kTimer2Count, TimerValue(tempo));
  GusWriteByte(kTimerControl, kTimer2Interrupt);
}
