// The software mixer: OutputTable, row timing and buffers, and the bytes of
// mixed rows.
#include "tests/music/music_fixture.h"

#include "sound/sound_blaster.h"

namespace {

class MixerTest : public MusicTest {
 protected:
  // Mixes the next row; its output bytes.
  std::vector<uint8_t> MixRow() {
    // MixNextRow leaves CurrentMixBuffer naming the buffer it just filled, so the index must be
    // read after the call. The bytes are copied out because later rows reuse the two buffers.
    MixNextRow();
    const uint8_t* bytes = machine().Linear(SoundBlasterMixer.buffer_address[CurrentMixBuffer]);
    return std::vector<uint8_t>(bytes, bytes + SoundBlasterMixer.samples_per_row);
  }

  // The byte an accumulator value gives.
  static uint8_t Out(int accumulator) { return OutputTable[OutputCentre + accumulator]; }

  // Size in paragraphs of the DOS block at `segment` (from its control block).
  uint16_t BlockParagraphs(uint16_t segment) {
    // A DOS memory control block fills the paragraph just before its block; the size is the
    // little-endian word at offset 3.
    const uint8_t* control = machine().At(static_cast<uint16_t>(segment - 1), 0);
    return static_cast<uint16_t>(control[3] | control[4] << 8);
  }
};

// C++ division rounds towards zero, so a quotient that is negative and inexact needs one less:
// FloorDiv(-1, 2) is 0 - 1 = -1.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

TEST_F(MixerTest, OutputTableIsAClippedRampAroundTheCentre) {
  // 0x80 | 48 must give the same table as 48, because the top bit of the master volume takes no
  // part in the level.
  for (uint8_t master : {17, 48, 0x80 | 48, 100, 127}) {
    SCOPED_TRACE(int(master));
    BuildOutputTable(master);
    // r is how many accumulator steps the ramp takes to rise from 0 to 255, so a louder master
    // gives a shorter, steeper one. For 48, r = 32768 / 48 = 682 and c = 1024 + 683 + 341 = 2048;
    // for 17, r = 1927 and c = 2047.
    const int m = master & 0x7F, r = 32768 / m, c = 1024 + (2048 - r) / 2 + r / 2;
    EXPECT_EQ(OutputCentre, c);
    // The bounds make c + s run from index 0 to the last entry, so both flat ends are checked
    // along with the ramp.
    for (int s = -c; s <= kOutputTableSize - 1 - c; ++s) {
      const int expected = std::min(255, std::max(0, FloorDiv((s + 1 + r / 2) * 256, r)));
      ASSERT_EQ(OutputTable[c + s], expected) << "accumulator " << s;
    }
  }
  BuildOutputTable(48);
  EXPECT_EQ(OutputCentre, 2048);
  EXPECT_EQ(Out(0), 128);
  EXPECT_EQ(Out(127), 176);  // ⌊469 × 256 / 682⌋
  // 381 is three channels at 127 each. Unclipped it would give 723 × 256 / 682 = 271.
  EXPECT_EQ(Out(381), 255);
}

TEST_F(MixerTest, RowTimingAndBuffersAtTheFourRates) {
  struct Case {
    uint32_t rate;
    int per_tick, per_row, paragraphs;
  };
  // Tempo 125 gives 50 ticks a second, so a tick is rate / 50 rounded down and a row is six of
  // those: 16129 gives 322 and 1932.
  for (const Case& c : {Case{8000, 160, 960, 122}, Case{10000, 200, 1200, 152}, Case{16129, 322, 1932, 243},
                        Case{20000, 400, 2400, 302}}) {
    SCOPED_TRACE(c.rate);
    Boot();
    ASSERT_EQ(Load(SimpleModule(), kSoundBlaster, c.rate), std::nullopt);
    EXPECT_EQ(SamplesPerTick, c.per_tick);
    EXPECT_EQ(SamplesPerRow, c.per_row);
    // LongestRow is rounded once for the whole row, not per tick, so it can exceed SamplesPerRow:
    // 60 × 16129 / 500 = 1935 against 1932. Buffers are sized from it, and the expected paragraphs
    // are 2 × LongestRow / 16 + 2, here 241 + 2 = 243.
    EXPECT_EQ(LongestRow, 60 * c.rate / (24 * 125 / 6));
    for (int buffer = 0; buffer < 2; ++buffer) {
      EXPECT_EQ(BlockParagraphs(MixBufferSegment[buffer]), c.paragraphs);
      EXPECT_EQ(SoundBlasterMixer.buffer_address[buffer], MixBufferSegment[buffer] * 16u);
    }
    EXPECT_EQ(SoundBlasterMixer.mix_next_row, &MixNextRow);
    EXPECT_EQ(MixRow().size(), static_cast<size_t>(c.per_row));
  }
}

TEST_F(MixerTest, LongestRowComesFromTheFastestSpeedAndSlowestTempo) {
  S3mModule module = SimpleModule();
  content::PlaceEvent(module, 0, 10, 0, Cmd('A', 12));
  content::PlaceEvent(module, 0, 11, 0, Cmd('A', 40));  // ignored, above 31
  content::PlaceEvent(module, 0, 12, 0, Cmd('T', 60));
  content::PlaceEvent(module, 0, 13, 0, Cmd('T', 20));  // ignored, below 33
  ASSERT_EQ(Load(module, kSoundBlaster, 10000), std::nullopt);
  // The largest accepted speed and the lowest accepted tempo are combined although they stand on
  // different rows: 24 × 60 / 12 = 120, and 600000 / 120 = 5000 samples. Had A40 counted, the
  // divisor would be 36 and the row over three times as long.
  EXPECT_EQ(LongestRow, 60u * 10000 / (24 * 60 / 12));
}

TEST_F(MixerTest, BuffersNeverCrossA64KPage) {
  // Where the first buffer lands without help, then the same load with a
  // block in front that would put that buffer 10 paragraphs before a page.
  ASSERT_EQ(Load(SimpleModule(), kSoundBlaster, 20000), std::nullopt);
  const uint32_t plain = MixBufferSegment[0] * 16u;
  // The next 64K boundary above the buffer, even when the buffer already starts on one.
  const uint32_t page = (plain / 0x10000 + 1) * 0x10000;
  // The reboot brings memory back to its state before the first load, so the second load would
  // repeat the same addresses but for the block put in front.
  Boot();
  // The block also costs one paragraph for its control block, hence the - 1. Everything behind it
  // moves up by (page - 160 - plain) / 16 paragraphs, which puts the first buffer at page - 160,
  // too close for a 2400-byte row.
  ASSERT_TRUE(machine().Allocate(static_cast<uint16_t>((page - 160 - plain) / 16 - 1)));
  ASSERT_EQ(Load(SimpleModule(), kSoundBlaster, 20000), std::nullopt);
  for (int buffer = 0; buffer < 2; ++buffer) {
    const uint32_t address = SoundBlasterMixer.buffer_address[buffer];
    // First and last byte of the longest row must share a page, because the DMA address wraps
    // inside its 64K page and would fetch the tail of the row from the page's start.
    EXPECT_EQ(address / 0x10000, (address + LongestRow - 1) / 0x10000) << "buffer " << buffer;
  }
  EXPECT_GE(SoundBlasterMixer.buffer_address[0], page);
}

TEST_F(MixerTest, ChannelsSumAndClip) {
  struct Case {
    const char* name;
    int channels;         // each plays C-4 of the sample at volume 64
    uint8_t value;        // the sample's bytes
    uint8_t expected;
  };
  // Out(-128) is evaluated while the cases are being built, so the table has to exist before them.
  BuildOutputTable(48);
  const Case cases[] = {
      {"one channel at full level", 1, 255, 176}, {"one channel at the lowest level", 1, 0, Out(-128)},
      {"three channels clip", 3, 255, 255},       {"no channel plays", 0, 255, 128},
      {"silence in the sample", 2, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    // The module has three channels in each case; those without an event must add nothing to the
    // sum.
    S3mModule module = SimpleModule(3, c.value);
    for (int channel = 0; channel < c.channels; ++channel) content::PlaceEvent(module, 0, 0, channel, Ev(Note(4, 0), 1));
    ASSERT_EQ(Load(module), std::nullopt);
    // 2400 is six ticks of 400 samples at the default 20,000 Hz. A byte counts as its distance
    // from 128, so 255 adds 127 per channel and 128 adds nothing.
    EXPECT_EQ(MixRow(), std::vector<uint8_t>(2400, c.expected));
  }
}

// A sample of `length` bytes i → `first` + i, played one byte per output
// sample (C2Spd = the mixing rate).
S3mModule RampModule(uint32_t length, bool looped, uint32_t loop_begin = 0, uint32_t loop_end = 0) {
  S3mModule module = SimpleModule();
  module.instruments[0].sample.resize(length);
  for (uint32_t i = 0; i < length; ++i) module.instruments[0].sample[i] = static_cast<uint8_t>(60 + i % 150);
  // C-4 then advances 1024 per output sample, which is exactly one byte because positions carry
  // ten fraction bits.
  module.instruments[0].c2spd = 20000;
  module.instruments[0].looped = looped;
  module.instruments[0].loop_begin = loop_begin;
  module.instruments[0].loop_end = loop_end;
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1));
  return module;
}

