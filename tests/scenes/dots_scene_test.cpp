// Headless runs of the program with the fourth scene as its only scene: the
// phases of both halves with their lengths, the balls' states against their
// clock on each tick rate, ESC, and frames at two dozen moments (as PNG under
// FLUXOR_TEST_PNG_DIR).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "tests/scenes/dots_support.h"

namespace {

using namespace dots_test;

struct PhaseLength {
  const char* name;
  long retraces;
};

// The chain after the fall: morphs of 91 frames, shows until their frame
// count or path marker, the free spin to the path's end, the rest and the fade.
constexpr PhaseLength kTrailPhases[] = {
    {"to-sphere", 91}, {"sphere", 200},    {"to-goblet", 91}, {"goblet", 100},    {"goblet-path", 46}, {"to-cone", 91},
    {"cone", 89},      {"to-grid", 91},    {"grid", 89},      {"to-lattice", 91}, {"lattice", 193},    {"to-cube", 91},
    {"cube", 120},     {"to-pyramid", 91}, {"pyramid", 178},  {"to-hash", 91},    {"hash", 89},        {"to-spool", 91},
    {"spool", 120},    {"to-box", 91},     {"free-spin", 89}, {"rest", 140},      {"flash", 63},
};
constexpr long kFallFrames = 789;  // the highest dot of our noise starts at −173

const std::vector<std::string> kBallPhases = {
    "rise",  "sphere",       "to-cube",   "cube",         "to-pyramid", "pyramid",   "to-disc", "disc", "to-discs",
    "discs", "to-gyro-ring", "gyro-ring", "to-gyroscope", "gyroscope",  "to-saucer", "saucer",  "sink"};

// The phases that begin when BallClock reaches a count of 16-tick units.
constexpr struct {
  const char* phase;
  int64_t clock;
} kBallClockThresholds[] = {{"to-cube", 200},       {"to-pyramid", 500},    {"to-disc", 900},    {"to-discs", 1200},
                            {"to-gyro-ring", 1700}, {"to-gyroscope", 2000}, {"to-saucer", 2500}, {"sink", 2800}};

std::vector<std::string> Names(const std::vector<Phase>& phases) {
  std::vector<std::string> names;
  for (const Phase& p : phases) names.push_back(p.name);
  return names;
}

const Phase* FindPhase(const std::vector<Phase>& phases, const std::string& name) {
  for (const Phase& p : phases)
    if (p.name == name) return &p;
  return nullptr;
}

TEST_F(FourthSceneRun, TheDotHalfRunsItsPhasesForTheirFrameCounts) {
  ASSERT_EQ(Run("2"), 0);
  const std::vector<Phase> phases = PhasesOf(timeline, "dots");
  ASSERT_EQ(phases.size(), std::size(kTrailPhases) + 1);
  EXPECT_EQ(phases[0].name, "fall");
  // The fall begins part-way into a frame.
  EXPECT_NEAR(Retraces(phases[0].length), kFallFrames, 1);
  for (size_t i = 0; i < std::size(kTrailPhases); ++i) {
    EXPECT_EQ(phases[i + 1].name, kTrailPhases[i].name);
    EXPECT_EQ(Retraces(phases[i + 1].length), kTrailPhases[i].retraces) << kTrailPhases[i].name;
  }
  const Event* frames = Find(timeline, "frames", "dots");
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->count, kFallFrames + 2363) << "the flash and fade draw nothing";
  const Event* fade = Find(timeline, "wait", "retraces=63");
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(Retraces(fade->end - fade->t), 63);
  // About 3,200 retraces, 46 seconds.
  EXPECT_NEAR(Retraces(frames->t - Find(timeline, "scene", "dots")->t), kFallFrames + 2363 + 63, 1);
}

TEST_F(FourthSceneRun, TheBallStatesFollowTheirClockOnEveryTickRate) {
  const struct {
    const char* answers;
    int64_t divisor;
  } cases[] = {{"2", 1245}, {"00", 1221}, {"03", 1217}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    host = TestHost();
    Boot();
    ASSERT_EQ(Run(c.answers), 0);
    const std::vector<Phase> phases = PhasesOf(timeline, "balls");
    ASSERT_EQ(Names(phases), kBallPhases);
    const pc::Nanos start = Find(timeline, "scene", "balls")->t;
    for (const auto& t : kBallClockThresholds) {
      const pc::Nanos due = TicksAt(16 * t.clock, c.divisor);
      const pc::Nanos at = FindPhase(phases, t.phase)->start - start;
      EXPECT_GE(at, due) << t.phase;
      EXPECT_LE(at, due + 2 * kRetrace) << t.phase;
    }
    // The rise, each morph and the sink (up to the hold) take about 1,440 ticks.
    const Event* hold = Find(timeline, "wait", "retraces=70");
    ASSERT_NE(hold, nullptr);
    for (const Phase& p : phases) {
      const pc::Nanos length = p.name == "sink" ? hold->t - p.start : p.length;
      if (p.name.starts_with("to-") || p.name == "rise" || p.name == "sink") {
        EXPECT_NEAR(length, TicksAt(1440, c.divisor), 2 * kRetrace) << p.name;
      }
    }
    EXPECT_NEAR(hold->end - hold->t, 70 * kRetrace, kRetrace);
    const Event* frames = Find(timeline, "frames", "balls");
    ASSERT_NE(frames, nullptr);
    // Presented once per retrace, from the rise to the end of the sink.
    EXPECT_NEAR(frames->count, Retraces(hold->t - start), 1);
  }
}

