// The whole show, headless, on each sound path: two runs give the same frames,
// the same sound and the same timeline, byte for byte. So do two runs of a
// slower machine (--fps 70) started at different wall times, one of them
// while other shows load the machine.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/reliability/fluxor_process.h"

namespace reliability {
namespace {

// Every 7th screen (ten a second) is written; a sanitizer build keeps one a
// second.
const std::string kFramesEvery = kSanitized ? "70" : "7";

struct ShowCase {
  const char* name;
  std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& out, const ShowCase& show) { return out << show.name; }

// What a run leaves, reduced to hashes: one per written frame, the sound's and
// the timeline's.
struct ShowRecord {
  RunResult result;
  std::vector<std::pair<std::string, uint64_t>> frames;  // file name, hash
  uint64_t audio = 0;
  std::string timeline;
};

Invocation ShowInvocation(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  Invocation invocation;
  invocation.directory = dir;
  invocation.args = {"--headless", "--frames", "frames", "--frames-every", kFramesEvery, "--wav", "show.wav",
                     "--timeline", "show.jsonl"};
  invocation.args.insert(invocation.args.end(), args.begin(), args.end());
  return invocation;
}

ShowRecord Record(const std::filesystem::path& dir, RunResult result) {
  ShowRecord record;
  record.result = std::move(result);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "frames"))
    record.frames.emplace_back(entry.path().filename().string(), Fnv1a(ReadWholeFile(entry.path())));
  std::sort(record.frames.begin(), record.frames.end());
  record.audio = Fnv1a(ReadWholeFile(dir / "show.wav"));
  record.timeline = ReadWholeFile(dir / "show.jsonl");
  return record;
}

uint64_t FramesHash(const ShowRecord& record) {
  std::string all;
  for (const auto& [name, hash] : record.frames) all += name + std::to_string(hash);
  return Fnv1a(all);
}

void ExpectSameShow(const ShowRecord& a, const ShowRecord& b, const std::string& name) {
  ASSERT_EQ(a.result.ending.status, 0) << a.result.err;
  ASSERT_EQ(b.result.ending.status, 0) << b.result.err;
  const std::vector<Event> events = ParseTimeline(a.timeline);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().ev, "exit");
  EXPECT_EQ(events.back().code, 0);
  EXPECT_EQ(a.timeline, b.timeline);
  EXPECT_EQ(a.audio, b.audio) << "the two runs' sound differs";
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    ASSERT_EQ(a.frames[i], b.frames[i]) << "first frame that differs";
  }
  EXPECT_GT(a.frames.size(), 300u / (kSanitized ? 10 : 1)) << "a show of six minutes";
  std::printf("%-10s show of %s s: %zu frames, frames %016" PRIx64 ", sound %016" PRIx64 ", timeline %016" PRIx64 "\n",
              name.c_str(), SecondsText(events.back().t_us).c_str(), a.frames.size(), FramesHash(a), a.audio,
              Fnv1a(a.timeline));
}

class ShowDeterminism : public ReliabilityTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowDeterminism, TwoRunsGiveTheSameFramesSoundAndTimeline) {
  const std::filesystem::path a = RunDirectory("a"), b = RunDirectory("b");
  const std::vector<RunResult> results =
      RunAll({ShowInvocation(a, GetParam().args), ShowInvocation(b, GetParam().args)});
  ExpectSameShow(Record(a, results[0]), Record(b, results[1]), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    SoundPaths, ShowDeterminism,
    ::testing::Values(ShowCase{"none", {"--sound", "none"}},
                      ShowCase{"sb8000", {"--sound", "sb", "--rate", "8000"}},
                      ShowCase{"sb10000", {"--sound", "sb", "--rate", "10000"}},
                      ShowCase{"sb16000", {"--sound", "sb", "--rate", "16000"}},
                      ShowCase{"sb20000", {"--sound", "sb", "--rate", "20000"}},
                      ShowCase{"gus", {"--sound", "gus"}}),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST_F(ReliabilityTest, SlowMachineRunsAgreeAcrossWallTimesAndLoads) {
  const std::vector<std::string> args = {"--sound", "sb", "--rate", "20000", "--fps", "70"};
  const std::filesystem::path a = RunDirectory("a"), b = RunDirectory("b");
  FluxorProcess first(ShowInvocation(a, args));
  ASSERT_TRUE(first.started());
  const Ending first_ending = first.Wait();

  // Later, and beside two other shows that compete for the machine.
  std::vector<std::unique_ptr<FluxorProcess>> load;
  for (const char* name : {"load1", "load2"}) {
    Invocation busy;
    busy.directory = RunDirectory(name);
    busy.args = {"--headless", "--sound", "gus"};
    load.push_back(std::make_unique<FluxorProcess>(busy));
  }
  FluxorProcess second(ShowInvocation(b, args));
  ASSERT_TRUE(second.started());
  const Ending second_ending = second.Wait();
  for (auto& busy : load) busy->Wait();

  ExpectSameShow(Record(a, {first_ending, first.Out(), first.Err()}),
                 Record(b, {second_ending, second.Out(), second.Err()}), "fps70");
}

}  // namespace
}  // namespace reliability
