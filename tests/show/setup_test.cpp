// The sound setup's device answers: the rate question, the echoes, the
// device steps in their order and the three failure messages.
#include "runtime/platform.h"
#include "show/setup.h"
#include "show/startup.h"
#include "tests/music/music_fixture.h"

#include "runtime/datafile.h"
#include "sound/sound_blaster.h"

namespace {

class SetupTest : public MusicTest {
 protected:
  // Set ahead of Boot(), which the tests reach through Answer().
  SetupTest() {
    config.ultrasound.installed = true;
    host.keys_forever = false;
  }

  void SetUp() override {
    // These globals survive from one test to the next, so a stale flag could pass for this run's
    // result.
    MusicTest::SetUp();
    SetupFailed = false;
    SoundBlasterPresent = false;
    UltraSoundPresent = false;
    ProgramPrefixSegment = machine().PspSegment();
  }

  // A data file whose module is SimpleModule().
  void WriteDataFile() {
    // The module has to start exactly at kModuleOffset; the bytes before it are only padding.
    std::string bytes(kModuleOffset, '\0');
    const std::vector<uint8_t> module = content::WriteS3m(SimpleModule());
    bytes.append(module.begin(), module.end());
    WriteFile(DataFileName, bytes);
  }

  // Answers the questions with `keys` and runs the setup.
  bool Answer(const std::string& keys) {
    host.TypeText(10 * TestHost::kMillisecond, keys);
    Boot();
    // Taken again because the value from SetUp belongs to the machine before this boot.
    ProgramPrefixSegment = machine().PspSegment();
    return SoundSetup();
  }

  std::string Row(int row) {
    std::string line;
    for (int col = 0; col < 80; ++col)
      line += static_cast<char>(*machine().At(0xB800, static_cast<uint16_t>((row * 80 + col) * 2)));
    line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
    return line;
  }
};

TEST_F(SetupTest, SoundBlasterAsksForTheRate) {
  WriteDataFile();
  // The 0 picks the Sound Blaster and the 2 picks the rate; x, 9 and a are skipped.
  ASSERT_TRUE(Answer("x90a2"));  // letters and digits above 3 are ignored
  EXPECT_EQ(SoundDevice, kSoundBlaster);
  // The menu says 16000 Hz, but the rate kept is 1000000 / 62 = 16129.
  EXPECT_EQ(MixRate, 16129u);
  EXPECT_EQ(Row(4), "Selection          : 0");
  const char* menu[] = {"Select Mixing Rate : 0 -  8000 Hz", "                     1 - 10000 Hz",
                        "                     2 - 16000 Hz", "                     3 - 20000 Hz", "",
                        "Selection          : 2"};
  for (int row = 6; row <= 11; ++row) EXPECT_EQ(Row(row), menu[row - 6]) << row;
  EXPECT_EQ(Row(5), "");
  EXPECT_TRUE(SoundBlasterPresent);
  // 322 is 16129 / 50 rounded down, the samples of one tick, and a row has six ticks.
  EXPECT_EQ(SoundBlasterMixer.samples_per_row, 6 * 322);  // the module is loaded at 16129 Hz
  EXPECT_FALSE(SetupFailed);
}

TEST_F(SetupTest, UltraSoundLoadsIntoTheCard) {
  WriteDataFile();
  ASSERT_TRUE(Answer("1"));
  EXPECT_EQ(Row(4), "Selection          : 1");
  // No rate question follows for this card, yet MixRate is still set.
  EXPECT_EQ(Row(6), "");
  EXPECT_TRUE(UltraSoundPresent);
  EXPECT_EQ(MixRate, 44100u);
  EXPECT_EQ(InsNum, 1);
}

TEST_F(SetupTest, FailuresLeaveOneMessage) {
  struct Case {
    const char* keys;
    bool sound_blaster, ultrasound;
    std::vector<std::string> environment;
    const char* message;
  };
  // The first case needs two digits because the rate is asked before the card is looked for. The
  // second has neither variable nor card and reports the variable, so that is checked first. In
  // the third a card is fitted, but the variable's settings do not lead to it.
  const Case cases[] = {
      {"03", false, true, {}, "Sound Blaster not detected."},
      {"1", true, false, {}, "ULTRASND environment variable not found."},
      {"1", true, true, {"ULTRASND=260,3,3,5,5"}, "UltraSound not detected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    config.sound_blaster.installed = c.sound_blaster;
    config.ultrasound.installed = c.ultrasound;
    config.host_environment = c.environment;
    // The previous case left this true; the new config takes effect at the boot inside Answer().
    SetupFailed = false;
    WriteDataFile();
    EXPECT_FALSE(Answer(c.keys));
    // The message stands alone in row 0, so the menu must have been cleared away.
    EXPECT_EQ(Row(0), c.message);
    for (int row = 1; row < 25; ++row) EXPECT_EQ(Row(row), "") << row;
    // A failed setup does not keep the device that was chosen.
    EXPECT_EQ(SoundDevice, kNoSound);
    EXPECT_TRUE(SetupFailed);
  }
}

}  // namespace
