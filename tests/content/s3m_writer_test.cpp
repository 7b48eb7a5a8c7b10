/*
 * Builds modules in memory, serializes them with WriteS3m and reads the bytes back at fixed
 * offsets. SmallModule is the fixture for the header, instrument and rejection tests, so its
 * counts and sizes reappear there as expected values. PackedFirstRow makes a module of its own and
 * cuts one packed row out of the result. Pointers in the output count units of 16 bytes, hence the
 * multiplications by 16 wherever one is followed.
 */
#include "content/s3m_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace content {
namespace {

// Little-endian, low byte first. at() throws past the end, so a wrong pointer in the output fails
// the test instead of reading outside the buffer.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
// Keeps zero bytes, so the padding after a name can be compared too. The caller must keep at + n
// within the buffer.
std::string Chars(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Two channels, a looped sample, an empty header, a one-shot sample, two patterns.
S3mModule SmallModule() {
  S3mModule module;
  module.title = "fixture";
  module.channel_settings[0] = 0;
  module.channel_settings[1] = 8;
  module.initial_speed = 3;
  module.initial_tempo = 150;
  module.master_volume = 48;
  // The skip and end markers are entries like the others, so the header counts five orders.
  module.orders = {1, 0, kOrderSkip, 1, kOrderEnd};
  S3mInstrument looped;
  looped.name = "looped";
  looped.sample = {128, 200, 56, 128, 255, 1};
  looped.c2spd = 16744;
  looped.volume = 40;
  looped.looped = true;
  looped.loop_begin = 2;
  // The end is exclusive: 6 equals the sample's length and is accepted, while 7 is refused in the
  // rejection test.
  looped.loop_end = 6;
  S3mInstrument empty;
  empty.name = "empty";
  empty.is_sample = false;
  S3mInstrument one_shot;
  // 21 bytes is no multiple of 16, so the last byte, at offset 20, lies in a second 16-byte unit.
  one_shot.sample = std::vector<uint8_t>(21, 77);
  module.instruments = {looped, empty, one_shot};
  // Placing into pattern 1 also creates pattern 0, which is why the header shows two patterns.
  PlaceEvent(module, 1, 0, 0, {.note = Note(4, 9), .instrument = 1});
  return module;
}

TEST(S3mWriter, HeaderHoldsCountsSettingsAndOrders) {
  const std::vector<uint8_t> b = WriteS3m(SmallModule());
  // The explicit length keeps the terminating zero in the comparison; without it the string would
  // stop at seven characters.
  EXPECT_EQ(Chars(b, 0, 8), std::string("fixture\0", 8));
  EXPECT_EQ(b[0x1C], 0x1A);
  EXPECT_EQ(b[0x1D], 16);
  EXPECT_EQ(U16(b, 0x20), 5);  // OrdNum
  EXPECT_EQ(U16(b, 0x22), 3);  // InsNum
  EXPECT_EQ(U16(b, 0x24), 2);  // PatNum
  EXPECT_EQ(U16(b, 0x2A), 2);  // unsigned samples
  EXPECT_EQ(Chars(b, 0x2C, 4), "SCRM");
  EXPECT_EQ(b[0x30], 64);
  EXPECT_EQ(b[0x31], 3);
  EXPECT_EQ(b[0x32], 150);
  EXPECT_EQ(b[0x33], 0x80 | 48);  // stereo bit over the master volume
  EXPECT_EQ(b[0x40], 0);
  EXPECT_EQ(b[0x41], 8);
  for (size_t c = 2; c < 32; ++c) EXPECT_EQ(b[0x40 + c], kChannelOff) << c;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 0x60, b.begin() + 0x65),
            (std::vector<uint8_t>{1, 0, kOrderSkip, 1, kOrderEnd}));
}

