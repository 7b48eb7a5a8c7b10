#include "music/mixer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "music/engine.h"
#include "music/loader.h"
#include "music/voices.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "sound/sound_blaster.h"

uint8_t OutputTable[kOutputTableSize];
uint16_t OutputCentre = 0;
uint16_t SamplesPerTick = 0;
uint16_t SamplesPerRow = 0;
uint32_t LongestRow = 0;
uint16_t MixBufferSegment[2] = {0, 0};

namespace {

constexpr uint32_t kMaxRowSamples = 32767;
constexpr uint32_t kDmaPageBytes = 0x10000;
constexpr uint8_t kSetSpeed = 1;
constexpr uint8_t kSetTempo = 20;
constexpr uint32_t kGatherPiece = 256;

// The accumulators share the buffer's bytes with the output bytes written
// over them, so they are accessed through a type that may alias them.
using Accumulator = int16_t __attribute__((may_alias));

// Largest speed (A with parameter 1..31) and smallest tempo (T with
// parameter 33 or more) in every complete entry of the first 64 rows of every
// loaded pattern, starting from the initial ones.
void ScanSpeedAndTempo(uint8_t& largest_speed, uint8_t& smallest_tempo) {
  largest_speed = InitialSpeed;
  smallest_tempo = InitialTempo;
  for (uint16_t pattern = 0; pattern < PatternsLoaded; ++pattern) {
    const uint8_t* data = PatternData(pattern);
    const uint32_t length = PatternBytes[pattern];
    uint32_t at = 0;
    for (int row = 0; row < s3m::kRowsPerPattern && at < length;) {
      const uint8_t header = data[at];
      if (header == 0) {
        ++at;
        ++row;
        continue;
      }
      const uint32_t size = 1 + ((header & 0x20) ? 2 : 0) + ((header & 0x40) ? 1 : 0) + ((header & 0x80) ? 2 : 0);
      if (at + size > length) break;
      if (header & 0x80) {
        const uint8_t command = data[at + size - 2], info = data[at + size - 1];
        if (command == kSetSpeed && info <= 31) largest_speed = std::max(largest_speed, info);
        if (command == kSetTempo && info >= 33) smallest_tempo = std::min(smallest_tempo, info);
      }
      at += size;
    }
  }
}

// A buffer whose first `dma_bytes` bytes lie within one 64 KB page, since the
// DMA controller cannot carry into the page register. A block that would
// cross stays allocated and unused, so the next one lies beyond it.
uint16_t AllocateMixBuffer(uint32_t paragraphs, uint32_t dma_bytes) {
  for (;;) {
    const uint16_t segment = AllocateModuleBlock(paragraphs);
    const uint32_t address = static_cast<uint32_t>(segment) * 16;
    if ((address % kDmaPageBytes) + dma_bytes <= kDmaPageBytes) return segment;
  }
}

// Renders up to `count` samples of one tick. Returns false when a sample
// that does not loop has ended (the channel's row ends there).
bool MixTick(ChannelState& channel, Accumulator* out, uint32_t count) {
  const uint8_t* header = InstrumentHeader(channel.instrument);
  const uint8_t* sample = Pc().At(ReadU16(header + s3m::kSampleParapointer), 0);
  const bool looped = header[s3m::kFlags] == s3m::kLoopedFlags;
  const uint32_t end = ReadU32(header + (looped ? s3m::kLoopEnd : s3m::kLength));
  const uint32_t loop_begin = ReadU32(header + s3m::kLoopBegin);
  const int32_t volume = channel.volume;
  const uint32_t step = channel.step;
  uint32_t position = channel.position;
  uint32_t n = 0;
  while (n < count) {
    if (position >= end) {
      if (!looped) {
        channel.position = position;
        return false;
      }
      position = loop_begin;
    }
    // Every sample of this run lies before the end, so no test is needed
    // inside it; the index then also stays below 65,535 (the mask of the
    // 16-bit index changes nothing).
    uint32_t run = count - n;
    if (step != 0) run = std::min(run, (end - position - 1) / step + 1);
    // The run's sample bytes are gathered first, a piece at a time, so that
    // their sums run many samples to an instruction.
    while (run > 0) {
      const uint32_t piece = std::min<uint32_t>(run, kGatherPiece);
      uint8_t bytes[kGatherPiece];
#pragma GCC unroll 4
      for (uint32_t i = 0; i < piece; ++i) {
        bytes[i] = sample[position >> 10];
        position += step;
      }
      Accumulator* to = out + n;
      for (uint32_t i = 0; i < piece; ++i)
        to[i] = static_cast<int16_t>(to[i] + fx::Sar(static_cast<int16_t>((bytes[i] - 128) * volume), 6));
      n += piece;
      run -= piece;
    }
  }
  channel.position = position;
  return true;
}

// The channel stops sounding until an instrument comes back.
void Silence(ChannelState& channel) {
  channel.step = 0;
  channel.instrument = 0;
}

void SetStep(ChannelState& channel) { channel.step = NoteStep(channel.pitch_constant, channel.period, channel.octave); }

// Notes restart the sample at the channel's current volume; an instrument
// byte takes instrument, pitch constant and default volume. The volume is
// read as the row is mixed, so nothing is updated at the entry's end.
bool ApplyNoteToChannel(ChannelState& channel, uint8_t note, uint8_t instrument) {
  if (instrument != 0) {
    if (!IsSampleInstrument(instrument)) {
      Silence(channel);
      return false;
    }
    channel.instrument = instrument;
    channel.pitch_constant = InstrumentPitch(instrument);
    channel.volume = DefaultVolume(instrument);
  }
  if (note == kNoteOff) {
    Silence(channel);
  } else if (IsPlayableNote(note)) {
    channel.position = 0;
    StartNote(channel, note);
    SetStep(channel);
  }
  return false;
}

// One channel's row: tick 0 plays as the row left it; each later tick first
// runs the channel's tick action. A note cut or a sample that ends stops the
// channel's row.
void MixChannelRow(int number, Accumulator* accumulators) {
  ChannelState& channel = Channels[number];
  Accumulator* out = accumulators;
  for (int tick = 0; tick < Speed; ++tick) {
    if (tick >= 1) {
      RunTickAction(number, tick);
      if (channel.instrument == 0) return;
    }
    if (!MixTick(channel, out, SamplesPerTick)) return;
    out += SamplesPerTick;
  }
}

}  // namespace

