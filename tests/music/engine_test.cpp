// The playback engine on the Sound Blaster back-end, driven row by row and
// tick by tick the way the mixer drives it, with per-tick traces of one
// channel's state.
#include <algorithm>
#include <fstream>
#include <functional>
#include <tuple>

#include "tests/music/music_fixture.h"

namespace {

using Field = std::function<int(const ChannelState&)>;
// Selectors handed to Trace. A trace records one field, so a test that checks two fields of the
// same module has to play it twice.
const Field kVolume = [](const ChannelState& c) { return c.volume; };
const Field kPeriod = [](const ChannelState& c) { return c.period; };
const Field kOctave = [](const ChannelState& c) { return c.octave; };
const Field kInstrument = [](const ChannelState& c) { return c.instrument; };

// Plays the engine without a mixer: the helpers call the row and tick functions directly, so a
// test decides exactly when engine state is sampled.
class EngineTest : public MusicTest {
 protected:
  // Plays `rows` rows, recording `field` of channel 0 on every tick: after
  // the row is read and after each tick action, the tick actions cleared at
  // the row's end.
  std::vector<int> Trace(int rows, const Field& field) {
    // At the default speed of 6 each row adds six values, one after the row is read and five for
    // ticks 1 to 5, so Trace(2, ...) gives the twelve values the tables list. Speed is read again
    // on each pass, so a row that changes it changes the length of its own part.
    std::vector<int> trace;
    for (int row = 0; row < rows; ++row) {
      ProcessRow();
      trace.push_back(field(Channels[0]));
      for (int tick = 1; tick < Speed; ++tick) {
        RunTickAction(0, tick);
        trace.push_back(field(Channels[0]));
      }
      // Without this a slide started in one row would still be set in the next, and the traces
      // that stay flat in row 1 would go on moving.
      ClearTickActions();
    }
    return trace;
  }

