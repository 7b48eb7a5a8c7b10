/*
 * Builds the show's S3M module and its instruments and checks them against what the playing code
 * relies on. Read unpacks the built bytes into a ReadModule, throwing when an offset lies past
 * their end; the fixture does this once, and its tests then only look at the shared bytes and the
 * parsed copy. Those tests go from header and order list to pattern cells and sample headers, so a
 * bad table offset in Read would show up in several of them. The instrument tests work on the
 * synthesized samples directly, without the module around them. The last test gives the file to an
 * external player, where one is installed, as an independent reading of the format.
 */
#include "content/composition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "content/instruments.h"

namespace content {
namespace {

// A small S3M reader: the header fields, the order list, the instrument
// headers read as one block from the first parapointer (as the show's
// loader reads them) and every pattern unpacked to 64 rows of 32 cells.
struct ReadModule {
  // The defaults stand for "nothing here": 0xFF for note and volume, because 0 is a valid value
  // for both, and 0 for instrument and command, which count from 1. Cells that a packed pattern
  // does not mention keep them.
  struct Cell {
    uint8_t note = 0xFF, instrument = 0, volume = 0xFF, command = 0, info = 0;
  };
  struct Instrument {
    // Read fills this by position in one braced list, so the order of the fields here must match
    // the order there. Offsets and lengths are in bytes.
    bool is_sample;
    uint32_t data_offset, length, loop_begin, loop_end, c2spd;
    uint8_t volume, flags, pack;
  };
  using Pattern = std::array<std::array<Cell, 32>, 64>;

  uint16_t order_count, instrument_count, pattern_count, sample_format;
  uint8_t global_volume, speed, tempo, master_volume;
  std::array<uint8_t, 32> channel_settings;
  std::vector<uint8_t> orders;
  std::vector<uint16_t> instrument_pointers;
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::string signature;
};

// Little-endian, as S3M stores its words. The at() calls throw past the end, so a truncated module
// ends in an exception and not in a stray read.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The high word is widened to unsigned before the shift; as a plain int, a word of 0x8000 or
  // more would be shifted into the sign bit.
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

ReadModule Read(const std::vector<uint8_t>& b) {
  ReadModule m;
  m.order_count = U16(b, 0x20);
  m.instrument_count = U16(b, 0x22);
  m.pattern_count = U16(b, 0x24);
  m.sample_format = U16(b, 0x2A);
  m.signature.assign(b.begin() + 0x2C, b.begin() + 0x30);
  m.global_volume = b.at(0x30);
  m.speed = b.at(0x31);
  m.tempo = b.at(0x32);
  m.master_volume = b.at(0x33);
  for (size_t c = 0; c < 32; ++c) m.channel_settings[c] = b.at(0x40 + c);
  for (size_t i = 0; i < m.order_count; ++i) m.orders.push_back(b.at(0x60 + i));
  // The tables have no offsets of their own; each starts where the one before it ends. With 52
  // orders and 10 instruments the instrument table is at 96 + 52 = 148 and the pattern table at
  // 148 + 20 = 168.
  const size_t instrument_table = 0x60 + m.order_count;
  const size_t pattern_table = instrument_table + 2 * m.instrument_count;
  for (size_t i = 0; i < m.instrument_count; ++i)
    m.instrument_pointers.push_back(U16(b, instrument_table + 2 * i));
  for (size_t i = 0; i < m.instrument_count; ++i) {
    // Only the first parapointer is used; the others are taken to follow at 80 bytes, or 5
    // paragraphs, each. A first pointer of 20 puts header 0 at byte 320 and header 2 at 480. The
    // instrument test checks that the stored pointers agree with this.
    const size_t h = m.instrument_pointers.at(0) * 16u + 80 * i;
    m.instruments.push_back({std::string(b.begin() + static_cast<long>(h + 0x4C),
                                         b.begin() + static_cast<long>(h + 0x50)) == "SCRS",
                             U16(b, h + 0x0E) * 16u, U32(b, h + 0x10), U32(b, h + 0x14), U32(b, h + 0x18),
                             U32(b, h + 0x20), b.at(h + 0x1C), b.at(h + 0x1F), b.at(h + 0x1E)});
  }
  for (size_t p = 0; p < m.pattern_count; ++p) {
    // Pattern pointers count paragraphs of 16 bytes. The word found there is the packed length
    // including itself, so the end is worked out before the two bytes are skipped.
    size_t at = U16(b, pattern_table + 2 * p) * 16u;
    const size_t end = at + U16(b, at);
    at += 2;
    ReadModule::Pattern pattern{};
    for (auto& row : pattern) {
      // A zero byte ends the row. Otherwise the low five bits are the channel and the top three
      // say which fields follow, in this order: 0xA3 is channel 3 with note and instrument (0x20)
      // and command and info (0x80), so four more bytes are read.
      while (const uint8_t header = b.at(at++)) {
        ReadModule::Cell& cell = row[header & 31];
        if (header & 0x20) {
          cell.note = b.at(at++);
          cell.instrument = b.at(at++);
        }
        if (header & 0x40) cell.volume = b.at(at++);
        if (header & 0x80) {
          cell.command = b.at(at++);
          cell.info = b.at(at++);
        }
      }
    }
    // After 64 row ends the reader must stand exactly at the stated length; a missing or surplus
    // row end shows here.
    EXPECT_EQ(at, end) << "pattern " << p << " packed length";
    m.patterns.push_back(pattern);
  }
  return m;
}

class ShowModule : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bytes come first because Read parses them. Both objects live until the suite is torn
    // down, and the tests must leave them unchanged, since later tests use the same ones.
    bytes_ = new std::vector<uint8_t>(BuildShowModule());
    module_ = new ReadModule(Read(*bytes_));
  }
  static void TearDownTestSuite() {
    delete module_;
    delete bytes_;
  }
  // The pattern that order-list entry `entry` plays.
  static const ReadModule::Pattern& EntryPattern(size_t entry) {
    // The entry must hold a pattern number; the markers 0xFE and 0xFF are not patterns, which is
    // why callers skip entry 8 and the last one.
    return module_->patterns.at(module_->orders.at(entry));
  }