// The mixer reads each channel's step, position and volume as it mixes a
// row: voices need no selecting or updating, and the row timing follows
// Speed and Tempo.
const Voices MixerVoices = {
    .prepare = PrepareMixer,
    .begin_entry = [](uint8_t) {},
    .note = ApplyNoteToChannel,
    .update = [](const ChannelState&) {},
    .pitch = SetStep,
    .volume = [](const ChannelState&) {},
    .offset = [](ChannelState& channel, uint8_t offset) { channel.position = static_cast<uint32_t>(offset) << 18; },
    .key_off = Silence,
    .speed = [](uint8_t) { UpdateRowTiming(); },
    .tempo = [](uint8_t) { UpdateRowTiming(); },
    .pattern_delay = [](uint8_t) {},
};

void BuildOutputTable(uint8_t master_volume) {
  const int32_t m = master_volume & 0x7F;
  const int32_t r = fx::Div(32768, m);
  const int32_t a = fx::Div(2048 - r, 2);
  std::memset(OutputTable, 0, static_cast<size_t>(a + 1024));
  for (int32_t k = 1; k < r; ++k) OutputTable[a + 1023 + k] = static_cast<uint8_t>(fx::Div(k * 256, r));
  std::memset(OutputTable + a + 1023 + r, 255, static_cast<size_t>(kOutputTableSize - (a + 1023 + r)));
  OutputCentre = static_cast<uint16_t>(1024 + a + fx::Div(r, 2));
}

void UpdateRowTiming() {
  SamplesPerTick = fx::U16(fx::Div(static_cast<int32_t>(60 * MixRate), 24 * Tempo));
  SamplesPerRow = fx::U16(Speed * SamplesPerTick);
}

void PrepareMixer() {
  uint8_t largest_speed = 0, smallest_tempo = 0;
  ScanSpeedAndTempo(largest_speed, smallest_tempo);
  const uint32_t ticks_per_row_unit = fx::U16(fx::Div(24 * smallest_tempo, largest_speed));
  LongestRow = 60 * MixRate / ticks_per_row_unit;
  if (LongestRow > kMaxRowSamples)
    RejectModule("its longest row has " + std::to_string(LongestRow) + " samples, more than 32767");

  const uint32_t paragraphs = LongestRow / 8 + 2;
  for (int buffer = 0; buffer < 2; ++buffer) MixBufferSegment[buffer] = AllocateMixBuffer(paragraphs, LongestRow);

  // Every channel is already silent with no tick action (ResetPlayback).
  UpdateRowTiming();
  BuildOutputTable(MasterVolume);

  SoundBlasterMixer.mix_next_row = MixNextRow;
  for (int buffer = 0; buffer < 2; ++buffer)
    SoundBlasterMixer.buffer_address[buffer] = static_cast<uint32_t>(MixBufferSegment[buffer]) * 16;
  SoundBlasterMixer.samples_per_row = SamplesPerRow;
  CurrentMixBuffer = 0;
}

void MixNextRow() {
  ProcessRow();
  const uint32_t samples = SamplesPerRow;
  uint8_t* buffer = Pc().Linear(SoundBlasterMixer.buffer_address[CurrentMixBuffer]);
  auto* accumulators = reinterpret_cast<Accumulator*>(buffer);
  std::memset(buffer, 0, 4 * (samples / 2 + 1));

  for (int channel = 0; channel < ChannelCount; ++channel) {
    if (Channels[channel].instrument != 0) MixChannelRow(channel, accumulators);
  }
  ClearTickActions();

  // In place: byte i lies in accumulator i / 2, which has been read already.
#pragma GCC unroll 4
  for (uint32_t i = 0; i < samples; ++i) {
    const int32_t index = std::clamp<int32_t>(OutputCentre + accumulators[i], 0, kOutputTableSize - 1);
    buffer[i] = OutputTable[index];
  }
  SoundBlasterMixer.samples_per_row = static_cast<uint16_t>(samples);
}