TEST_F(MixerTest, SampleEndSilencesTheRestOfTheRowAndLaterRows) {
  ASSERT_EQ(Load(RampModule(1000, false)), std::nullopt);
  // Loading leaves the channel idle; the row's event takes effect inside the first MixNextRow.
  ASSERT_EQ(Channels[0].step, 0u);
  const std::vector<uint8_t> row = MixRow();
  ASSERT_EQ(Channels[0].step, 1024u);
  for (int i = 0; i < 2400; ++i) ASSERT_EQ(row[i], i < 1000 ? Out(60 + i % 150 - 128) : 128) << i;
  // The position stops at the end of the sample, 1000 bytes in, and the next row must neither move
  // it nor start the sample again.
  EXPECT_EQ(Channels[0].position, 1000u * 1024);
  EXPECT_EQ(MixRow(), std::vector<uint8_t>(2400, 128));
  EXPECT_EQ(Channels[0].position, 1000u * 1024);
}

TEST_F(MixerTest, LoopContinuesExactlyAtLoopBegin) {
  ASSERT_EQ(Load(RampModule(40, true, 10, 30)), std::nullopt);
  const std::vector<uint8_t> row = MixRow();
  for (int i = 0; i < 2400; ++i) {
    // The loop end is exclusive: output 29 plays byte 29, output 30 returns to byte 10, and output
    // 50 does so again. Bytes 30 to 39 are not heard.
    const int index = i < 30 ? i : 10 + (i - 30) % 20;
    ASSERT_EQ(row[i], Out(60 + index - 128)) << i;
  }
}

