// The hardware-voice player against a recording UltraSound: the register
// writes of every tick, the tick clock and the interrupt handler.
#include <cstdio>

#include "tests/music/music_fixture.h"

#include "sound/irq.h"

namespace {

// Formats one register write as the text the recording card gives, because the tests compare
// writes as strings. Registers 01 to 05, 0A and 0B hold words and print four hex digits, the rest
// print two: Write(0, 0x01, 194) is "v0 01=00C2" and Write(0, 0x0D, 3) is "v0 0D=03".
std::string Write(int voice, uint8_t reg, int value) {
  char line[32];
  const bool word = (reg >= 0x01 && reg <= 0x05) || reg == 0x0A || reg == 0x0B;
  std::snprintf(line, sizeof line, word ? "v%d %02X=%04X" : "v%d %02X=%02X", voice, reg, value);
  return line;
}

// RampVolume on a voice whose volume's high byte is `from`, toward `to`.
std::vector<std::string> Ramp(int voice, uint8_t from, uint8_t to) {
  // The ramp in progress is halted first, even when no new one follows. Control writes are
  // expected twice in a row, here and at the end.
  std::vector<std::string> lines = {Write(voice, 0x0D, 3), Write(voice, 0x0D, 3)};
  // Nearby volumes can share a high byte, as 62 to 64 all do with FF, and then the two halting
  // writes are all that is expected.
  if (from == to) return lines;
  const int direction = from < to ? 0x00 : 0x40;
  // Registers 07 and 08 take the lower and upper bounds whatever the direction, so a ramp from FF
  // down to 0E gives 07=0E, 08=FF, 06=3F and then 0D=40 twice. The uint8_t around 0x3F keeps the
  // three pairs one type, which the braced list needs.
  for (const auto& [reg, value] : {std::pair{0x07, std::min(from, to)}, std::pair{0x08, std::max(from, to)},
                                   std::pair{0x06, uint8_t{0x3F}}})
    lines.push_back(Write(voice, static_cast<uint8_t>(reg), value));
  lines.push_back(Write(voice, 0x0D, direction));
  lines.push_back(Write(voice, 0x0D, direction));
  return lines;
}

// Joins expected write lists in order. The left operand is taken by value, so a named list such as
// `first` stays unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The writes of a C-4 of SimpleModule's sample (card address 0, looped
// 0..4000, volume 64) on a silent voice 0.
std::vector<std::string> FirstNote() {
  // The voice ramps down to the high byte of volume 0 and stops before its addresses change, then
  // starts looped and ramps up. The end address is the last byte, 3999, times 512: 0x1F3E00, split
  // into 001F and 3E00.
  return Ramp(0, 0x00, 0x0E) +
         std::vector<std::string>{Write(0, 0x00, 3), Write(0, 0x00, 3), Write(0, 0x0A, 0), Write(0, 0x0B, 0),
                                  Write(0, 0x02, 0), Write(0, 0x03, 0), Write(0, 0x04, 0x001F), Write(0, 0x05, 0x3E00),
                                  Write(0, 0x01, 194), Write(0, 0x00, 0x08)} +
         Ramp(0, 0x0E, 0xFF);
}

class GusPlayerTest : public MusicTest {
 protected:
  // The writes of each of `ticks` ticks.
  std::vector<std::vector<std::string>> Ticks(int ticks) {
    // Entry i holds the writes of tick i + 1 alone, so a write on the wrong tick fails as surely
    // as a wrong value.
    std::vector<std::vector<std::string>> writes;
    for (int tick = 0; tick < ticks; ++tick) {
      PlayTick();
      writes.push_back(gus->TakeWrites());
    }
    return writes;
  }
};

// The timer counts from the loaded value up to 256 in steps of 320 microseconds. Tempo 125 loads
// 192, leaving 64 steps or 20480 microseconds. The second check ties each table value to its tick
// length.
TEST_F(GusPlayerTest, TimerValues) {
  struct Case {
    uint8_t tempo, value;
    int tick_us;
  };
  for (const Case& c : {Case{125, 192, 20480}, Case{33, 18, 76160}, Case{255, 224, 10240}}) {
    EXPECT_EQ(TimerValue(c.tempo), c.value);
    EXPECT_EQ((256 - c.value) * 320, c.tick_us);
  }
}

TEST_F(GusPlayerTest, VolumeCurve) {
  EXPECT_EQ(VolumeCurve[0], 0x0E00);
  EXPECT_EQ(VolumeCurve[64], 0xFFF0);
  // Ramps work on high bytes, so slides among these three volumes change nothing on the card.
  for (int v : {62, 63, 64}) EXPECT_EQ(VolumeCurve[v] >> 8, 0xFF);
  EXPECT_EQ(VolumeCurve[17], 0xE000);
  EXPECT_EQ(VolumeCurve[33], 0xF080);
  for (int v = 1; v < 65; ++v) EXPECT_LT(VolumeCurve[v - 1], VolumeCurve[v]) << v;
}

// The length of `expected` also sets how many ticks are played. At speed 6 seven entries cover row
// 0 and the first tick of row 1.
struct TraceCase {
  const char* name;
  std::vector<std::tuple<int, int, S3mEvent>> events;     // row, channel
  std::vector<std::vector<std::string>> expected;        // per tick, from the first
};

TEST_F(GusPlayerTest, RegisterWritesPerTick) {
  const std::vector<std::string> none;
  // The sample offset case splits this list at 16: seven ramp writes and nine set-up writes come
  // first, and the write that starts the voice comes after. The new current address has to land
  // between them.
  const std::vector<std::string> first = FirstNote();
  const uint8_t e3 = VolumeCurve[20] >> 8;
  // An empty entry demands a tick without any writes. The cut S C2 falls on the third entry since
  // the row's first tick counts as 0, and offset 2 means 512 bytes, whose address times 512 is
  // 0x40000, hence 0004 and 0000.
  const TraceCase cases[] = {
      {"a note with its instrument", {{0, 0, Ev(Note(4, 0), 1)}}, {FirstNote(), none, none, none, none, none, none}},
      {"note off with a volume byte ramps the stopped voice",
       {{0, 0, Ev(Note(4, 0), 1)}, {1, 0, Ev(content::kNoteOff, 0, 20)}},
       {FirstNote(), none, none, none, none, none,
        Ramp(0, 0xFF, 0x0E) + std::vector<std::string>{Write(0, 0x00, 3), Write(0, 0x00, 3), Write(0, 0x0A, 0),
                                                        Write(0, 0x0B, 0), Write(0, 0x00, 0x0B)} +
            Ramp(0, 0x0E, e3)}},
      {"a slide up at 64 starts no ramp",
       {{0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('D'), 0x10)}},
       {FirstNote(), Ramp(0, 0xFF, 0xFF), Ramp(0, 0xFF, 0xFF), Ramp(0, 0xFF, 0xFF), Ramp(0, 0xFF, 0xFF),
        Ramp(0, 0xFF, 0xFF), none}},
      {"note cut ramps to silence on its tick",
       {{0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('S'), 0xC2)}},
       {FirstNote(), none, Ramp(0, 0xFF, 0x0E), none, none, none, none}},
      {"portamento writes the frequency per tick",
       {{0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('E'), 0x01)}},
       {FirstNote(), {Write(0, 0x01, 183)}, {Write(0, 0x01, 182)}, {Write(0, 0x01, 182)}, {Write(0, 0x01, 180)},
        {Write(0, 0x01, 180)}, none}},
      {"tempo reprograms timer 2",
       {{0, 0, Cmd('T', 64)}},
       {{Write(0, 0x45, 0), Write(0, 0x47, 132), Write(0, 0x45, 8)}}},
      {"sample offset moves the current address",
       {{0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('O'), 2)}},
       {std::vector<std::string>(first.begin(), first.begin() + 16) +
        std::vector<std::string>{Write(0, 0x0A, 0x0004), Write(0, 0x0B, 0)} +
        std::vector<std::string>(first.begin() + 16, first.end())}},
      {"a bad instrument silences as a note off",
       {{0, 0, Ev(Note(4, 0), 1)}, {1, 0, Ev(Note(5, 0), 3)}},
       {FirstNote(), none, none, none, none, none,
        Ramp(0, 0xFF, 0x0E) + std::vector<std::string>{Write(0, 0x00, 3), Write(0, 0x00, 3)}}},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // FirstNote assumes a silent voice 0, so each case needs a machine without the volumes left by
    // the last one.
    Boot();
    S3mModule module = SimpleModule();
    for (const auto& [row, channel, event] : c.events) content::PlaceEvent(module, 0, row, channel, event);
    ASSERT_EQ(Load(module, kUltraSound), std::nullopt);
    EXPECT_EQ(Ticks(static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST_F(GusPlayerTest, TickClock) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, S3mEvent>> events;
    std::vector<int> row_ticks;  // ticks (from 1) on which a row is read
  };
  // Effects apply in channel order. A3 before SE2 gives 3 × 2 = 6 ticks, so row 1 is read on tick
  // 7. SE2 before A3 first sets 12, which A3 then replaces with 3, so row 1 comes on tick 4.
  const Case cases[] = {
      {"speed 6", {}, {1, 7, 13}},
      {"A3 counts at once", {{0, 0, Cmd('A', 3)}}, {1, 4, 7}},
      {"SE2 doubles the row", {{0, 0, Cmd('S', 0xE2)}}, {1, 13, 19}},
      {"SE0 does nothing", {{0, 0, Cmd('S', 0xE0)}}, {1, 7, 13}},
      {"SE after A counts speed × y", {{0, 0, Cmd('A', 3)}, {0, 1, Cmd('S', 0xE2)}}, {1, 7, 10}},
      {"A after SE wins", {{0, 0, Cmd('S', 0xE2)}, {0, 1, Cmd('A', 3)}}, {1, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    S3mModule module = SimpleModule(2);
    for (const auto& [row, channel, event] : c.events) content::PlaceEvent(module, 0, row, channel, event);
    ASSERT_EQ(Load(module, kUltraSound), std::nullopt);
    std::vector<int> row_ticks;
    // Playing stops once as many rows have been read as the case lists.
    for (int tick = 1; row_ticks.size() < c.row_ticks.size(); ++tick) {
      const uint32_t rows = RowsProcessed;
      PlayTick();
      if (RowsProcessed != rows) row_ticks.push_back(tick);
    }
    EXPECT_EQ(row_ticks, c.row_ticks);
  }
}

// Follows one slide through three rows. The tick that reads a row does not slide, so at speed 6
// there are five steps: 64 to 59, then 40 to 35.
TEST_F(GusPlayerTest, TickActionsLastTheirRowAtAnySpeed) {
  S3mModule module = SimpleModule(2);
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1, content::kNoVolume, Command('D'), 0x01));
  content::PlaceEvent(module, 0, 1, 0, Ev(content::kNoNote, 0, 40, Command('D'), 0x01));
  content::PlaceEvent(module, 0, 2, 0, Cmd('D', 0x01));
  // Speed 1 makes the reading tick the row's only one, leaving the slide set on channel 0 no tick
  // to run on.
  content::PlaceEvent(module, 0, 2, 1, Cmd('A', 1));
  ASSERT_EQ(Load(module, kUltraSound), std::nullopt);
  for (int tick = 0; tick < 6; ++tick) PlayTick();
  EXPECT_EQ(Channels[0].volume, 59);  // slid on the row's ticks 2..6
  PlayTick();
  EXPECT_EQ(Channels[0].volume, 40);
  for (int tick = 0; tick < 5; ++tick) PlayTick();
  EXPECT_EQ(Channels[0].volume, 35);
  EXPECT_EQ(Channels[0].tick_action, TickAction::kNone);  // cleared on the row's last tick
  PlayTick();  // row 2: speed 1, its slide never runs
  EXPECT_EQ(Channels[0].tick_action, TickAction::kVolumeSlideDown);
  // The leftover action is dropped here without sliding, so the volume stays at 35.
  PlayTick();
  EXPECT_EQ(Channels[0].volume, 35);
  EXPECT_EQ(Channels[0].tick_action, TickAction::kNone);
}