TEST(S3mWriter, InstrumentHeadersFollowOneAnotherAndPointAtTheirSamples) {
  const S3mModule module = SmallModule();
  const std::vector<uint8_t> b = WriteS3m(module);
  // The pointer table follows the five order bytes directly, at 0x65, with no alignment in
  // between.
  const size_t first = U16(b, 0x60 + 5) * 16u;
  // A header takes 80 bytes, five units of 16, so neighbouring pointers differ by 5.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(U16(b, 0x60 + 5 + 2 * i) * 16u, first + 80 * i) << i;

  const size_t looped = first;
  EXPECT_EQ(b[looped], 1);
  EXPECT_EQ(U32(b, looped + 0x10), 6u);
  EXPECT_EQ(U32(b, looped + 0x14), 2u);
  EXPECT_EQ(U32(b, looped + 0x18), 6u);
  EXPECT_EQ(b[looped + 0x1C], 40);
  EXPECT_EQ(b[looped + 0x1E], 0);  // not packed
  EXPECT_EQ(b[looped + 0x1F], 1);
  EXPECT_EQ(U32(b, looped + 0x20), 16744u);
  EXPECT_EQ(Chars(b, looped + 0x30, 7), std::string("looped\0", 7));
  EXPECT_EQ(Chars(b, looped + 0x4C, 4), "SCRS");
  // The sample pointer's high byte is at 0x0D and its low word at 0x0E. With the high byte 0, the
  // low word alone gives the address.
  const size_t data = U16(b, looped + 0x0E) * 16u;
  EXPECT_EQ(b[looped + 0x0D], 0);
  EXPECT_EQ(
      std::vector<uint8_t>(b.begin() + static_cast<long>(data), b.begin() + static_cast<long>(data + 6)),
      module.instruments[0].sample);

  const size_t empty = first + 80;
  EXPECT_EQ(b[empty], 0);
  EXPECT_EQ(U32(b, empty + 0x10), 0u);
  // A header without a sample carries four zeros in place of the signature.
  EXPECT_EQ(Chars(b, empty + 0x4C, 4), std::string(4, '\0'));

  const size_t one_shot = first + 160;
  EXPECT_EQ(b[one_shot + 0x1F], 0);
  EXPECT_EQ(U32(b, one_shot + 0x14), 0u);
  EXPECT_EQ(U32(b, one_shot + 0x18), 0u);
  const size_t one_shot_data = U16(b, one_shot + 0x0E) * 16u;
  EXPECT_EQ(one_shot_data % 16, 0u);
  // The second sample may start only after the six bytes of the first, or they would overlap.
  EXPECT_GE(one_shot_data, data + 6);
  EXPECT_EQ(b.at(one_shot_data + 20), 77);
}

// The packed bytes of row 0 of pattern 0 after placing events in it.
std::vector<uint8_t> PackedFirstRow(const std::vector<std::pair<int, S3mEvent>>& cells) {
  S3mModule module;
  // An event with no fields still creates pattern 0, so the empty row case has a pattern to read.
  PlaceEvent(module, 0, 0, 0, S3mEvent{});
  for (const auto& [channel, event] : cells) PlaceEvent(module, 0, 0, channel, event);
  const std::vector<uint8_t> b = WriteS3m(module);
  // With no orders and no instruments, the first pattern pointer sits at 0x60 itself.
  const size_t at = U16(b, 0x60) * 16u;
  // The pattern's leading word counts its own two bytes, so the packed data runs from at + 2 to at
  // + length.
  const std::vector<uint8_t> packed(b.begin() + static_cast<long>(at + 2),
                                    b.begin() + static_cast<long>(at + U16(b, at)));
  // Rows 1-63 are empty: one 0 each.
  EXPECT_EQ(std::vector<uint8_t>(packed.end() - 63, packed.end()), std::vector<uint8_t>(63, 0));
  // What remains is row 0 with its closing 0.
  return std::vector<uint8_t>(packed.begin(), packed.end() - 63);
}