  static std::vector<uint8_t>* bytes_;
  static ReadModule* module_;
};
std::vector<uint8_t>* ShowModule::bytes_ = nullptr;
ReadModule* ShowModule::module_ = nullptr;

TEST_F(ShowModule, HeaderSetsTheShowsChannelsSpeedTempoAndVolume) {
  const ReadModule& m = *module_;
  EXPECT_EQ(m.signature, "SCRM");
  EXPECT_EQ(m.sample_format, 2);
  // In S3M, settings 0 to 7 are left channels and 8 to 15 right ones, so the eight voices
  // alternate between the sides. 0xFF marks a channel as unused.
  const std::array<uint8_t, 8> settings = {0, 8, 1, 9, 2, 10, 3, 11};
  for (size_t c = 0; c < 32; ++c) EXPECT_EQ(m.channel_settings[c], c < 8 ? settings[c] : 0xFF) << c;
  EXPECT_EQ(m.speed, 6);
  EXPECT_EQ(m.tempo, 125);
  // The notes' volumes are at half of what the parts are written with, so
  // that the UltraSound's eight voices stay below full scale; the master
  // volume, which only the Sound Blaster's output table reads, is raised to
  // match, as far as that output stays below full scale too.
  EXPECT_EQ(m.master_volume & 0x7F, 84);
  EXPECT_EQ(m.global_volume, 64);
}

TEST_F(ShowModule, OrderListHasTheCuesTheScenesWaitFor) {
  const ReadModule& m = *module_;
  // Checked with ASSERT because entries 8 and 50 are indexed without a bounds check below. Entry
  // 50 and the end marker after it need 52 entries.
  ASSERT_GE(m.orders.size(), 52u);
  EXPECT_EQ(m.orders.back(), 0xFF);
  EXPECT_EQ(m.orders[8], 0xFE);
  for (size_t e = 0; e + 1 < m.orders.size(); ++e) {
    if (e == 8) continue;
    EXPECT_LT(m.orders[e], m.pattern_count) << "entry " << e;
  }
  // Entry 50 loops on itself from its row 62; no other jump or break
  // disturbs the order of the song.
  const ReadModule::Pattern& last = EntryPattern(50);
  bool loops = false;
  // Command 2 is B, jump to an order, and its parameter 0x32 is 50: the entry jumps to itself. One
  // channel carrying it is enough.
  for (const auto& cell : last[62]) loops |= cell.command == 2 && cell.info == 0x32;
  EXPECT_TRUE(loops);
  for (size_t e = 0; e + 1 < m.orders.size(); ++e) {
    if (e == 8) continue;
    const ReadModule::Pattern& pattern = EntryPattern(e);
    for (size_t row = 0; row < 64; ++row)
      for (const auto& cell : pattern[row]) {
        EXPECT_TRUE(cell.command != 2 || (e == 50 && row == 62)) << "B in entry " << e << " row " << row;
        // A break (C) with parameter 0 goes on at row 0 of the next entry, so it may shorten a
        // pattern but cannot make the next one start part-way.
        EXPECT_TRUE(cell.command != 3 || cell.info == 0) << "entry " << e;
      }
  }
}