TEST_F(MixerTest, LoopEndPastTheSampleIsClamped) {
  std::vector<uint8_t> bytes = content::WriteS3m(RampModule(40, true, 10, 30));
  // The instrument pointers follow the order list, which starts at 0x60 and has its length at
  // 0x20. A pointer counts paragraphs, hence the × 16.
  const size_t header = static_cast<size_t>(bytes[0x60 + bytes[0x20]] | bytes[0x61 + bytes[0x20]] << 8) * 16;
  // Offset 0x18 is the low byte of the loop end; the bytes above it are already zero because the
  // written value was 30.
  bytes[header + 0x18] = 90;  // loop end 90 of a 40-byte sample
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  const std::vector<uint8_t> row = MixRow();
  // The loop end becomes the sample length, 40, so bytes 0 to 39 play once and then 10 to 39
  // repeat, 30 at a time.
  for (int i = 0; i < 2400; ++i) ASSERT_EQ(row[i], Out(60 + (i < 40 ? i : 10 + (i - 40) % 30) - 128)) << i;
}

TEST_F(MixerTest, TickActionsChangeTheLevelTickByTick) {
  struct Case {
    const char* name;
    S3mEvent event;                 // with C-4 and instrument 1 added
    std::vector<int> accumulators;  // per tick 0..5
  };
  // Each level is 127 × volume >> 6. D0F leaves tick 0 alone and then takes 15 per tick, so the
  // volumes are 64, 49, 34, 19, 4 and 0, the last one stopped at zero; 49 gives 6223 >> 6 = 97.
  const Case cases[] = {
      {"D0F slides down", Ev(0, 0, content::kNoVolume, Command('D'), 0x0F), {127, 97, 67, 37, 7, 0}},
      {"SC3 cuts at tick 3", Ev(0, 0, content::kNoVolume, Command('S'), 0xC3), {127, 127, 127, 0, 0, 0}},
      {"volume byte 32", Ev(0, 0, 32), {63, 63, 63, 63, 63, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    S3mModule module = SimpleModule();
    S3mEvent event = c.event;
    event.note = Note(4, 0);
    event.instrument = 1;
    content::PlaceEvent(module, 0, 0, 0, event);
    ASSERT_EQ(Load(module), std::nullopt);
    const std::vector<uint8_t> row = MixRow();
    for (int tick = 0; tick < 6; ++tick) {
      EXPECT_EQ(std::vector<uint8_t>(row.begin() + tick * 400, row.begin() + (tick + 1) * 400),
                std::vector<uint8_t>(400, Out(c.accumulators[tick])))
          << "tick " << tick;
    }
  }
}

// The row as the per-sample rule renders one channel at volume 64 from
// position 0 (no tick actions).
std::vector<uint8_t> ReferenceRows(int rows, const std::vector<uint8_t>& sample, bool looped, uint32_t loop_begin,
                                   uint32_t loop_end, uint32_t step) {
  std::vector<uint8_t> out;
  // The position lives outside the row loop, so a row resumes where the one before stopped.
  uint32_t position = 0;
  const uint32_t end = static_cast<uint32_t>(sample.size()) * 1024;
  for (int row = 0; row < rows; ++row) {
    std::vector<int16_t> accumulators(2400, 0);
    for (int n = 0; n < 2400; ++n) {
      // The jump goes to loop_begin itself and drops any overshoot. With a loop of 10 to 30 and a
      // step of 1500, position 31500 passes 30720 and becomes 10240, not 11020.
      if (looped && position >= loop_end * 1024) position = loop_begin * 1024;
      // Leaving the loop keeps the remaining accumulators at zero, so the row ends in the centre
      // level.
      if (!looped && position >= end) break;
      accumulators[n] = static_cast<int16_t>(accumulators[n] + (((sample[(position >> 10) & 0xFFFF] - 128) * 64) >> 6));
      // The sum wraps at 32 bits, so a step just below 2^32 moves the position backwards by the
      // difference.
      position += step;
    }
    for (int16_t a : accumulators) out.push_back(OutputTable[OutputCentre + a]);
  }
  return out;
}

TEST_F(MixerTest, RowsMatchThePerSampleRule) {
  struct Case {
    uint32_t c2spd;
    uint8_t note;
    uint32_t length;
    bool looped;
    uint32_t loop_begin, loop_end;
  };
  const Case cases[] = {
      {8363, Note(4, 0), 3000, false, 0, 0},        {30001, Note(3, 7), 5000, true, 1234, 4321},
      {44100, Note(6, 11), 600, true, 0, 600},      {9000, Note(1, 2), 65535, true, 65000, 65535},
      {4000000000u, Note(10, 0), 5000, true, 4096, 5000}, {3000000000u, Note(10, 0), 5000, false, 0, 0},
      {783976672, Note(10, 0), 5000, true, 4096, 5000},  // a step just below 2^32: positions wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c2spd << " note " << int(c.note));
    Boot();
    S3mModule module = SimpleModule();
    content::S3mInstrument& instrument = module.instruments[0];
    instrument.sample.resize(c.length);
    // Neighbouring bytes differ by 37 or 38 modulo 256, so reading one byte too early or too late
    // changes the result.
    for (uint32_t i = 0; i < c.length; ++i) instrument.sample[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
    instrument.c2spd = c.c2spd;
    instrument.looped = c.looped;
    instrument.loop_begin = c.loop_begin;
    instrument.loop_end = c.loop_end;
    content::PlaceEvent(module, 0, 0, 0, Ev(c.note, 1));
    ASSERT_EQ(Load(module), std::nullopt);
    std::vector<uint8_t> mixed;
    // Three rows show that position and loop state carry over from row to row.
    for (int row = 0; row < 3; ++row) {
      const std::vector<uint8_t> bytes = MixRow();
      mixed.insert(mixed.end(), bytes.begin(), bytes.end());
    }
    // The step comes from the engine's own functions, so this test checks how samples are stepped
    // and mixed, not the pitch arithmetic. The note's low nibble selects the period and its high
    // nibble the octave.
    const uint32_t step = NoteStep(ComputePitchConstant(c.c2spd, 20000), PeriodTable[c.note & 0x0F], c.note >> 4);
    EXPECT_EQ(mixed, ReferenceRows(3, instrument.sample, c.looped, c.loop_begin, c.loop_end, step));
  }
}

TEST_F(MixerTest, SilentChannelKeepsItsPosition) {
  S3mModule module = SimpleModule();
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1));
  content::PlaceEvent(module, 0, 1, 0, Cmd('S', 0xC1));
  content::PlaceEvent(module, 0, 2, 0, Ev(content::kNoNote, 1));
  // At 8000 Hz the step is 8363 × 1024 / 8000 = 1070, rounded down.
  ASSERT_EQ(Load(module, kSoundBlaster, 8000), std::nullopt);
  MixRow();
  EXPECT_EQ(Channels[0].position, 960u * 1070);
  MixRow();
  const uint32_t cut_at = Channels[0].position;
  EXPECT_EQ(cut_at, 1120u * 1070);  // one tick of 160 samples, then the cut
  EXPECT_EQ(Channels[0].instrument, 0);
  MixRow();
  // The instrument is back with the step of the cut channel (0): the sample
  // byte at the kept position is held.
  EXPECT_EQ(Channels[0].position, cut_at);
}

}  // namespace