TEST(S3mWriter, PacksOnlyTheFieldsAnEventHolds) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, S3mEvent>> cells;
    std::vector<uint8_t> row;
  };
  // The first byte of a cell is the channel plus 0x20 for note and instrument, 0x40 for volume and
  // 0x80 for a command. Channel 7 with everything gives 0xE7. A missing note is written as 0xFF,
  // and volume 0 counts as present.
  const std::vector<Case> cases = {
      {"empty row", {}, {0}},
      {"note and instrument", {{2, {.note = Note(4, 0), .instrument = 3}}}, {0x22, 0x40, 3, 0}},
      {"note off", {{0, {.note = kNoteOff}}}, {0x20, 0xFE, 0, 0}},
      {"instrument alone", {{1, {.instrument = 2}}}, {0x21, 0xFF, 2, 0}},
      {"volume alone", {{5, {.volume = 0}}}, {0x45, 0, 0}},
      {"command alone", {{31, {.command = Command('C'), .info = 0}}}, {0x9F, 3, 0, 0}},
      {"everything", {{7, {Note(2, 11), 14, 64, Command('B'), 0x32}}}, {0xE7, 0x2B, 14, 64, 2, 0x32, 0}},
      {"two channels in channel order", {{3, {.volume = 9}}, {1, {.volume = 8}}}, {0x41, 8, 0x43, 9, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PackedFirstRow(c.cells), c.row) << c.what;
}

TEST(S3mWriter, PlaceEventAddsPatternsAndRejectsCellsOutsideOne) {
  S3mModule module;
  // Row 63 and channel 31 are the last valid ones; the throws below go one step past each.
  PlaceEvent(module, 2, 63, 31, {.volume = 1});
  ASSERT_EQ(module.patterns.size(), 3u);
  EXPECT_EQ(module.patterns[2].rows[63][31].volume, 1);
  EXPECT_EQ(WriteS3m(module).size() % 16, 0u);
  EXPECT_THROW(PlaceEvent(module, 0, 64, 0, {}), std::out_of_range);
  EXPECT_THROW(PlaceEvent(module, 0, 0, 32, {}), std::out_of_range);
  EXPECT_THROW(PlaceEvent(module, -1, 0, 0, {}), std::out_of_range);
}

TEST(S3mWriter, RejectsWhatTheLayoutCannotHold) {
  struct Case {
    const char* what;
    void (*spoil)(S3mModule&);
  };
  // Each entry breaks one rule by the smallest step where it can. Loop begin 6 meets loop end 6,
  // and note 0x4C has 12 in its low four bits. Master volume 128 would need the bit that the
  // stereo flag occupies.
  const std::vector<Case> cases = {
      {"sample over 65,535 bytes", [](S3mModule& m) { m.instruments[0].sample.resize(65536); }},
      {"loop end past the sample", [](S3mModule& m) { m.instruments[0].loop_end = 7; }},
      {"empty loop", [](S3mModule& m) { m.instruments[0].loop_begin = 6; }},
      {"default volume 65", [](S3mModule& m) { m.instruments[0].volume = 65; }},
      {"volume byte 65", [](S3mModule& m) { PlaceEvent(m, 0, 1, 0, {.volume = 65}); }},
      {"command 27", [](S3mModule& m) { PlaceEvent(m, 0, 1, 0, {.command = 27}); }},
      {"semitone 12", [](S3mModule& m) { PlaceEvent(m, 0, 1, 0, {.note = 0x4C, .instrument = 1}); }},
      {"master volume 128", [](S3mModule& m) { m.master_volume = 128; }},
  };
  for (const Case& c : cases) {
    // A fresh module each time keeps one case's damage out of the next.
    S3mModule module = SmallModule();
    c.spoil(module);
    EXPECT_THROW(WriteS3m(module), std::invalid_argument) << c.what;
  }
  // 65,535 is the longest sample accepted, one byte below the refused case.
  S3mModule longest = SmallModule();
  longest.instruments[2].sample.resize(65535);
  EXPECT_NO_THROW(WriteS3m(longest));
}

}  // namespace
}  // namespace content