TEST_F(GusPlayerTest, BackEndsDifferInInstrumentsAndVolumes) {
  S3mModule module = SimpleModule();
  module.instruments[0].volume = 50;
  content::S3mInstrument second = module.instruments[0];
  // Twice the first instrument's rate, so the two pitch constants differ and show which instrument
  // supplied one.
  second.c2spd = 16726;
  second.volume = 30;
  module.instruments.push_back(second);
  content::PlaceEvent(module, 0, 0, 0, Ev(Note(4, 0), 1, 20));
  content::PlaceEvent(module, 0, 1, 0, Ev(Note(4, 2)));
  content::PlaceEvent(module, 0, 2, 0, Ev(content::kNoNote, 2));
  content::PlaceEvent(module, 0, 3, 0, Ev(content::kNoteOff));
  content::PlaceEvent(module, 0, 4, 0, Ev(Note(4, 0)));

  struct Row {
    int volume;
    uint32_t pitch_constant;  // in units of the first instrument's
    int instrument;
  };
  // At 44100 the mixer's pitch constants equal those of the UltraSound load further down, which
  // lets `first` be compared on both back ends.
  ASSERT_EQ(Load(module, kSoundBlaster, 44100), std::nullopt);
  const uint32_t first = ReadU32(InstrumentHeader(1) + s3m::kC2Spd), second_pitch = ReadU32(InstrumentHeader(2) + s3m::kC2Spd);
  std::vector<Row> blaster;
  for (int row = 0; row < 5; ++row) {
    // The mixing back end is stepped by whole rows, without ticks. The UltraSound loop below needs
    // six ticks for each row.
    ProcessRow();
    blaster.push_back({Channels[0].volume, Channels[0].pitch_constant, Channels[0].instrument});
  }
  EXPECT_EQ(blaster[1].volume, 20);                  // keeps the volume
  EXPECT_EQ(blaster[2].pitch_constant, second_pitch);  // takes the pitch constant
  EXPECT_EQ(blaster[3].instrument, 0);
  EXPECT_EQ(blaster[4].instrument, 0);               // stays silent

  Boot();
  ASSERT_EQ(Load(module, kUltraSound), std::nullopt);
  std::vector<Row> voices;
  std::vector<uint8_t> controls;
  for (int row = 0; row < 5; ++row) {
    for (int tick = 0; tick < 6; ++tick) PlayTick();
    voices.push_back({Channels[0].volume, Channels[0].pitch_constant, Channels[0].instrument});
    controls.push_back(Channels[0].voice_control);
  }
  EXPECT_EQ(voices[1].volume, 50);          // back to the default
  EXPECT_EQ(voices[2].pitch_constant, first);  // keeps the pitch constant
  EXPECT_EQ(voices[2].volume, 30);
  // 0x0B is the loop bit 08 with the stop bits 03. The channel keeps its instrument through the
  // note off, so the next bare note can restart it, whereas the mixing path has reset its
  // instrument to 0.
  EXPECT_EQ(controls[3], 0x0B);             // stopped, looped
  EXPECT_EQ(voices[4].instrument, 2);       // plays the last instrument
  EXPECT_EQ(controls[4], 0x08);
}

