// The module reader on both paths: what it leaves in the headers and in
// memory, the blocks it takes, and the modules it refuses.
#include <cstring>

#include "tests/music/music_fixture.h"

#include "sound/irq.h"
#include "sound/sound_blaster.h"

namespace {

// Walks the DOS memory chain, where the control block lies one paragraph below the memory it
// describes. Byte 0 is 'Z' on the last block, bytes 1 and 2 hold the owner, and bytes 3 and 4 the
// size in paragraphs.
class LoaderTest : public MusicTest {
 protected:
  // Sizes of the blocks allocated from `first` on, in memory order, up to
  // the first free block.
  std::vector<int> BlocksFrom(uint16_t first) {
    std::vector<int> sizes;
    uint16_t control = static_cast<uint16_t>(first - 1);
    for (;;) {
      const uint8_t* mcb = machine().At(control, 0);
      const uint16_t owner = static_cast<uint16_t>(mcb[1] | mcb[2] << 8);
      const uint16_t size = static_cast<uint16_t>(mcb[3] | mcb[4] << 8);
      // Owner 0 marks a free block, which is left out of the sizes.
      if (owner == 0) break;
      sizes.push_back(size);
      if (mcb[0] == 'Z') break;
      // The next control block follows the memory directly: from 1000h with a size of 15 it is at
      // 1010h.
      control = static_cast<uint16_t>(control + 1 + size);
    }
    return sizes;
  }
};

// Three instruments: a looped sample, an empty header, a sample whose loop
// the loader has to repair.
S3mModule ThreeInstruments() {
  S3mModule module = SimpleModule(1, 200, 2000);
  module.instruments[0].loop_begin = 100;
  module.instruments[0].loop_end = 1000;
  // 50000 × 109568 is 5478400000, above the 32-bit limit of 4294967295.
  module.instruments[0].c2spd = 50000;  // its 32-bit product would wrap
  content::S3mInstrument empty;
  empty.is_sample = false;
  module.instruments.push_back(empty);
  content::S3mInstrument last;
  // 37 bytes do not fill whole paragraphs. The loop 20 to 30 is valid as built; the tests spoil it
  // in the written bytes.
  last.sample.assign(37, 7);
  last.looped = true;
  last.loop_begin = 20;
  last.loop_end = 30;
  module.instruments.push_back(last);
  return module;
}

// File offset of an instrument's header, counted from 0, while InstrumentHeader counts from 1. The
// pointers follow the order list at 60h, in units of 16 bytes: with two orders, instrument 1's
// pointer is at 64h.
size_t HeaderAt(const std::vector<uint8_t>& bytes, int instrument) {
  const size_t orders = bytes[0x20] | bytes[0x21] << 8;
  return static_cast<size_t>(bytes[0x60 + orders + 2 * instrument] | bytes[0x61 + orders + 2 * instrument] << 8) * 16;
}

TEST_F(LoaderTest, SoundBlasterHeadersHoldPositionsAndBlocks) {
  std::vector<uint8_t> bytes = content::WriteS3m(ThreeInstruments());
  // Copied before loading, to prove later that the loader leaves a header without a sample byte
  // for byte as it was.
  const std::vector<uint8_t> empty_header(bytes.begin() + HeaderAt(bytes, 1), bytes.begin() + HeaderAt(bytes, 1) + 80);
  bytes[HeaderAt(bytes, 0) + 0x12] = 0x7F;  // a length of 7F07D0h: only its low 16 bits (2000) count
  bytes[HeaderAt(bytes, 2) + 0x18] = 40;    // loop end past the 37 bytes: clamped to 37
  ASSERT_EQ(LoadBytes(bytes, kSoundBlaster, 20000), std::nullopt);
  EXPECT_EQ(InsNum, 3);
  EXPECT_EQ(ChannelCount, 1);

  const uint8_t* first = InstrumentHeader(1);
  // Positions are kept with 10 fraction bits, so 2000 bytes become 2048000.
  EXPECT_EQ(ReadU32(first + s3m::kLength), 2000u * 1024);
  EXPECT_EQ(ReadU32(first + s3m::kLoopBegin), 100u * 1024);
  EXPECT_EQ(ReadU32(first + s3m::kLoopEnd), 1000u * 1024);
  EXPECT_EQ(ReadU32(first + s3m::kC2Spd), 273920u);  // 50000 × 109568 / 20000
  const uint8_t* sample = machine().At(ReadU16(first + s3m::kSampleParapointer), 0);
  EXPECT_EQ(std::vector<uint8_t>(sample, sample + 2000), std::vector<uint8_t>(2000, 200));

  EXPECT_FALSE(IsSampleInstrument(2));
  EXPECT_EQ(std::vector<uint8_t>(InstrumentHeader(2), InstrumentHeader(2) + 80), empty_header);

  const uint8_t* last = InstrumentHeader(3);
  EXPECT_EQ(ReadU32(last + s3m::kLoopEnd), 37u * 1024);
  // After clamping the loop still runs from 20 to 37, so it stays on.
  EXPECT_EQ(last[s3m::kFlags], 1);
  // Number 4 lies past the three instruments and must be refused as well.
  EXPECT_FALSE(IsSampleInstrument(4));
}

TEST_F(LoaderTest, EmptyLoopPlaysUnlooped) {
  S3mModule module = ThreeInstruments();
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  bytes[HeaderAt(bytes, 2) + 0x14] = 37;  // loop begin at the clamped loop end
  bytes[HeaderAt(bytes, 2) + 0x18] = 50;
  // The raw loop 37 to 50 looks usable. It is empty only once its end is clamped to 37, so the
  // loader has to clamp before it decides on the loop flag.
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  EXPECT_EQ(InstrumentHeader(3)[s3m::kFlags], 0);
}

TEST_F(LoaderTest, BlocksForEveryPart) {
  S3mModule module = ThreeInstruments();
  module.orders = {0, 1, 0xFF};
  module.patterns.resize(2);
  content::PlaceEvent(module, 1, 5, 0, Ev(Note(4, 0), 1, 20));
  const std::vector<uint8_t> bytes = content::WriteS3m(module);
  // Reads the length word that opens a packed pattern. It counts its own two bytes, which is why
  // the sizes below subtract 2.
  auto packed = [&](int p) {
    const size_t at = static_cast<size_t>(bytes[PatternParapointerAt(bytes, p)] |
                                          bytes[PatternParapointerAt(bytes, p) + 1] << 8) * 16;
    return bytes[at] | bytes[at + 1] << 8;
  };
  // Taken from the written file, so the expected size follows the order count the loader sees.
  const int ordnum = bytes[0x20];
  ASSERT_EQ(LoadBytes(bytes, kSoundBlaster, 16129), std::nullopt);
  // Order list, headers (5 paragraphs each), two samples, pattern table, two
  // patterns, two mixing buffers.
  const std::vector<int> expected = {ordnum / 16 + 1,          15,  2000 / 16 + 1, 37 / 16 + 1, 2 / 8 + 1,
                                     (packed(0) - 2) / 16 + 1, (packed(1) - 2) / 16 + 1, 243, 243};
  // Sizes are length / 16 + 1 paragraphs, so 2000 bytes take 126 and an exact multiple of 16 gets
  // one to spare. The order of the list matters too, as the chain is read upwards from the order
  // list.
  EXPECT_EQ(BlocksFrom(OrderListSegment), expected);
}

TEST_F(LoaderTest, ChannelCountIsOneMoreThanTheLastEnabledOfTheFirst16) {
  struct Case {
    std::vector<std::pair<int, uint8_t>> settings;
    int count;
  };
  // Gaps count: channels 0, 1 and 3 give 4. Setting 0x89 is enabled despite its high bit, and
  // channel 20 is past the first 16, so it adds nothing.
  const Case cases[] = {{{{0, 0}, {1, 8}, {3, 1}}, 4}, {{{15, 0x89}}, 16}, {{{2, 3}, {20, 4}}, 3}};
  for (const Case& c : cases) {
    Boot();
    S3mModule module = SimpleModule();
    // Starting from all channels unused leaves only the listed ones to decide the count.
    module.channel_settings = content::UnusedChannels();
    for (const auto& [channel, setting] : c.settings) module.channel_settings[channel] = setting;
    ASSERT_EQ(Load(module), std::nullopt);
    EXPECT_EQ(ChannelCount, c.count);
  }
}

TEST_F(LoaderTest, UnplayableModulesAreRefused) {
  using Patch = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* message;
    Patch patch;
  };
  // Master volume 0x90 reads as 16 because the top bit is not part of it. The channel patch turns
  // off channel 0 and turns on channel 16, which does not count. Order FE is skipped and FF ends
  // the list, so neither names a pattern.
  const Case cases[] = {
      {"initial speed 0 is outside 1-31", [](auto& b) { b[0x31] = 0; }},
      {"initial speed 32 is outside 1-31", [](auto& b) { b[0x31] = 32; }},
      {"initial tempo 32 is below 33", [](auto& b) { b[0x32] = 32; }},
      {"master volume 16 is below 17", [](auto& b) { b[0x33] = 0x90; }},
      {"none of the first 16 channels is enabled", [](auto& b) { b[0x40] = 0xFF; b[0x50] = 0; }},
      {"the order list names no loaded pattern", [](auto& b) { b[0x60] = 0xFE; b[0x61] = 0xFF; }},
      {"the order list names no loaded pattern", [](auto& b) { b[0x60] = 0xFF; b[0x61] = 0; }},
      {"the file ends inside sample 1", [](auto& b) { b.erase(b.end() - 3000, b.end()); }},
      {"the file ends inside the module header", [](auto& b) { b.resize(0x30); }},
      {"the file ends inside the instrument headers", [](auto& b) { b[0x22] = 200; }},
      {"the file ends inside pattern 0",
       [](auto& b) { b[PatternParapointerAt(b, 0)] = 0xF0; b[PatternParapointerAt(b, 0) + 1] = 0xFF; }},
      {"its longest row has 48000 samples, more than 32767",
       [](auto& b) { b[0x31] = 31; b[0x32] = 33; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Boot();
    S3mModule module = SimpleModule();
    // Gives the file order bytes at 60h and 61h, which two of the patches overwrite.
    module.orders = {0, 0xFF};
    std::vector<uint8_t> bytes = content::WriteS3m(module);
    c.patch(bytes);
    // The row length case depends on this rate, as its 48000 samples are counted at 20000 Hz.
    EXPECT_EQ(LoadBytes(bytes, kSoundBlaster, 20000), 1);
    EXPECT_EQ(ScreenLine(), std::string("Music module rejected: ") + c.message + ".");
  }
}

// Its address only has to differ from the vector that was there before.
void SomeHandler() {}

TEST_F(LoaderTest, NotEnoughBaseMemoryRemovesThePlaybackHandlerFirst) {
  // Set before Boot, which builds the machine from it. The 30000-byte sample is then too much for
  // memory.
  config.conventional_kb = 96;
  Boot();
  // Port 21h is the interrupt mask. It and the vector are saved before the handler goes in, so the
  // checks at the end prove that both were put back.
  const uint8_t mask_before = machine().In(0x21);
  const pc::FarPtr vector_before = machine().Vector(IrqVector(7));
  SoundBlasterPresent = true;
  SoundBlasterIrq = 7;
  InstallIrqHandler(7, SomeHandler);
  EXPECT_EQ(Load(SimpleModule(1, 255, 30000), kSoundBlaster), 1);
  // This flag is a global, so it is cleared again by hand once the load has failed.
  SoundBlasterPresent = false;
  EXPECT_EQ(ScreenLine(), "Not enough base memory.");
  EXPECT_EQ(machine().Vector(IrqVector(7)), vector_before);
  EXPECT_EQ(machine().In(0x21), mask_before);
}

// ---- UltraSound path ------------------------------------------------------------

TEST_F(LoaderTest, UltraSoundUploadIsSignedAlignedAndCrossesBanks) {
  S3mModule module = SimpleModule();
  // Card addresses are rounded up to 32, so after 5110 bytes the next sample starts at 5120.
  module.instruments[0].sample.resize(5110);
  for (size_t i = 0; i < 5110; ++i) module.instruments[0].sample[i] = static_cast<uint8_t>(i * 7);
  module.instruments[0].loop_begin = 10;
  module.instruments[0].loop_end = 5000;
  content::S3mInstrument empty_sample;
  module.instruments.push_back(empty_sample);  // length 0: no bytes, no room
  content::S3mInstrument big;
  big.sample.assign(40000, 0x90);
  module.instruments.push_back(big);
  content::S3mInstrument crossing;
  // Starts at 5120 + 40000 = 45120 and ends before 75120, so it passes the 64 KB boundary at
  // 65536.
  crossing.sample.resize(30000);
  for (size_t i = 0; i < 30000; ++i) crossing.sample[i] = static_cast<uint8_t>(i);
  module.instruments.push_back(crossing);
  ASSERT_EQ(Load(module, kUltraSound), std::nullopt);

  struct Expected {
    uint16_t instrument;
    uint32_t start, length;
  };
  for (const Expected& e : {Expected{1, 0, 5110}, Expected{3, 5120, 40000}, Expected{4, 45120, 30000}}) {
    SCOPED_TRACE(e.instrument);
    const uint8_t* header = InstrumentHeader(e.instrument);
    EXPECT_EQ(ReadU32(header + s3m::kCardStart), e.start * 512);
    // The length field ends up holding the address of the last byte, not a count, with 9 fraction
    // bits like the start.
    EXPECT_EQ(ReadU32(header + s3m::kLength), (e.start + e.length - 1) * 512);
    EXPECT_EQ(ReadU32(header + s3m::kC2Spd), 8363u * 109568 / 44100);
  }
  EXPECT_EQ(ReadU32(InstrumentHeader(1) + s3m::kLoopBegin), 10u * 512);
  // The loop end is also inclusive on the card, so 5000 becomes 4999.
  EXPECT_EQ(ReadU32(InstrumentHeader(1) + s3m::kLoopEnd), 4999u * 512);
  // The empty sample gets the next free address but takes no room, so instrument 3 starts at the
  // same 5120.
  EXPECT_EQ(ReadU32(InstrumentHeader(2) + s3m::kCardStart), 5120u * 512);
  EXPECT_EQ(NextCardAddress, 75136u);  // 45120 + 30000, rounded up to 32

  const std::vector<uint8_t>& memory = gus->memory();
  // The card plays signed samples, so 80h is taken from each byte as it is uploaded.
  for (size_t i = 0; i < 5110; ++i) ASSERT_EQ(memory[i], static_cast<uint8_t>(i * 7 - 0x80)) << i;
  for (size_t i = 5110; i < 5120; ++i) ASSERT_EQ(memory[i], 0) << i;
  // Offset 20416 falls on 65536, the first byte of bank 1, so a missed bank change would show from
  // there on.
  for (size_t i = 0; i < 30000; ++i) ASSERT_EQ(memory[45120 + i], static_cast<uint8_t>(i - 0x80)) << i;
  // Bank 0 for each sample's start, then bank 1 where the crossing sample wraps.
  EXPECT_EQ(gus->bank_writes, (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST_F(LoaderTest, UltraSoundVoicesPansAndRate) {
  struct Case {
    std::vector<std::pair<int, uint8_t>> settings;
    std::vector<std::string> writes;
    uint32_t rate;
  };
  // Low bits 0 to 7 pan left (02) and 8 to 15 right (0D); settings 0xFF and 16 give no pan write.
  // Register 0E holds C0 plus the voice count less one, with at least 14 voices: CD gives 617400 /
  // 14 = 44100 Hz, and CF means 16 voices and 38587 Hz.
  const Case cases[] = {
      {{{0, 0}, {1, 8}, {2, 0xFF}, {3, 0x87}, {4, 16}},
       {"v0 0C=02", "v1 0C=0D", "v3 0C=02", "v3 0E=CD"},
       44100},
      {{{15, 9}}, {"v15 0C=0D", "v15 0E=CF"}, 38587},
  };
  for (const Case& c : cases) {
    Boot();
    S3mModule module = SimpleModule();
    // Without sample bytes there is nothing to upload, and the loop is removed to match the empty
    // sample.
    module.instruments[0].sample.clear();
    module.instruments[0].looped = false;
    module.instruments[0].loop_end = 0;
    module.channel_settings = content::UnusedChannels();
    for (const auto& [channel, setting] : c.settings) module.channel_settings[channel] = setting;
    ASSERT_EQ(Load(module, kUltraSound), std::nullopt);
    EXPECT_EQ(load_writes, c.writes);
    EXPECT_EQ(MixRate, c.rate);
    // The pitch constant must use the rate the voice count leaves: at 38587 Hz it is 23746,
    // against 20778 at 44100 Hz.
    EXPECT_EQ(ReadU32(InstrumentHeader(1) + s3m::kC2Spd), 8363u * 109568 / c.rate);
  }
}

}  // namespace