TEST_F(FourthSceneRun, EscEndsTheShowWithinAFrameExceptDuringTheFadeAndTheHold) {
  const struct {
    double press, release;  // seconds of machine time
    bool ends;
    const char* when;
  } cases[] = {
      {5.0, 5.2, true, "falling dots"},
      {30.0, 30.2, true, "cube edges on the path"},
      {45.3, 45.5, false, "the fade"},
      {60.0, 60.2, true, "stepped pyramid of balls"},
      {94.5, 94.9, false, "the 70-retrace hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    host = TestHost();
    Boot();
    const pc::Nanos press = static_cast<pc::Nanos>(c.press * kSecond);
    host.AddKey(press, pc::kScanEscape);
    host.AddKey(static_cast<pc::Nanos>(c.release * kSecond), pc::kScanEscape | pc::kBreakBit);
    ASSERT_EQ(Run("2"), 0);
    const Event* esc = Find(timeline, "esc");
    if (!c.ends) {
      EXPECT_EQ(esc, nullptr);
      EXPECT_NE(Find(timeline, "frames", "balls"), nullptr);
      continue;
    }
    ASSERT_NE(esc, nullptr);
    EXPECT_GE(esc->t, press);
    EXPECT_LE(esc->t, press + kRetrace + kMillisecond);
  }
}

// ---- Frames ----------------------------------------------------------------------

// The colours a trail frame may show: the echo values, or black.
bool IsEchoColour(const uint8_t* rgb) {
  static const std::set<int> kLevels = {0, 26, 31, 35, 40, 45, 50, 63};
  return rgb[0] == rgb[1] && rgb[2] == 0 && kLevels.contains(rgb[0]);
}

std::set<uint8_t> ColoursShown(const TestHost::Frame& frame) {
  std::set<uint8_t> colours(frame.pixels.begin(), frame.pixels.end());
  colours.erase(0);
  return colours;
}

bool RowIsBlack(const TestHost::Frame& frame, int row) {
  return std::all_of(frame.pixels.begin() + row * 320, frame.pixels.begin() + (row + 1) * 320,
                     [](uint8_t p) { return p == 0; });
}

TEST_F(FourthSceneRun, FramesShowTrailsInEchoColoursTheFlashAndTheBalls) {
  enum Kind { kTrail, kRest, kFlash, kBalls };
  const struct {
    double at;
    const char* name;
    Kind kind;
  } moments[] = {
      {3.0, "falling", kTrail},
      {8.0, "bouncing", kTrail},
      {12.0, "to-sphere", kTrail},
      {14.0, "sphere", kTrail},
      {17.5, "goblet", kTrail},
      {21.0, "cone", kTrail},
      {23.5, "grid", kTrail},
      {27.0, "lattice", kTrail},
      {30.5, "cube", kTrail},
      {33.5, "pyramid", kTrail},
      {37.0, "hash", kTrail},
      {40.0, "spool", kTrail},
      {42.5, "box-free-spin", kTrail},
      {44.5, "box-rest", kRest},
      {45.3, "flash", kFlash},
      {46.8, "balls-rise", kBalls},
      {48.5, "balls-sphere", kBalls},
      {52.0, "balls-cube", kBalls},
      {58.0, "balls-pyramid", kBalls},
      {64.0, "balls-disc", kBalls},
      {70.0, "balls-discs", kBalls},
      {78.0, "balls-gyro-ring", kBalls},
      {85.0, "balls-gyroscope", kBalls},
      {91.0, "balls-saucer", kBalls},
      {93.5, "balls-sink", kBalls},
  };
  std::vector<TestHost::Frame> frames(std::size(moments));
  for (size_t i = 0; i < frames.size(); ++i) SnapshotAt(static_cast<pc::Nanos>(moments[i].at * kSecond), &frames[i]);
  ASSERT_EQ(Run("2"), 0);

  for (size_t i = 0; i < frames.size(); ++i) {
    const TestHost::Frame& frame = frames[i];
    SCOPED_TRACE(moments[i].name);
    MaybeWritePng(frame, "dots_" + std::to_string(i) + "_" + moments[i].name);
    ASSERT_TRUE(frame.graphics);
    const std::set<uint8_t> colours = ColoursShown(frame);
    ASSERT_FALSE(colours.empty());
    switch (moments[i].kind) {
      case kTrail: {
        int brightest = 0;
        for (uint8_t colour : colours) {
          EXPECT_LE(colour, 19);
          EXPECT_TRUE(IsEchoColour(&frame.dac[3 * colour])) << int{colour};
          if (frame.dac[3 * colour] == 63) ++brightest;
        }
        EXPECT_EQ(brightest, 1) << "one frame in full brightness";
        break;
      }
      case kRest:
      case kFlash: {
        // The box stands still: every dot on screen has the last frame's colour.
        ASSERT_EQ(colours.size(), 1u);
        const uint8_t* rgb = &frame.dac[3 * *colours.begin()];
        if (moments[i].kind == kRest) {
          EXPECT_TRUE(rgb[0] == 63 && rgb[1] == 63 && rgb[2] == 0);
        } else {
          EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2] && rgb[0] > 0 && rgb[0] < 63) << int{rgb[0]};
        }
        break;
      }
      case kBalls:
        EXPECT_GE(*colours.begin(), 1);
        EXPECT_LE(*colours.rbegin(), 81);
        // No ball is drawn with its top above row 1 or below row 187.
        EXPECT_TRUE(RowIsBlack(frame, 0));
        EXPECT_TRUE(RowIsBlack(frame, 199));
        break;
    }
  }
}

}  // namespace
