// The rotation gains and the projection constants of every scene, observed in
// one whole show without sound: at every retrace the rotation in effect
// (decoded back to its three angles), the projection centre, the camera
// distance, the focal factor and the timer's divisor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/meshes.h"
#include "render/rotation.h"
#include "scenes/dots/dot_trails.h"
#include "runtime/trig.h"
#include "show/chain.h"
#include "tests/scenes/dots_support.h"

namespace {

using namespace dots_test;

struct Sample {
  pc::Nanos t;
  uint32_t divisor;
  Rotation m;
  int32_t centre_x, centre_y, distance, focal;
  PathEntry dots;  // the dot objects' own centre and distance
};

bool SameMatrix(const Rotation& a, const Rotation& b) {
  return a.m1 == b.m1 && a.m2 == b.m2 && a.m3 == b.m3 && a.m4 == b.m4 && a.m5 == b.m5 && a.m6 == b.m6 &&
         a.m7 == b.m7 && a.m8 == b.m8 && a.m9 == b.m9;
}

using Angles = std::array<int, 3>;  // whole degrees a, b, c

// Every (a, b, c) whose BuildRotation gives `m`; none where b is at ±90
// degrees (there a and c cannot be told apart).
std::vector<Angles> AnglesOf(const Rotation& m) {
  std::vector<Angles> found;
  for (int b = 0; b < 360; ++b) {
    const int32_t cb = CosineTable[b];
    if (SineTable[b] * 1024 != m.m7 || cb == 0) continue;
    for (int a = 0; a < 360; ++a) {
      if (CosineTable[a] * cb != m.m4) continue;
      for (int c = 0; c < 360; ++c) {
        if (CosineTable[c] * cb != m.m8 || SineTable[c] * cb != m.m9) continue;
        BuildRotation(a, b, c);
        if (SameMatrix(RotationMatrix, m)) found.push_back({a, b, c});
      }
    }
  }
  return found;
}

// The signed step from `from` to `to` on a circle of 360 degrees.
int Step(int from, int to) { return ((to - from) % 360 + 540) % 360 - 180; }

class WholeShowFigures : public MachineFixture {
 protected:
  // The first test runs the show; the others read what it recorded.
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    if (!ran_) {
      ran_ = true;
      config.file_overrides[DataFileName] = kDataFile;
      MachineFixture::SetUp();
      RunShow();
    }
    ASSERT_FALSE(samples_.empty());
  }

  // Runs the show once, without sound, sampling every retrace.
  void RunShow() {
    host.PressKey(100 * kMillisecond, pc::KeyStrokeOfCharacter('2')->make_code);
    std::function<void()> sample = [&] {
      samples_.push_back({machine().Now(), machine().TimerDivisor(), RotationMatrix,
                          ProjectionCentreX, ProjectionCentreY, CameraDistance, FocalLength, DotView.screen});
      machine().scheduler().Schedule(machine().Now() + kRetrace, this, sample);
    };
    machine().scheduler().Schedule(kRetrace, this, sample);
    const std::filesystem::path path = directory() / "timeline.jsonl";
    machine().timeline().Open(path.string());
    RunProgramEntry(ShowScenes());
    machine().timeline().Close();
    timeline_ = ReadTimeline(path);
  }

  // The samples well inside every run of `phase` of `scene` (a phase may
  // run more than once), one list per run; a phase that did not run, or a
  // run too short to hold a sample, fails the test.
  static std::vector<std::vector<Sample>> Within(const std::string& scene, const std::string& phase) {
    std::vector<std::vector<Sample>> runs;
    for (const Phase& p : PhasesOf(timeline_, scene)) {
      if (p.name != phase) continue;
      std::vector<Sample> run;
      for (const Sample& s : samples_)
        if (s.t >= p.start + 3 * kRetrace && s.t + 3 * kRetrace <= p.start + p.length) run.push_back(s);
      if (run.empty())
        ADD_FAILURE() << scene << " " << phase << " is too short";
      else
        runs.push_back(std::move(run));
    }
    if (runs.empty()) ADD_FAILURE() << scene << " " << phase << " did not run";
    return runs;
  }

  static inline bool ran_ = false;
  static inline std::vector<Sample> samples_;
  static inline std::vector<Event> timeline_;
};