TEST_F(ShowModule, PatternsUseOnlyWhatThePlayerPlays) {
  const ReadModule& m = *module_;
  // Commands are numbered from A = 1, so K is 11 and T is 20.
  const std::set<uint8_t> commands = {1, 2, 3, 4, 5, 6, 11, 12, 15, 19, 20};  // A B C D E F K L O S T
  for (size_t p = 0; p < m.patterns.size(); ++p)
    for (size_t row = 0; row < 64; ++row)
      for (size_t c = 0; c < 32; ++c) {
        const auto& cell = m.patterns[p][row][c];
        const std::string at =
            "pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(c);
        const bool empty =
            cell.note == 0xFF && cell.instrument == 0 && cell.volume == 0xFF && cell.command == 0;
        if (empty) continue;
        EXPECT_LT(c, 8u) << at;
        // The high four bits of a note are the octave and the low four the semitone, 0 to 11: 0x4B
        // passes and 0x4C does not. 0xFE, the note cut, is let through without an instrument.
        if (cell.note < 0xFE) {
          EXPECT_LE(cell.note & 15, 11) << at;
          EXPECT_GE(cell.instrument, 1) << at << ": a note without its instrument";
        }
        if (cell.instrument) {
          // Instruments count from 1, so number 1 is instruments[0]. The ASSERT keeps a number
          // that is too high from indexing past the vector on the next line.
          ASSERT_LE(cell.instrument, m.instrument_count) << at;
          EXPECT_TRUE(m.instruments[cell.instrument - 1].is_sample) << at;
          EXPECT_NE(cell.note, 0xFF) << at << ": an instrument without a note";
        }
        EXPECT_TRUE(cell.volume == 0xFF || cell.volume <= 64) << at;
        EXPECT_TRUE(cell.command == 0 || commands.count(cell.command))
            << at << ": command " << int(cell.command);
        EXPECT_TRUE(cell.command != 1 || cell.info == 6 || cell.info == 7) << at << ": speed";
        EXPECT_TRUE(cell.command != 20 || cell.info == 125) << at << ": tempo";
        EXPECT_TRUE(cell.command != 19 || cell.info >> 4 == 0xC) << at << ": S other than SCy";
        // Commands with the shared effect memory always name their parameter.
        const bool with_memory = cell.command >= 4 && cell.command != 15 && cell.command != 20;
        // Of the allowed commands this leaves D, E, F, K, L and S. A parameter of 0 would make
        // them repeat whatever value the channel used last.
        EXPECT_TRUE(!with_memory || cell.info != 0) << at << ": parameter 0";
      }
}

TEST_F(ShowModule, InstrumentsAreContiguousSamplesThatFitTheLoader) {
  const ReadModule& m = *module_;
  ASSERT_EQ(m.instrument_count, instrument::kCount);
  // For the 32-bit limit on the pitch constant, the largest C2Spd that passes is 39,199; the
  // product is formed in 64 bits so that it cannot wrap before it is compared.
  for (size_t i = 0; i < m.instrument_count; ++i) {
    EXPECT_EQ(m.instrument_pointers[i], m.instrument_pointers[0] + 5 * i) << i;
    const ReadModule::Instrument& s = m.instruments[i];
    EXPECT_TRUE(s.is_sample) << i;
    EXPECT_GT(s.length, 0u) << i;
    EXPECT_LE(s.length, 65535u) << i;
    EXPECT_LE(s.data_offset + s.length, bytes_->size()) << i;
    EXPECT_EQ(s.pack, 0) << i;
    EXPECT_LE(s.volume, 64) << i;
    // PitchConstant = C2Spd x 109,568 / rate is formed in 32 bits.
    EXPECT_LT(uint64_t{s.c2spd} * 109568, uint64_t{1} << 32) << i;
    // Flag 1 alone means looped. Any other value must be 0, which also rules out the stereo and
    // 16-bit flags. The loop end is exclusive, so it may equal the length.
    if (s.flags == 1) {
      EXPECT_LT(s.loop_begin, s.loop_end) << i;
      EXPECT_LE(s.loop_end, s.length) << i;
    } else {
      EXPECT_EQ(s.flags, 0) << i;
    }
  }
  // The program keeps the whole module in conventional memory beside its
  // other blocks.
  EXPECT_LE(bytes_->size(), 256u * 1024);
}

