// A module whose song never reaches the orders the show waits for: the waits
// give up, say so in the timeline, and the show goes on to its end. Many
// mutated modules, each run as a whole headless show, all end within a
// bound of machine time.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/datafile.h"
#include "tests/reliability/fluxor_process.h"

namespace reliability {
namespace {

constexpr uint32_t kOrderList = kModuleOffset + 0x60;
constexpr uint32_t kOrdNum = kModuleOffset + 0x20;
// The show lasts 360.5 s of machine time; each of its two waits for an
// order may add a minute when it gives up.
constexpr int64_t kLongestShowUs = 500'000'000;

class DamagedMusic : public ReliabilityTest {
 protected:
  Invocation ShowOn(const std::string& name, const std::string& data, const std::vector<std::string>& sound) {
    Invocation run;
    run.directory = RunDirectory(name);
    WriteWholeFile(run.directory / "damaged.exe", data);
    run.args = {"--headless", "--data", "damaged.exe", "--timeline", "t.jsonl"};
    run.args.insert(run.args.end(), sound.begin(), sound.end());
    return run;
  }
};

TEST_F(DamagedMusic, ASongThatNeverReachesTheCueGivesUpAndTheShowEnds) {
  // One byte: the end mark at entry 12 sends the song back to the start
  // before the shatter's order 19 and the town's order 33.
  std::string data = ReadWholeFile(kDataFile);
  data[kOrderList + 12] = static_cast<char>(0xFF);
  const std::vector<std::vector<std::string>> sounds = {{"--sound", "sb", "--rate", "8000"}, {"--sound", "gus"}};
  std::vector<Invocation> runs;
  for (size_t i = 0; i < sounds.size(); ++i) runs.push_back(ShowOn("run" + std::to_string(i), data, sounds[i]));
  const std::vector<RunResult> results = RunAll(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(sounds[i][1]);
    ASSERT_FALSE(results[i].ending.timed_out);
    EXPECT_EQ(results[i].ending.status, 0) << results[i].err;
    const std::string timeline = ReadWholeFile(runs[i].directory / "t.jsonl");
    int gave_up = 0;
    for (const Event& event : ParseTimeline(timeline)) {
      if (event.ev != "wait" || FieldOf(event.line, "gave_up") != "true") continue;
      ++gave_up;
      EXPECT_TRUE(FieldOf(event.line, "what") == "order>=19" || FieldOf(event.line, "what") == "order>=33")
          << event.line;
    }
    EXPECT_EQ(gave_up, 2) << timeline;
    EXPECT_NE(timeline.find("\"ev\":\"scene\",\"name\":\"credits\""), std::string::npos);
  }
}

TEST_F(DamagedMusic, EveryMutatedModuleEndsWithinABoundOfMachineTime) {
  const std::string good = ReadWholeFile(kDataFile);
  const uint32_t entries = static_cast<uint8_t>(good[kOrdNum]) | static_cast<uint8_t>(good[kOrdNum + 1]) << 8;
  std::mt19937 random(21);
  std::vector<Invocation> runs;
  for (int i = 0; i < 24; ++i) {
    std::string data = good;
    // A few bytes of the order list, and a few anywhere in the module.
    for (int k = 0; k < 1 + i % 3; ++k)
      data[kOrderList + random() % entries] = static_cast<char>(random() % 3 == 0 ? 0xFF : random() % 64);
    for (int k = 0; k < i % 4; ++k)
      data[kModuleOffset + random() % (good.size() - kModuleOffset)] = static_cast<char>(random());
    const std::vector<std::string> sound =
        i % 2 == 0 ? std::vector<std::string>{"--sound", "sb", "--rate", "10000"}
                   : std::vector<std::string>{"--sound", "gus"};
    runs.push_back(ShowOn("mutant" + std::to_string(i), data, sound));
  }
  const std::vector<RunResult> results = RunAll(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("mutant " + std::to_string(i));
    ASSERT_FALSE(results[i].ending.timed_out);
    EXPECT_TRUE(results[i].ending.status == 0 || results[i].ending.status == 1) << results[i].err;
    const std::vector<Event> events = ParseTimeline(ReadWholeFile(runs[i].directory / "t.jsonl"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().ev, "exit");
    EXPECT_LE(events.back().t_us, kLongestShowUs);
  }
}

}  // namespace
}  // namespace reliability