  // (OrderCounter, pattern) after each of `rows` rows.
  std::vector<std::pair<int, int>> Positions(int rows) {
    // Tick actions are not run here, since only the order walk matters. OrderCounter already
    // points past the entry being played: the first row of entry 0 reports 1.
    std::vector<std::pair<int, int>> positions;
    for (int row = 0; row < rows; ++row) {
      ProcessRow();
      positions.emplace_back(OrderCounter, CurrentPattern);
    }
    return positions;
  }
};

// Patterns that each last one row (a C in their first row).
S3mModule OneRowPatterns(int patterns, std::vector<uint8_t> orders) {
  S3mModule module = SimpleModule();
  module.orders = std::move(orders);
  // The C in row 0 ends the pattern after that row, so each ProcessRow call moves one step along
  // the order list and a walk can be written as one pair per row.
  for (int p = 0; p < patterns; ++p) content::PlaceEvent(module, p, 0, 0, Cmd('C', 0));
  return module;
}

// The number of expected pairs also sets how many rows are played, so a case that should show the
// wrap to the start needs at least one pair beyond the end of its list.
struct OrderCase {
  const char* name;
  int patterns;
  std::vector<uint8_t> orders;
  std::vector<std::pair<int, int>> expected;  // (OrderCounter, pattern) per row
};

TEST_F(EngineTest, OrderListWalk) {
  // Entries that are passed over still count. In the first case 0xFE sits at index 8, so after
  // pattern 12 (counter 8) the next row reports counter 10 with pattern 23. The 0xFF at index 10
  // then sends the walk back to entry 0, which gives {1, 11} again. Anything behind an 0xFF is not
  // reached, as the second case shows.
  const OrderCase cases[] = {
      {"skip entry counts",
       24,
       {11, 13, 15, 18, 16, 16, 15, 12, 0xFE, 23, 0xFF},
       {{1, 11}, {2, 13}, {3, 15}, {4, 18}, {5, 16}, {6, 16}, {7, 15}, {8, 12}, {10, 23}, {1, 11}}},
      {"end mark restarts", 2, {0, 1, 0xFF, 1}, {{1, 0}, {2, 1}, {1, 0}, {2, 1}}},
      {"end of the list restarts", 2, {1, 0}, {{1, 1}, {2, 0}, {1, 1}}},
      {"pattern not in the module is passed over", 2, {0, 9, 1, 0xFF}, {{1, 0}, {3, 1}, {1, 0}}},
      {"leading skips", 1, {0xFE, 0xFE, 0, 0xFF}, {{3, 0}, {3, 0}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    ASSERT_EQ(Load(OneRowPatterns(c.patterns, c.orders)), std::nullopt);
    EXPECT_EQ(Positions(static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST_F(EngineTest, PatternsMissingFromTheFileArePassedOver) {
  // Pattern 1's parapointer is 0: it and every later pattern are absent.
  S3mModule module = OneRowPatterns(3, {1, 0, 2, 0xFF});
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  const size_t parapointer = PatternParapointerAt(bytes, 1);
  // The parapointer is a 16-bit value, so both of its bytes are cleared.
  bytes[parapointer] = bytes[parapointer + 1] = 0;
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  EXPECT_EQ(PatternsLoaded, 1);
  // Entry 0 names pattern 1, which is absent, so pattern 0 at index 1 plays with the counter at 2.
  // Next, pattern 2 at index 2 is passed over as well, 0xFF restarts the list, and pattern 1 is
  // skipped again, so every row reports {2, 0}.
  EXPECT_EQ(Positions(3), (std::vector<std::pair<int, int>>{{2, 0}, {2, 0}, {2, 0}}));
}

TEST_F(EngineTest, BreakAndJump) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, S3mEvent>> events;  // row, channel in pattern 0
    int rows_of_pattern_0;                             // rows played before pattern 1 starts
    int order_after;                                   // OrderCounter when the next pattern runs
    int next_pattern;
  };
  // B and C take effect only after their own row has played: a C in row 59 gives 60 rows of
  // pattern 0. With B and C in one row, B's target decides the next entry. B with 40 lies past the
  // four entries, so the walk restarts at entry 0 with the counter at 1.
  const Case cases[] = {
      {"C in row 59 plays row 59 first", {{59, 0, Cmd('C', 0x20)}}, 60, 2, 1},
      {"B jumps to the entry", {{3, 0, Cmd('B', 2)}}, 4, 3, 2},
      {"B and C in one row", {{5, 0, Cmd('B', 2)}, {5, 1, Cmd('C', 9)}}, 6, 3, 2},
      {"B past the list acts as its end", {{1, 0, Cmd('B', 40)}}, 2, 1, 0},
      {"no command plays all 64 rows", {}, 64, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    // Two channels, because one case puts B and C side by side in the same row.
    S3mModule module = SimpleModule(2);
    module.orders = {0, 1, 2, 0xFF};
    module.patterns.resize(3);
    for (const auto& [row, channel, event] : c.events) content::PlaceEvent(module, 0, row, channel, event);
    ASSERT_EQ(Load(module), std::nullopt);
    for (int row = 0; row < c.rows_of_pattern_0; ++row) {
      ProcessRow();
      ASSERT_EQ(CurrentPattern, 0) << "row " << row;
    }
    ProcessRow();
    EXPECT_EQ(CurrentPattern, c.next_pattern);
    EXPECT_EQ(OrderCounter, c.order_after);
    // One row of 64 has been played, so the new pattern began at its first row whatever number the
    // C carried. In the case that jumps back to pattern 0, this is also what tells a restart from
    // simply playing on.
    EXPECT_EQ(RowsLeft, 63);
  }
}

// Changes position the way an outside caller does, by clearing PatternActive and setting
// OrderCounter. Pattern 7 has played 11 of its 64 rows when the jump comes; the rest is dropped
// and the 0xFE at index 8 is not visited, because the counter is set straight to 9.
TEST_F(EngineTest, ForcedJumpSkipsTheRestOfTheEntry) {
  S3mModule module = SimpleModule();
  module.orders = {0, 1, 2, 3, 4, 5, 6, 7, 0xFE, 9, 0xFF};
  module.patterns.resize(10);
  ASSERT_EQ(Load(module), std::nullopt);
  OrderCounter = 7;
  PatternActive = false;
  ProcessRow();  // entry 7 starts
  for (int row = 0; row < 10; ++row) ProcessRow();
  // The two writes belong together. With interrupts off, no interrupt handler can run between them
  // and find the pattern ended while the counter still holds its old value.
  Cli();
  PatternActive = false;
  OrderCounter = 9;
  Sti();
  ProcessRow();
  EXPECT_EQ(CurrentPattern, 9);
  EXPECT_EQ(OrderCounter, 10);
}

// A note on channel 0 in row 0 with volume 32; `row0` and `row1` commands
// follow it in rows 0 and 1.
S3mModule SlideModule(uint8_t note, const S3mEvent& row0, const S3mEvent& row1) {
  S3mModule module = SimpleModule();
  // Copying row0 keeps its command and info; only the note, instrument and volume are overwritten.
  // Volume 32 leaves room to slide towards both limits, 0 and 64.
  S3mEvent first = row0;
  first.note = note;
  first.instrument = 1;
  first.volume = 32;
  content::PlaceEvent(module, 0, 0, 0, first);
  content::PlaceEvent(module, 0, 1, 0, row1);
  return module;
}

// The twelve values assume speed 6; a command here that changed the speed would change the length
// of the trace.
struct SlideCase {
  const char* name;
  S3mEvent row0, row1;
  std::vector<int> volumes;  // ticks 0..5 of rows 0 and 1
};

TEST_F(EngineTest, VolumeSlides) {
  const S3mEvent none = Ev(content::kNoNote);
  // Ordinary slides skip tick 0: D0F gives 32, 17, 2 and then stops at 0, and DF0 stops at 64.
  // Fine slides act once, on tick 0, and are picked by an F in one half of the info byte: DFF adds
  // 15 to reach 47, DF1 takes off 1. An info byte of 0 reuses the channel's last one, even one
  // left by another command, so D00 after E01 slides down by 1 per tick.
  const SlideCase cases[] = {
      {"D0F slides down by 15 per tick", Cmd('D', 0x0F), none, {32, 17, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"DF0 slides up by 15 per tick", Cmd('D', 0xF0), none, {32, 47, 62, 64, 64, 64, 64, 64, 64, 64, 64, 64}},
      {"DFF is a fine slide up by 15", Cmd('D', 0xFF), none, {47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47, 47}},
      {"DF1 is a fine slide down by 1", Cmd('D', 0xF1), none, {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31}},
      {"D32 slides down by 2 once", Cmd('D', 0x32), none, {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}},
      {"D00 repeats the remembered slide", Cmd('D', 0x02), Cmd('D', 0), {32, 30, 28, 26, 24, 22, 22, 20, 18, 16, 14, 12}},
      {"K and L slide as D", Cmd('K', 0x20), Cmd('L', 0), {32, 34, 36, 38, 40, 42, 42, 44, 46, 48, 50, 52}},
      {"the memory is shared with E", Cmd('E', 0x01), Cmd('D', 0), {32, 32, 32, 32, 32, 32, 32, 31, 30, 29, 28, 27}},
      {"a slide lasts only its row", Cmd('D', 0x01), none, {32, 31, 30, 29, 28, 27, 27, 27, 27, 27, 27, 27}},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    ASSERT_EQ(Load(SlideModule(Note(4, 0), c.row0, c.row1)), std::nullopt);
    EXPECT_EQ(Trace(2, kVolume), c.volumes);
  }
}

// Period and octave are listed apart because a slide over an octave edge changes both in the same
// tick.
struct PortamentoCase {
  const char* name;
  uint8_t note;
  S3mEvent row0, row1;
  std::vector<int> periods, octaves;  // ticks 0..5 of rows 0 and 1
};

TEST_F(EngineTest, Portamento) {
  const S3mEvent none = Ev(content::kNoNote);
  const uint8_t ds4 = Note(4, 3);  // period 1440
  // A larger period is a lower pitch, and periods stay within 907 (B) to 1712 (C), with the octave
  // held separately. Crossing an edge shifts the period by a fixed 806 rather than doubling or
  // halving it: 907 - 8 = 899 becomes 1705 in octave 5, and 1712 + 64 = 1776 becomes 970 in octave
  // 3. At the outermost edges there is no octave to move to, so 960 - 64 = 896 is held at 907.
  const PortamentoCase cases[] = {
      {"EF4 lowers the pitch once by 16", ds4, Cmd('E', 0xF4), none,
       {1456, 1456, 1456, 1456, 1456, 1456, 1456, 1456, 1456, 1456, 1456, 1456}, std::vector<int>(12, 4)},
      {"EE4 once by 4", ds4, Cmd('E', 0xE4), none,
       {1444, 1444, 1444, 1444, 1444, 1444, 1444, 1444, 1444, 1444, 1444, 1444}, std::vector<int>(12, 4)},
      {"E04 by 16 on ticks 1-5", ds4, Cmd('E', 0x04), none,
       {1440, 1456, 1472, 1488, 1504, 1520, 1520, 1520, 1520, 1520, 1520, 1520}, std::vector<int>(12, 4)},
      {"F04 and F00 raise it per tick", ds4, Cmd('F', 0x04), Cmd('F', 0),
       {1440, 1424, 1408, 1392, 1376, 1360, 1360, 1344, 1328, 1312, 1296, 1280}, std::vector<int>(12, 4)},
      {"up across the octave edge moves 806", Note(4, 11), Cmd('F', 0xE8), none,
       {1705, 1705, 1705, 1705, 1705, 1705, 1705, 1705, 1705, 1705, 1705, 1705}, std::vector<int>(12, 5)},
      {"down across the edge", Note(4, 0), Cmd('E', 0x10), none,
       {1712, 970, 1034, 1098, 1162, 1226, 1226, 1226, 1226, 1226, 1226, 1226},
       {4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"below C of octave 0 holds and ends the slide", Note(0, 1), Cmd('E', 0x08), Cmd('E', 0xE1),
       {1616, 1648, 1680, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712}, std::vector<int>(12, 0)},
      {"above B of octave 7 holds", Note(7, 10), Cmd('F', 0x10), none,
       {960, 907, 907, 907, 907, 907, 907, 907, 907, 907, 907, 907}, std::vector<int>(12, 7)},
  };
  for (const PortamentoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    ASSERT_EQ(Load(SlideModule(c.note, c.row0, c.row1)), std::nullopt);
    EXPECT_EQ(Trace(2, kPeriod), c.periods);
    // The first trace has already moved the channel, so the module is booted and loaded anew
    // before the octaves are recorded.
    Boot();
    ASSERT_EQ(Load(SlideModule(c.note, c.row0, c.row1)), std::nullopt);
    EXPECT_EQ(Trace(2, kOctave), c.octaves);
  }
}

TEST_F(EngineTest, PortamentoUpFrom910By8GoesUpAnOctave) {
  // A#-4 (960) − 4 × 12 = 912, − 2 = 910, − 8 = 902 → 1708 in octave 5.
  S3mModule module = SlideModule(Note(4, 10), Cmd('F', 0xFC), Cmd('F', 0xE2));
  content::PlaceEvent(module, 0, 2, 0, Cmd('F', 0xE8));
  ASSERT_EQ(Load(module), std::nullopt);
  ProcessRow();
  EXPECT_EQ(Channels[0].period, 912);
  ProcessRow();
  EXPECT_EQ(Channels[0].period, 910);
  ProcessRow();
  EXPECT_EQ(Channels[0].period, 1708);
  EXPECT_EQ(Channels[0].octave, 5);
  // The step has to be worked out from the new period and the new octave together; updating only
  // one of them would leave the channel sounding at a wrong pitch.
  EXPECT_EQ(Channels[0].step, NoteStep(Channels[0].pitch_constant, 1708, 5));
}

TEST_F(EngineTest, NoteCut) {
  struct Case {
    const char* name;
    S3mEvent row0, row1;
    std::vector<int> instrument;  // ticks 0..5 of rows 0 and 1
  };
  // A cut shows as instrument 0. Speed 6 has ticks 0 to 5, so a cut at tick 6 is not reached. In
  // the last case row 1 needs its own note and instrument: the channel was cut in row 0, and the
  // repeated cut at tick 5 would otherwise have nothing to silence.
  const Case cases[] = {
      {"SC3 silences from tick 3", Cmd('S', 0xC3), Ev(content::kNoNote), {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"SC6 at speed 6 does nothing", Cmd('S', 0xC6), Ev(content::kNoNote), std::vector<int>(12, 1)},
      {"SC0 does nothing", Cmd('S', 0xC0), Ev(content::kNoNote), std::vector<int>(12, 1)},
      {"S00 repeats the cut", Cmd('S', 0xC5), Ev(Note(4, 0), 1, content::kNoVolume, Command('S'), 0),
       {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    ASSERT_EQ(Load(SlideModule(Note(4, 0), c.row0, c.row1)), std::nullopt);
    EXPECT_EQ(Trace(2, kInstrument), c.instrument);
  }
}

TEST_F(EngineTest, SpeedAndTempoLimits) {
  struct Case {
    S3mEvent command;
    int speed, tempo;
  };
  // Each limit is tested from both sides: speeds 1 and 31 are taken while 0 and 32 leave the
  // default 6, and tempo 33 is taken while 32 leaves 125.
  const Case cases[] = {{Cmd('A', 0), 6, 125},   {Cmd('A', 32), 6, 125}, {Cmd('A', 31), 31, 125},
                        {Cmd('A', 1), 1, 125},   {Cmd('T', 32), 6, 125}, {Cmd('T', 33), 6, 33},
                        {Cmd('T', 255), 6, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.command.command) << "/" << int(c.command.info));
    Boot();
    S3mModule module = SimpleModule();
    content::PlaceEvent(module, 0, 0, 0, c.command);
    ASSERT_EQ(Load(module, kSoundBlaster, 20000), std::nullopt);
    ProcessRow();
    EXPECT_EQ(Speed, c.speed);
    EXPECT_EQ(Tempo, c.tempo);
    EXPECT_EQ(SamplesPerTick, 60 * 20000 / (24 * c.tempo));
    // The row length is built from the already truncated tick. Tempo 33 gives 1200000 / 792 = 1515
    // samples per tick and so 9090 per row; tempo 125 gives 400 and 2400.
    EXPECT_EQ(SamplesPerRow, c.speed * SamplesPerTick);
  }
}

TEST_F(EngineTest, NotesAndInstruments) {
  S3mModule module = SimpleModule();
  module.instruments[0].volume = 50;
  module.instruments[0].c2spd = 8363;
  content::S3mInstrument second = module.instruments[0];
  second.c2spd = 16726;
  second.volume = 20;
  module.instruments.push_back(second);
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1, 40));                 // volume byte over the default
  content::PlaceEvent(module, 0, 1, 0, Ev(Note(5, 0)));                        // no instrument: keeps volume
  content::PlaceEvent(module, 0, 2, 0, Ev(content::kNoNote, 2));               // instrument only
  content::PlaceEvent(module, 0, 3, 0, Ev(content::kNoteOff));                 // note off
  content::PlaceEvent(module, 0, 4, 0, Ev(Note(4, 0)));                        // silent channel stays silent
  // A second note off, so that row 6 starts from a stopped channel whatever the note in row 4 left
  // behind.
  content::PlaceEvent(module, 0, 5, 0, Ev(content::kNoteOff));
  content::PlaceEvent(module, 0, 6, 0, Ev(content::kNoNote, 1));               // instrument back, position kept
  ASSERT_EQ(Load(module, kSoundBlaster, 8000), std::nullopt);
  // 109568 is 1024 × 107, and 107 is C's period 1712 shifted down by octave 4. Both products fit
  // in 32 unsigned bits; the larger is about 1.83 billion.
  const uint32_t pitch1 = 8363u * 109568 / 8000, pitch2 = 16726u * 109568 / 8000;

  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 1);
  EXPECT_EQ(Channels[0].volume, 40);
  EXPECT_EQ(Channels[0].step, 1070u);  // 8363 × 1024 / 8000 position units per sample
  // Positions are planted by hand before a row so that a restart to 0 can be told from a position
  // that was kept.
  Channels[0].position = 5000;
  ProcessRow();
  EXPECT_EQ(Channels[0].volume, 40);
  EXPECT_EQ(Channels[0].position, 0u);
  // In octave 5 the period is 1712 >> 5 = 53, with the half dropped, so the step is 114539 / 53 =
  // 2161, slightly more than twice the 1070 of octave 4.
  EXPECT_EQ(Channels[0].step, pitch1 / 53);
  Channels[0].position = 7000;
  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 2);
  EXPECT_EQ(Channels[0].pitch_constant, pitch2);
  EXPECT_EQ(Channels[0].volume, 20);
  EXPECT_EQ(Channels[0].position, 7000u);
  // An instrument without a note brings its volume and pitch constant at once, but the step stays
  // as the last note set it.
  EXPECT_EQ(Channels[0].step, pitch1 / 53);
  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 0);
  EXPECT_EQ(Channels[0].step, 0u);
  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 0);
  ProcessRow();
  Channels[0].position = 1234;
  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 1);
  EXPECT_EQ(Channels[0].volume, 50);
  EXPECT_EQ(Channels[0].position, 1234u);
  // The instrument is back, but with no note to set a step the channel stands still at its kept
  // position.
  EXPECT_EQ(Channels[0].step, 0u);
}

TEST_F(EngineTest, UnplayableEntriesAreContained) {
  S3mModule module = SimpleModule(2);
  content::S3mInstrument empty;
  empty.is_sample = false;
  module.instruments.push_back(empty);
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1, 30));
  content::PlaceEvent(module, 0, 0, 1, Ev(Note(4, 0), 1, 30));
  content::PlaceEvent(module, 0, 1, 0, Ev(Note(5, 0), 2, 10));  // empty instrument: silent, volume still set
  content::PlaceEvent(module, 0, 1, 1, Ev(Note(4, 0), 1, 33)); // becomes the bad bytes below
  content::PlaceEvent(module, 0, 2, 1, Ev(Note(4, 0), 1, 34));
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  // Row 1, channel 1: instrument 7 (past InsNum) and volume 70. Row 2,
  // channel 1 is rewritten to channel 5 (past ChannelCount).
  auto find = [&](std::vector<uint8_t> pattern) {
    // Gives the offset of the first match. The volumes 33 and 34 are there to make the two entries
    // distinct, so each search lands on the intended row.
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) - bytes.begin();
  };
  const auto row1 = find({0x61, Note(4, 0), 1, 33});
  bytes[row1 + 2] = 7;
  bytes[row1 + 3] = 70;
  const auto row2 = find({0x61, Note(4, 0), 1, 34});
  bytes[row2] = 0x65;
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  ProcessRow();
  ProcessRow();
  EXPECT_EQ(Channels[0].instrument, 0);
  EXPECT_EQ(Channels[0].volume, 10);
  EXPECT_EQ(Channels[0].period, PeriodTable[0]);  // the note was not applied
  // The skipped C of octave 5 has the same period as the C of octave 4, so the octave is what
  // proves that the note was left out.
  EXPECT_EQ(Channels[0].octave, 4);
  EXPECT_EQ(Channels[1].instrument, 0);
  // The stored volume 70 is held at 64 and applied even though the instrument was refused.
  EXPECT_EQ(Channels[1].volume, 64);
  ProcessRow();
  EXPECT_EQ(Channels[1].volume, 64);
  EXPECT_EQ(Channels[5].volume, 0);
}