// The angle units each tick adds to a, b and c (c subtracted where negative).
struct Gain {
  const char* scene;
  const char* phase;
  double a, b, c;
};
const Gain kTickGains[] = {
    {"intro", "approach", 2, 2, 4},    {"intro", "letters1", 2, 2, 4},   {"intro", "letters4", 2, 2, 4},
    {"tile", "tumble", 3, 1, 2},       {"starcube", "path", 0, 0.5, 3},  {"starcube", "rise", 0, 0.5, 3},
    {"starcube", "fall", 0, 0.5, 3},   {"meshes", "loop", 4, 0, -6},     {"meshes", "circle", 4, 0, -6},
    {"meshes", "wait", 4, 0, -6},      {"meshes", "ripple", 4, 3, -6},   {"meshes", "align", 4, 3, -6},
    {"balls", "sphere", 2, 1, 2},      {"balls", "cube", 1, 3, 2},       {"balls", "pyramid", 2, 4, 1},
    {"balls", "disc", 2, 4, 1},        {"balls", "discs", 1, 2, 4},      {"balls", "gyro-ring", 2, 2, 3},
    {"balls", "gyroscope", 1, 2, 4},   {"balls", "saucer", 1, 2, 4},     {"cube", "hold", 1, 2, 2},
    {"cube", "blend", 1, 2, 2},
};
// The free spin of the dots gains by frames: 1/1024 degrees per frame. The
// trails draw one frame per retrace.
const Gain kFrameGains[] = {{"dots", "free-spin", 455, 261, 1922}};

// The angles a run of samples turns through, in degrees, following each
// angle across its wraps. The rotation (a, b, c) equals (a + 180, 180 − b,
// c + 180), so both readings are followed and both returned.
std::vector<std::array<double, 3>> Turned(const std::vector<Sample>& run) {
  std::vector<std::array<double, 3>> turned;
  const Sample* first = nullptr;
  for (const Sample& s : run)
    if (!AnglesOf(s.m).empty()) {
      first = &s;
      break;
    }
  if (first == nullptr) return turned;
  for (const Angles& seed : AnglesOf(first->m)) {
    Angles at = seed;
    std::array<double, 3> total{};
    const Rotation* last = &first->m;
    for (const Sample& s : run) {
      if (SameMatrix(s.m, *last)) continue;
      const std::vector<Angles> options = AnglesOf(s.m);
      if (options.empty()) continue;
      const Angles* best = nullptr;
      int best_distance = 0;
      for (const Angles& o : options) {
        const int d = std::abs(Step(at[0], o[0])) + std::abs(Step(at[1], o[1])) + std::abs(Step(at[2], o[2]));
        if (best == nullptr || d < best_distance) best = &o, best_distance = d;
      }
      for (int k = 0; k < 3; ++k) total[k] += Step(at[k], (*best)[k]);
      at = *best;
      last = &s.m;
    }
    turned.push_back(total);
  }
  return turned;
}

// Whole timer ticks between the first and the last sample of a run.
double TicksOf(const std::vector<Sample>& run) {
  double ticks = 0;
  for (size_t i = 1; i < run.size(); ++i)
    ticks += static_cast<double>(run[i].t - run[i - 1].t) * 1'193'182.0 / 1e9 / run[i - 1].divisor;
  return ticks;
}

std::string Describe(const std::array<double, 3>& g) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", g[0], g[1], g[2]);
  return text;
}

// Whether `got` matches `want` closely enough that a gain one step off (or
// half of it) never passes.
bool Matches(const std::array<double, 3>& got, const Gain& want) {
  const double w[3] = {want.a, want.b, want.c};
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - w[k]) > 0.07 * std::abs(w[k]) + 0.06) return false;
  return true;
}

void ExpectGain(const Gain& want, const std::vector<std::vector<Sample>>& runs, bool per_frame) {
  for (std::vector<Sample> run : runs) {
    // From the phase's first rotation on: a phase may begin with a wait
    // that still shows the last scene's pose.
    size_t still = 0;
    while (still + 1 < run.size() && SameMatrix(run[still + 1].m, run.front().m)) ++still;
    if (still > 0) run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(still + 1));
    ASSERT_GE(run.size(), 20u) << want.scene << " " << want.phase << " is too short to measure";
    const double span = per_frame ? static_cast<double>(run.size() - 1) : TicksOf(run);
    std::string seen;
    bool matched = false;
    for (const std::array<double, 3>& degrees : Turned(run)) {
      std::array<double, 3> gain{};
      for (int k = 0; k < 3; ++k) gain[k] = degrees[k] * (per_frame ? 1024 : 16) / span;
      matched = matched || Matches(gain, want);
      seen += (seen.empty() ? "" : " or ") + Describe(gain);
    }
    EXPECT_TRUE(matched) << want.scene << " " << want.phase << ": the rotation gains " << seen
                         << (per_frame ? " per frame" : " per tick") << " instead of "
                         << Describe({want.a, want.b, want.c});
  }
}