TEST(ShowInstruments, UseTheFullRangeAndLoopWithoutAJump) {
  for (const S3mInstrument& s : BuildShowInstruments()) {
    uint8_t low = 255, high = 0;
    for (uint8_t v : s.sample) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    // Silence is 128, and both 1 and 255 lie 127 away from it. Reaching either is enough, since a
    // waveform need not be symmetrical.
    EXPECT_TRUE(low == 1 || high == 255) << s.name << ": peak " << int(low) << "-" << int(high);
    if (!s.looped) {
      // One-shots start and end at silence, without a click.
      EXPECT_NEAR(s.sample.front(), 128, 2) << s.name;
      EXPECT_NEAR(s.sample.back(), 128, 2) << s.name;
      continue;
    }
    // The jump from the last looped sample back to the first may be no larger than the largest
    // step inside the loop. For a loop of 128, 138, 133 the steps are 10 and 5 and the wrap is 5,
    // which passes.
    int largest_step = 0;
    for (uint32_t n = s.loop_begin + 1; n < s.loop_end; ++n)
      largest_step = std::max(largest_step, std::abs(s.sample[n] - s.sample[n - 1]));
    const int wrap_step = std::abs(s.sample[s.loop_begin] - s.sample[s.loop_end - 1]);
    EXPECT_LE(wrap_step, largest_step) << s.name;
  }
}

// FNV-1a over all sample bytes: the synthesis is integer arithmetic, so every
// machine and compiler builds these very bytes.
TEST(ShowInstruments, SampleBytesAreTheSameOnEveryMachine) {
  uint32_t hash = 2166136261u;
  size_t total = 0;
  for (const S3mInstrument& s : BuildShowInstruments()) {
    for (uint8_t v : s.sample) hash = (hash ^ v) * 16777619u;
    total += s.sample.size();
  }
  // The total tells a change of length from a change of content. The hash depends on the order of
  // the instruments too, so a deliberate change to the synthesis or to that order needs a new
  // value here.
  EXPECT_EQ(total, 125228u);
  EXPECT_EQ(hash, 3356195788u);
}

TEST_F(ShowModule, BuildingTwiceGivesTheSameBytes) { EXPECT_EQ(BuildShowModule(), *bytes_); }

// A general-purpose player loads the module and finds it about as long as the
// show: some six minutes up to the loop.
TEST_F(ShowModule, GeneralPlayerLoadsItCleanly) {
  if (std::system("command -v openmpt123 > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "openmpt123 is not installed";
  const std::string path = testing::TempDir() + "fluxor_show.s3m";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the player opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes_->data()), static_cast<std::streamsize>(bytes_->size()));
  // Standard error is merged into the report, so that the searches for warnings and errors below
  // see it as well.
  FILE* pipe = popen(("openmpt123 --info '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) report += buffer;
  ASSERT_EQ(pclose(pipe), 0) << report;
  std::remove(path.c_str());

  std::string lower = report;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower.find("warning"), std::string::npos) << report;
  EXPECT_EQ(lower.find("error"), std::string::npos) << report;
  EXPECT_NE(report.find("Channels...: 8"), std::string::npos) << report;
  const size_t duration = report.find("Duration...: ");
  ASSERT_NE(duration, std::string::npos) << report;
  int minutes = 0;
  double seconds = 0;
  // Both numbers must be read: "6:05.250" gives 6 and 5.25, hence 365.25 seconds. The limits below
  // are 5:45 and 7:00.
  ASSERT_EQ(std::sscanf(report.c_str() + duration, "Duration...: %d:%lf", &minutes, &seconds), 2) << report;
  const double length = minutes * 60 + seconds;
  EXPECT_GE(length, 345.0) << report;
  EXPECT_LE(length, 420.0) << report;
}

}  // namespace
}  // namespace content