TEST_F(EngineTest, CommandsPastZAndNotesPastBAreIgnored) {
  S3mModule module = SimpleModule();
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('D'), 0x04));
  content::PlaceEvent(module, 0, 1, 0, Ev(Note(4, 9), 0, content::kNoVolume, Command('A'), 0x03));
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  const std::vector<uint8_t> row1 = {0xA0, Note(4, 9), 0, Command('A'), 3};
  const auto at = std::search(bytes.begin(), bytes.end(), row1.begin(), row1.end()) - bytes.begin();
  // The high half of a note byte is the octave and the low half the semitone, so 0x4C asks for
  // octave 4 and a semitone beyond B, which is 11.
  bytes[at + 1] = 0x4C;  // semitone 12
  bytes[at + 3] = 27;    // past Z
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  ProcessRow();
  Channels[0].position = 999;
  ProcessRow();
  // The info byte 3 would have set the speed had the command still been A. The unchanged position
  // shows that the note did not restart the sample, and the memory of 4 that the ignored command
  // did not store its info.
  EXPECT_EQ(Speed, 6);
  EXPECT_EQ(Channels[0].position, 999u);
  EXPECT_EQ(Channels[0].period, PeriodTable[0]);
  EXPECT_EQ(Channels[0].effect_memory, 0x04);
}