TEST_F(GusPlayerTest, StartAndInterrupt) {
  ASSERT_EQ(Load(SimpleModule(), kUltraSound), std::nullopt);
  StartUltraSound();
  // 192 is the timer value of tempo 125. The two port writes follow the timer's own registers.
  EXPECT_EQ(gus->TakeWrites(), (std::vector<std::string>{Write(0, 0x47, 192), Write(0, 0x45, 8), "port+8=04", "port+9=02"}));
  EXPECT_TRUE(UltraSoundHandlerInstalled);
  EXPECT_EQ(machine().Vector(IrqVector(5)), machine().CodeAddress(UltraSoundInterrupt));
  // A countdown of 1 makes the first timer interrupt read a row at once.
  EXPECT_EQ(TickCountdown, 1);

  // With no timer bit in the status the handler must leave both the card and the song position
  // alone.
  gus->status = 0;
  UltraSoundInterrupt();
  EXPECT_EQ(gus->TakeWrites(), std::vector<std::string>{});
  EXPECT_EQ(RowsProcessed, 0u);

  // Bit 08 reports timer 2. The handler clears and re-enables it through register 45, or no
  // further tick would arrive, and the row it reads is empty, so no voice writes follow.
  gus->status = 0x08;
  UltraSoundInterrupt();
  EXPECT_EQ(gus->TakeWrites(), (std::vector<std::string>{Write(0, 0x45, 0), Write(0, 0x45, 8)}));
  EXPECT_EQ(RowsProcessed, 1u);
  StopUltraSound();
  EXPECT_FALSE(UltraSoundHandlerInstalled);
}

}  // namespace