TEST_F(WholeShowFigures, EveryPhaseTurnsItsAnglesByTheirGains) {
  for (const Gain& g : kTickGains) ExpectGain(g, Within(g.scene, g.phase), false);
  for (const Gain& g : kFrameGains) ExpectGain(g, Within(g.scene, g.phase), true);
}

// A projection figure that holds at every retrace of a phase: its name and
// where a sample keeps it.
struct Figure {
  const char* name;
  int32_t (*of)(const Sample&);
};
const Figure kCentreX{"ProjectionCentreX", [](const Sample& s) { return s.centre_x; }};
const Figure kCentreY{"ProjectionCentreY", [](const Sample& s) { return s.centre_y; }};
const Figure kDistance{"CameraDistance", [](const Sample& s) { return s.distance; }};
const Figure kFocal{"FocalLength", [](const Sample& s) { return s.focal; }};
const Figure kDotsCentreX{"the dots' X centre", [](const Sample& s) { return s.dots.x_centre; }};
const Figure kDotsCentreY{"the dots' Y centre", [](const Sample& s) { return s.dots.y_centre; }};
const Figure kDotsDistance{"the dots' distance", [](const Sample& s) { return s.dots.distance; }};

struct Constant {
  const char* scene;
  const char* phase;
  const Figure& figure;
  int32_t value;
};
const Constant kProjectionConstants[] = {
    {"intro", "approach", kFocal, 1228},
    {"tile", "tumble", kCentreX, 160},        {"tile", "swing", kDistance, 1048576},
    {"tile", "tumble", kFocal, 1228},
    {"meshes", "rise", kCentreX, 160},        {"meshes", "rise", kDistance, 1048576},
    {"meshes", "melt", kCentreX, 160},        {"meshes", "melt", kCentreY, 100},
    {"shatter", "breathe", kCentreX, 160},    {"shatter", "breathe", kCentreY, 130},
    {"shatter", "breathe", kDistance, 589824},    {"meshes", "loop", kFocal, 1228},
    {"dots", "rest", kDotsCentreX, 160},      {"dots", "rest", kDotsCentreY, 100},
    {"dots", "rest", kDotsDistance, 733184},  {"dots", "rest", kFocal, 1228},
    {"balls", "sphere", kCentreX, 153},       {"balls", "sphere", kCentreY, 100},
    {"balls", "saucer", kCentreX, 153},       {"balls", "saucer", kDistance, 1048576},
    {"balls", "cube", kFocal, 1228},
    {"cube", "hold", kCentreX, 160},          {"cube", "hold", kCentreY, 100},
    {"cube", "drop", kDistance, 1048576},     {"cube", "hold", kFocal, 1228},
};

TEST_F(WholeShowFigures, EveryPhaseProjectsWithItsCentreDistanceAndFocalFactor) {
  for (const Constant& c : kProjectionConstants) {
    for (const std::vector<Sample>& run : Within(c.scene, c.phase)) {
      std::optional<int32_t> other;
      for (const Sample& s : run)
        if (c.figure.of(s) != c.value) other = c.figure.of(s);
      EXPECT_FALSE(other.has_value()) << c.scene << " " << c.phase << ": " << c.figure.name << " "
                                      << other.value_or(0) << " instead of " << c.value;
    }
  }
}


// A centre row that eases along a sine: base ± (amplitude × S(d)) >> 10 for
// a whole degree d from 0 to 90, at every retrace of its phase.
struct Ease {
  const char* scene;
  const char* phase;
  int32_t base, sign, amplitude;
};
const Ease kCentreRowEases[] = {
    {"meshes", "rise", 300, -1, 200},
    {"balls", "rise", 300, -1, 200},
    {"balls", "sink", 350, -1, 250},
    {"cube", "drop", -400, +1, 500},
};

TEST_F(WholeShowFigures, RisingAndSinkingCentresFollowTheirSineEases) {
  for (const Ease& e : kCentreRowEases) {
    std::vector<int32_t> rows;
    for (int d = 0; d <= 90; ++d) rows.push_back(e.base + e.sign * ((e.amplitude * SineTable[d]) >> 10));
    for (const std::vector<Sample>& run : Within(e.scene, e.phase)) {
      std::optional<int32_t> off;
      for (const Sample& s : run)
        if (!off && std::find(rows.begin(), rows.end(), s.centre_y) == rows.end()) off = s.centre_y;
      EXPECT_FALSE(off.has_value()) << e.scene << " " << e.phase << ": ProjectionCentreY " << off.value_or(0)
                                    << " is off the ease " << e.base << (e.sign < 0 ? " − " : " + ") << e.amplitude
                                    << "·S(d)";
    }
  }
}

}  // namespace