TEST_F(EngineTest, OutOfRangeStoredValuesAreBounded) {
  S3mModule module = SimpleModule();
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(7, 0), 1));
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  const size_t orders = bytes[0x20];
  // The instrument parapointers follow the order list, which begins at 0x60, and count in units of
  // 16 bytes.
  const size_t header = static_cast<size_t>(bytes[0x60 + orders] | bytes[0x61 + orders] << 8) * 16;
  bytes[header + 0x1C] = 99;  // default volume
  const std::vector<uint8_t> entry = {0x20, Note(7, 0), 1};
  const auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end()) - bytes.begin();
  bytes[at + 1] = 0xB0;  // C in octave 11: effective period 1712 >> 11 = 0
  for (uint8_t device : {kSoundBlaster, kUltraSound}) {
    SCOPED_TRACE(int(device));
    Boot();
    ASSERT_EQ(LoadBytes(bytes, device), std::nullopt);
    // An effective period of 0 must not be divided by. The Sound Blaster case shows this as a step
    // of 0; the UltraSound case looks for a zero among the values written to the card, so it plays
    // a whole tick first.
    if (device == kUltraSound) {
      PlayTick();
      const std::vector<std::string> writes = gus->TakeWrites();
      EXPECT_NE(std::find(writes.begin(), writes.end(), "v0 01=0000"), writes.end());
    } else {
      ProcessRow();
      EXPECT_EQ(Channels[0].step, 0u);
    }
    EXPECT_EQ(Channels[0].volume, 64);
    EXPECT_EQ(Channels[0].octave, 11);
  }
}

