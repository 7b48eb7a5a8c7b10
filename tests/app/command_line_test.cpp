/*
 * Checks the command line from the outside and from the inside. Whole runs through AppRun show
 * that a bad command line gives status 2 with the usage, and that --help and --version succeed.
 * Direct calls of ParseCommandLine then show which values the options set, and SetupAnswerKeys
 * shows how --sound and --rate become key presses for the setup screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "tests/app/app_fixture.h"

namespace {

TEST_F(AppRun, BadCommandLinesExitTwoWithTheUsage) {
  // Each row must fail on its own. Many rows hold options that are valid alone and clash only
  // together, so a change to one option's rules can make a row pass or fail for another reason.
  // Rate 16129 fails with sb, for instance, while 16000 and 20000 are accepted in the tests below.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"show"},
      {"--sound", "loud"},
      {"--sound"},
      {"--rate", "16129", "--sound", "sb"},
      {"--rate", "8000"},
      {"--rate", "8000", "--sound", "none"},
      {"--fps", "0"},
      {"--fps", "fast"},
      {"--frames-every", "2"},
      {"--headless", "--frames", "d", "--frames-every", "0"},
      {"--frames", "d"},
      {"--headless", "--scale", "2"},
      {"--scale", "0"},
      {"--esc-at", "-1"},
      {"--esc-at", "1.5.2"},
      {"--esc-at", "1."},
      {"--keys", "2\x01"},
      {"--sb", "220"},
      {"--sb", "220,7", "--no-sb"},
      {"--gus", "zz,5"},
      {"--conventional-kb", "1000"},
      {"--help=yes"},
      {"--headless", "--record", "show.avi"},
      {"--record", "show.mp4"},
      {"--headless", "--start-at", "nowhere"},
      {"--headless", "--start-at", "-3"},
      {"--start-at", "town"},  // the window would show nothing to answer the setup screen on
      {"--headless", "--sound", "none", "--start-at", "town", "--volume", "50"},
      {"--gus", "220,5"},      // on the Sound Blaster's ports
      {"--sb", "340,7"},       // on the UltraSound's upper ports
      {"--headless"},                                      // no answer to the setup screen's first question
      {"--headless", "--sound", "sb"},                     // nor to its second
      {"--sound", "sb", "--start-at", "town"},             // the same, unseen before the moment
      {"--record", "show.mp4", "--sound", "gus", "--scale", "2"},  // a recording runs headless
      {"--volume", "101"},
      {"--headless", "--sound", "none", "--no-osd"},
      {"--headless", "--sound", "none", "--loop"},  // a loop is for the window
      {"--sound", "none", "--start-at", "1:5"},
      {"--sound", "none", "--start-at", "1:60"},
      {"--sound", "none", "--start-at", "1:305"},
      {"--sound", "none", "--start-at", ":30"},
      {"-x"},
  };
  for (const std::vector<std::string>& args : cases) {
    EXPECT_EQ(Run(args), 2) << args[0];
    // Status 2 alone would not show that the user was told how to call the program.
    EXPECT_NE(err_.find("usage: fluxor"), std::string::npos) << args[0];
  }
}

TEST_F(AppRun, HelpListsEveryOption) {
  EXPECT_EQ(Run({"--help"}), 0);
  for (const char* option :
       {"--sound", "--rate", "--headless", "--record", "--wav", "--frames", "--frames-every", "--fps", "--start-at",
        "--keys", "--esc-at", "--timeline", "--data", "--scale", "--fullscreen", "--sb", "--no-sb", "--gus",
        "--no-gus", "--conventional-kb", "--volume", "--no-osd", "--loop", "--help", "--version"}) {
    // The line break and two spaces before the name, and the space after it, tie the match to the
    // option's own entry. A mention in running text does not count, nor does "--frames-every" for
    // "--frames".
    EXPECT_NE(out_.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(out_.rfind("fluxor ", 0), 0u);
}

TEST(CommandLine, OptionsReachTheirSettings) {
  // Mixes the two ways to give a value, "--sb=230,5" and "--fps max". The port is read as
  // hexadecimal, so 230 means 0x230.
  const Options o = ParseCommandLine({"--headless", "--sb=230,5", "--no-gus", "--conventional-kb", "512", "--fps",
                                      "max", "--esc-at", "12.05", "--keys", "2x", "--frames", "out",
                                      "--frames-every", "7"});
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.sound_blaster.port, 0x230);
  EXPECT_EQ(o.sound_blaster.irq, 5);
  EXPECT_FALSE(o.ultrasound.installed);
  EXPECT_EQ(o.conventional_kb, 512);
  EXPECT_EQ(o.pacing, pc::FramePacing::kUnlimited);
  // Times are whole nanoseconds. The digits after the point are a fraction, so ".05" is 50 ms and
  // 12.05 s is 12,050,000,000.
  EXPECT_EQ(o.esc_at, 12'050'000'000);
  EXPECT_EQ(o.keys, "2x");
  EXPECT_EQ(o.frames_every, 7);

  EXPECT_EQ(ParseCommandLine({"--fps", "35"}).fps, 35);
  // Nine decimals reach down to a single nanosecond.
  EXPECT_EQ(ParseSeconds("0.000000001"), 1);
  // The same option takes a scene's name or a time, and fills `scene` or `time` accordingly.
  EXPECT_EQ(ParseCommandLine({"--start-at", "town", "--sound", "none"}).start_at->scene, "town");
  // Minutes count 60 s each, so "1:30.5" is 60 + 30.5 = 90.5 s. The seconds after a colon need two
  // digits below 60, as the refused "1:5" and "1:60" above show.
  for (const auto& [text, time] : std::vector<std::pair<std::string, pc::Nanos>>{
           {"90.5", 90'500'000'000}, {"1:30", 90'000'000'000}, {"1:30.5", 90'500'000'000}, {"0:05", 5'000'000'000},
           {"12:00", 720'000'000'000}})
    EXPECT_EQ(ParseCommandLine({"--headless", "--sound", "none", "--start-at", text}).start_at->time, time) << text;
  const Options recording = ParseCommandLine({"--sound", "sb", "--rate", "20000", "--record", "show.mp4"});
  EXPECT_TRUE(recording.headless) << "a recording is never made in real time";
  EXPECT_TRUE(ParseCommandLine({"-h"}).help);
  const Options window = ParseCommandLine({"--volume", "0", "--no-osd", "--loop"});
  // 0 is a valid volume and must not be mistaken for one that was not given, which is 100.
  EXPECT_EQ(window.volume_percent, 0);
  EXPECT_FALSE(window.notes);
  EXPECT_TRUE(window.loop);
  EXPECT_EQ(ParseCommandLine({}).volume_percent, 100);
  // Headless runs need the setup questions answered. Here --keys is enough, though the rate is
  // missing.
  EXPECT_TRUE(ParseCommandLine({"--headless", "--sound", "sb", "--keys", "03"}).headless)
      << "a script may answer the questions itself";
  EXPECT_FALSE(ParseCommandLine({"--sb", "240,5", "--no-gus"}).ultrasound.installed)
      << "one card may take the other's place when that one is left out";
}

// The keys are 0 for sb, 1 for gus and 2 for none, followed by the key for the rate where one is
// given.
TEST(CommandLine, SoundAndRateAnswerTheSetupQuestionsInOrder) {
  EXPECT_EQ(SetupAnswerKeys(ParseCommandLine({"--sound", "none"})), "2");
  // The sound key comes first even though --rate was written first, because the setup screen asks
  // in that order. An answer in the wrong order would go to the wrong question.
  EXPECT_EQ(SetupAnswerKeys(ParseCommandLine({"--rate", "16000", "--sound", "sb"})), "02");
  EXPECT_EQ(SetupAnswerKeys(ParseCommandLine({"--sound", "gus"})), "1");
  // No options mean no key presses, which leaves the questions to the user.
  EXPECT_EQ(SetupAnswerKeys(ParseCommandLine({})), "");
}

}  // namespace
