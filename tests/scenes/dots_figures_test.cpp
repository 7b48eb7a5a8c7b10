// The dot objects' figures entry by entry: the spiral cone's every point, and
// the rotation steps of every phase of the dot trails.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/trig.h"
#include "scenes/dots/dot_shapes.h"
#include "scenes/dots/dot_trails.h"
#include "tests/scenes/dots_support.h"

namespace {

using namespace dots_test;

TEST(DotFigures, SpiralConeClimbsAndShrinksByItsStepsAtEveryPoint) {
  BuildTrigTables();
  ASSERT_EQ(BuildSpiralCone(), 251);
  // φ from 0 by 10 degrees, back to 0 at 360; R from 50 losing 200/1024 and
  // y from −75 gaining 612/1024 per point, both with 10 fraction bits.
  int phi = 0;
  int32_t radius = 50 * 1024, y = -75 * 1024;
  for (int k = 0; k < 251; ++k) {
    const int32_t r = radius >> 10;
    EXPECT_EQ(ShapeListB[k].x, (r * CosineTable[phi]) >> 10) << "point " << k;
    EXPECT_EQ(ShapeListB[k].y, y >> 10) << "point " << k;
    EXPECT_EQ(ShapeListB[k].z, (r * SineTable[phi]) >> 10) << "point " << k;
    phi += 10;
    if (phi == 360) phi = 0;
    radius -= 200;
    y += 612;
  }
}

// The steps a, b, c each phase turns its object by per frame.
const std::map<std::string, std::tuple<int, int, int>> kPhaseSteps = {
    {"fall", {3, 0, 0}},       {"to-sphere", {1, 2, 1}},  {"sphere", {1, 2, 1}},  {"to-goblet", {1, 2, 1}},
    {"goblet", {1, 2, 1}},     {"goblet-path", {1, 2, 1}}, {"to-cone", {1, 1, 4}}, {"cone", {1, 2, 2}},
    {"to-grid", {2, 3, 1}},    {"grid", {2, 1, 2}},       {"to-lattice", {4, 2, 2}}, {"lattice", {2, 2, 1}},
    {"to-cube", {2, 2, 1}},    {"cube", {2, 2, 1}},       {"to-pyramid", {2, 3, 2}}, {"pyramid", {1, 3, 1}},
    {"to-hash", {0, 1, 4}},    {"hash", {0, 1, 4}},       {"to-spool", {1, 2, 3}},  {"spool", {1, 3, 2}},
    {"to-box", {2, 1, 3}},     {"rest", {0, 0, 0}},
};

class DotTrailFigures : public FourthSceneRun {};

TEST_F(DotTrailFigures, EveryPhaseTurnsItsObjectByItsSteps) {
  // The steps at every retrace of the run.
  struct Sample {
    pc::Nanos t;
    std::tuple<int, int, int> steps;
  };
  std::vector<Sample> samples;
  std::function<void()> sample = [&] {
    samples.push_back({machine().Now(), {DotView.spin.a_step, DotView.spin.b_step, DotView.spin.c_step}});
    machine().scheduler().Schedule(machine().Now() + kRetrace, this, sample);
  };
  machine().scheduler().Schedule(kRetrace, this, sample);
  ASSERT_EQ(Run("2"), 0);

  const std::vector<Phase> phases = PhasesOf(timeline, "dots");
  size_t checked = 0;
  for (const Phase& phase : phases) {
    const auto want = kPhaseSteps.find(phase.name);
    if (want == kPhaseSteps.end()) continue;  // the free spin and the flash turn by other rules
    const pc::Nanos middle = phase.start + phase.length / 2;
    const Sample* at = nullptr;
    for (const Sample& s : samples)
      if (s.t <= middle) at = &s;
    ASSERT_NE(at, nullptr) << phase.name;
    const auto [a, b, c] = at->steps;
    const auto [wa, wb, wc] = want->second;
    EXPECT_EQ(std::make_tuple(a, b, c), want->second)
        << phase.name << ": steps " << a << ", " << b << ", " << c << " instead of " << wa << ", " << wb << ", " << wc;
    ++checked;
  }
  EXPECT_EQ(checked, kPhaseSteps.size()) << "a phase of the table did not run";
}

}  // namespace