TEST_F(EngineTest, PatternDataThatRunsOutEndsTheRow) {
  S3mModule module = SimpleModule(2);
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1));
  content::PlaceEvent(module, 0, 1, 0, Ev(content::kNoNote, 0, 20));
  content::PlaceEvent(module, 0, 1, 1, Ev(Note(4, 0), 1, 30, Command('A'), 3));
  std::vector<uint8_t> bytes = content::WriteS3m(module);
  // Cut the stored length so that row 1's second entry lacks its last byte.
  const std::vector<uint8_t> entry = {0xE1, Note(4, 0), 1, 30, Command('A'), 3};
  const auto at = std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end()) - bytes.begin();
  const size_t parapointer = PatternParapointerAt(bytes, 0);
  const size_t pattern_start = static_cast<size_t>(bytes[parapointer] | bytes[parapointer + 1] << 8) * 16;
  // The length is counted from the pattern's own two length bytes. Adding 5 keeps five of the
  // entry's six bytes inside, so only the info byte of the A command is cut off.
  const uint16_t packed = static_cast<uint16_t>(at + 5 - pattern_start);
  bytes[pattern_start] = static_cast<uint8_t>(packed);
  bytes[pattern_start + 1] = static_cast<uint8_t>(packed >> 8);
  ASSERT_EQ(LoadBytes(bytes), std::nullopt);
  ProcessRow();
  ProcessRow();
  EXPECT_EQ(Channels[0].volume, 20);  // the complete entry before it applies
  // A partly readable entry is dropped whole: its note, instrument and volume were all there, yet
  // none is applied.
  EXPECT_EQ(Channels[1].instrument, 0);
  EXPECT_EQ(Speed, 6);
  // The pattern still lasts its 64 rows. The remaining 62 find no data, and the read position must
  // stay at the end of the data instead of running past it.
  for (int row = 2; row < 64; ++row) {
    ProcessRow();
    EXPECT_EQ(PatternReadPosition, PatternBytes[0]);
  }
  EXPECT_FALSE(PatternActive);
}

TEST_F(EngineTest, OrderChangesReachTheTimeline) {
  const std::string path = (directory() / "timeline.jsonl").string();
  machine().timeline().Open(path);
  ASSERT_EQ(Load(OneRowPatterns(2, {0, 0xFE, 1, 0xFF})), std::nullopt);
  Positions(3);
  machine().timeline().Close();
  std::ifstream in(path);
  // The value must be the last field of each timeline line: the text after the key is kept up to,
  // but without, the line's final character.
  std::string line, values;
  while (std::getline(in, line)) values += line.substr(line.find("\"value\":") + 8, line.size() - line.find("\"value\":") - 9) + " ";
  // Each single change of the counter is logged, not just where a row ends up. Row 1 gives 1; row
  // 2 passes the 0xFE at 2 and plays entry 2 at 3; row 3 meets 0xFF, goes to 0 and then to 1.
  EXPECT_EQ(values, "1 2 3 0 1 ");
}

}  // namespace
