// Headless runs of the third scene after the spinning tile, on the data file
// the build makes: the three sections' phases and their lengths, the shatter's
// wait for order 19 with each card (and when the music comes late), ESC
// where each section tests it, the black hand-over, and frames from the
// captured floor to the flying pieces. Set FLUXOR_TEST_PNG_DIR to a directory
// to get the frames as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "render/fillers.h"
#include "runtime/timer.h"
#include "scenes/meshes/mesh_show.h"
#include "tests/scenes/tile_show_run.h"

namespace {

using namespace tile_show;

// What the third scene leaves behind for the fourth: the timer, the span
// setting, and the screen (the scan-out of the next retrace).
bool TimerInstalledAfter = true;
bool WideSpansAfter = false;
TestHost* HandOverHost = nullptr;
TestHost::Frame HandOverScreen;
void NoteHandOver() {
  TimerInstalledAfter = TimerInstalled;
  WideSpansAfter = WideSpanMode;
  WaitRetrace();
  HandOverScreen = HandOverHost->last_frame;
}
const SceneEntry kThirdThenCheck[] = {&StartMusicScene, &TileScene, &ThirdScene, &NoteHandOver};

// The music sent back to entry 5 after the tile: order 19 then comes long
// after the breathing.
void RewindMusic() { JumpMusicToOrder(5); }
const SceneEntry kLateMusic[] = {&StartMusicScene, &TileScene, &RewindMusic, &ThirdScene};

const std::vector<std::string> kStarCubePhases = {"path", "drop", "rise", "fall", "rise", "fall", "rise", "fall",
                                                  "rise", "fall", "rise", "fall", "rise", "fall", "leave"};
const std::vector<std::string> kMeshPhases = {"rise",    "loop", "slide",  "start melt", "melt",  "swing", "circle",
                                              "flatten", "wait", "ripple", "align",      "swoop", "pose"};
const std::vector<std::string> kShatterPhases = {"breathe", "shatter"};

// Ticks of the sections' timed stretches.
constexpr int64_t kCubePathTicks = 210 * 16 - 16;    // the first frame's 16 are not waited for
constexpr int64_t kLoopStartTicks = 2 * 960 - 16;    // turns 2 and 3 after the first frame's
constexpr int64_t kTorusPathTicks = 360 * 4;
constexpr int64_t kMeltTicks = 1432;                 // 1424 to 1440, by the snap
constexpr int64_t kBreathTicks = (2 * 5760 - 160) / 5;  // two wraps, less the snap
constexpr int64_t kShatterTicks = 1440 / 6;

// Lengths of a section's stretches at a card's divisors.
struct Divisors {
  int64_t tile, meshes, shatter;
};

void ExpectSectionLengths(const Timeline& t, const Divisors& d) {
  EXPECT_EQ(t.Phases("starcube"), kStarCubePhases);
  EXPECT_EQ(t.Phases("meshes"), kMeshPhases);
  EXPECT_EQ(t.Phases("shatter"), kShatterPhases);

  const Event* opening = t.Find("wait", "retraces=152");
  ASSERT_NE(opening, nullptr);
  EXPECT_NEAR(opening->end - opening->t, 152 * kRetrace, kRetrace);
  // Changes are noted up to two frames after the ticks that caused them.
  EXPECT_NEAR(t.Phase("starcube", "drop") - opening->end, TicksAt(kCubePathTicks, d.tile) + kRetrace, kRetrace)
      << "the path ends after 3360 ticks";
  const pc::Nanos meshes = t.Scene("meshes");
  EXPECT_NEAR(t.Phase("meshes", "slide") - meshes, TicksAt(kLoopStartTicks + kTorusPathTicks, d.meshes) + kRetrace,
              2 * kRetrace);
  EXPECT_NEAR(t.Phase("meshes", "swing") - t.Phase("meshes", "melt"), TicksAt(kMeltTicks, d.meshes), 2 * kRetrace);

  const Event* pause = t.Find("wait", "retraces=70");
  ASSERT_NE(pause, nullptr);
  EXPECT_NEAR(pause->end - pause->t, 70 * kRetrace, kRetrace);
  const Event* music = t.Find("wait", "order>=19");
  const pc::Nanos breath_end = music ? music->t : t.Phase("shatter", "shatter");
  EXPECT_NEAR(breath_end - t.Phase("shatter", "breathe"), 70 * kRetrace + TicksAt(kBreathTicks, d.shatter),
              2 * kRetrace)
      << "about 7.5 s of breathing besides the pause";
  const Event* end = t.Find("frames", "", "shatter");
  ASSERT_NE(end, nullptr);
  // The music wait does not count: the shatter lasts its ticks from its start.
  EXPECT_NEAR(end->t - t.Phase("shatter", "shatter"), TicksAt(kShatterTicks, d.shatter), 2 * kRetrace)
      << "about 0.8 s";
}

class ThirdShow : public ShowTest {};

TEST_F(ThirdShow, WithoutSoundTheSectionsRunInOrderAndTheShatterFollowsTheBreathing) {
  TimerInstalledAfter = true;
  WideSpansAfter = false;
  HandOverHost = &host;
  const RunResult run = Run("2", kThirdThenCheck);
  EXPECT_EQ(run.code, 0);
  const std::vector<std::string> sections = {"tile", "starcube", "meshes", "shatter"};
  std::vector<std::string> started;
  for (const Event& e : run.timeline.events)
    if (e.ev == "scene") started.push_back(e.name);
  EXPECT_EQ(started, sections);
  ExpectSectionLengths(run.timeline, {1200, 3284, 3900});
  EXPECT_EQ(run.timeline.Find("wait", "order>=19"), nullptr) << "skipped without sound";
  for (const char* section : {"starcube", "meshes", "shatter"}) {
    const Event* frames = run.timeline.Find("frames", "", section);
    ASSERT_NE(frames, nullptr) << section;
    EXPECT_GT(frames->count, 50) << section;
  }
  EXPECT_FALSE(TimerInstalledAfter);
  EXPECT_TRUE(WideSpansAfter) << "the fourth scene draws with wide spans too";
  ASSERT_EQ(HandOverScreen.pixels.size(), 64000u);
  EXPECT_EQ(PixelsIn(HandOverScreen, 1, 255), 0) << "a black screen";
}

struct CardCase {
  const char* name;
  std::string answers;
  Divisors divisors;  // 1200, 3284, 3900 after the Sound Blaster's correction
};

class ThirdWithSound : public ThirdShow, public ::testing::WithParamInterface<CardCase> {};

TEST_P(ThirdWithSound, TheShatterStartsOnceTheMusicHasReachedOrder19) {
  const RunResult run = Run(GetParam().answers, kThirdChain);
  EXPECT_EQ(run.code, 0);
  ExpectSectionLengths(run.timeline, GetParam().divisors);
  const Event* order19 = run.timeline.FirstOrder(19);
  const Event* wait = run.timeline.Find("wait", "order>=19");
  ASSERT_NE(order19, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_GE(wait->end, order19->t);
  EXPECT_EQ(run.timeline.Phase("shatter", "shatter"), wait->end);
}

INSTANTIATE_TEST_SUITE_P(Cards, ThirdWithSound,
                         ::testing::Values(CardCase{"SoundBlaster16000", "02", {1173, 3210, 3812}},
                                           CardCase{"SoundBlaster8000", "00", {1177, 3223, 3827}},
                                           CardCase{"UltraSound", "1", {1200, 3284, 3900}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the music far behind, the wave hangs after its last breath until
// order 19; ESC is not tested meanwhile, only by the shatter's first frame.
TEST_F(ThirdShow, ALateOrder19HoldsTheShatterAndEscWaitsForIt) {
  const Timeline reference = Run("1", kLateMusic).timeline;
  const Event* wait = reference.Find("wait", "order>=19");
  ASSERT_NE(wait, nullptr);
  const Event* order19 = reference.FirstOrder(19);
  ASSERT_NE(order19, nullptr);
  EXPECT_GT(wait->end - wait->t, 10 * kSecond) << "a long wait";
  EXPECT_GE(wait->end, order19->t);
  EXPECT_LE(wait->end, order19->t + kMillisecond) << "the wait polls at every interrupt";

  host = TestHost{};
  host.AddKey(wait->t + 2 * kSecond, pc::kScanEscape);
  Boot();
  const RunResult run = Run("1", kLateMusic);
  EXPECT_EQ(run.code, 0);
  const Event* esc = run.timeline.Find("esc");
  ASSERT_NE(esc, nullptr);
  EXPECT_GE(esc->t, wait->end);
  EXPECT_LE(esc->t, wait->end + kRetrace + kMillisecond) << "the first shatter frame tests it";
}

// ESC held from a moment of each section is seen by its next test: a frame,
// or a retrace of the two fixed waits.
struct EscCase {
  const char* name;
  const char* scene;
  const char* phase;
  pc::Nanos after;
};

class ThirdEsc : public ThirdShow, public ::testing::WithParamInterface<EscCase> {};

TEST_P(ThirdEsc, HeldEscEndsTheShowAtTheNextTest) {
  const EscCase& c = GetParam();
  const Timeline& reference = ReferenceTimeline(machine(), kThirdChain);
  const pc::Nanos pressed = reference.Phase(c.scene, c.phase) + c.after;
  host.AddKey(pressed, pc::kScanEscape);
  const RunResult run = Run("2", kThirdChain);
  EXPECT_EQ(run.code, 0);
  const Event* esc = run.timeline.Find("esc");
  ASSERT_NE(esc, nullptr);
  EXPECT_GE(esc->t, pressed);
  EXPECT_LE(esc->t, pressed + kRetrace + kMillisecond);
  EXPECT_EQ(run.timeline.Phases(c.scene).back(), c.phase);
  EXPECT_EQ(run.timeline.Find("frames", "", c.scene), nullptr) << "the section did not run to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ThirdEsc,
    ::testing::Values(EscCase{"CubeOpeningWait", "starcube", "path", 1 * kSecond},
                      EscCase{"CubePath", "starcube", "path", 3 * kSecond},
                      EscCase{"CubeBounce", "starcube", "rise", 300 * kMillisecond},
                      EscCase{"TorusLoop", "meshes", "loop", 2 * kSecond},
                      EscCase{"Ripple", "meshes", "ripple", 1 * kSecond},
                      EscCase{"Pause", "shatter", "breathe", 500 * kMillisecond},
                      EscCase{"Breathing", "shatter", "breathe", 4 * kSecond},
                      EscCase{"Shatter", "shatter", "shatter", 300 * kMillisecond}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Frames ---------------------------------------------------------------------

struct Moment {
  const char* name;
  const char* scene;
  const char* phase;  // "" for the scene's start, "wait" for the end of its opening wait
  int n;              // which occurrence of the phase
  pc::Nanos after;
};

constexpr Moment kMoments[] = {
    {"tile-rest", "starcube", "path", 0, 1 * kSecond},
    {"cube-out-of-centre", "starcube", "wait", 0, 300 * kMillisecond},
    {"cube-circling", "starcube", "wait", 0, 2300 * kMillisecond},
    {"cube-dropping", "starcube", "drop", 0, 1 * kSecond},
    {"cube-squashed", "starcube", "rise", 0, 20 * kMillisecond},
    {"cube-wobbling", "starcube", "fall", 0, -100 * kMillisecond},
    {"floor-rising", "starcube", "rise", 5, 300 * kMillisecond},
    {"floor-falling", "starcube", "rise", 5, 700 * kMillisecond},
    {"cube-falling-out", "starcube", "leave", 0, 200 * kMillisecond},
    {"torus-rising", "meshes", "rise", 0, 500 * kMillisecond},
    {"torus-far", "meshes", "slide", 0, -2 * kSecond},
    {"torus-near-cut", "meshes", "slide", 0, 3 * kSecond},
    {"melt", "meshes", "melt", 0, 2 * kSecond},
    {"sphere-swinging", "meshes", "swing", 0, 2 * kSecond},
    {"flattening", "meshes", "flatten", 0, 1500 * kMillisecond},
    {"rippling", "meshes", "ripple", 0, 2 * kSecond},
    {"wave-full", "shatter", "breathe", 0, 500 * kMillisecond},
    {"wave-flat", "shatter", "breathe", 0, 1950 * kMillisecond},
    {"wave-inverted", "shatter", "breathe", 0, 2880 * kMillisecond},
    {"pieces-early", "shatter", "shatter", 0, 150 * kMillisecond},
    {"pieces-late", "shatter", "shatter", 0, 600 * kMillisecond},
};

pc::Nanos MomentTime(const Timeline& t, const Moment& m) {
  if (std::string(m.phase) == "wait") return t.Find("wait", "retraces=152")->end + m.after;
  return t.Phase(m.scene, m.phase, m.n) + m.after;
}

bool IsFloorColour(uint8_t p) { return p >= 176 && p <= 244; }
bool IsCubeColour(uint8_t p) { return p >= 1 && p <= 175; }

TEST_F(ThirdShow, FramesFromTheCapturedFloorToTheFlyingPieces) {
  const Timeline& reference = ReferenceTimeline(machine(), kThirdChain);
  std::vector<TestHost::Frame> frames(std::size(kMoments));
  for (size_t i = 0; i < std::size(kMoments); ++i) SnapshotAt(MomentTime(reference, kMoments[i]), &frames[i]);
  ASSERT_EQ(Run("2", kThirdChain).code, 0);
  for (size_t i = 0; i < std::size(kMoments); ++i) {
    ASSERT_EQ(frames[i].pixels.size(), 64000u) << kMoments[i].name;
    DumpIfAsked(std::string("third-") + kMoments[i].name, frames[i]);
  }
  const auto frame = [&](const std::string& name) -> const TestHost::Frame& {
    for (size_t i = 0; i < std::size(kMoments); ++i)
      if (name == kMoments[i].name) return frames[i];
    throw std::logic_error("no moment " + name);
  };

  // The floor is the tile's last frame from row 155, column 100 on: wherever
  // the cube is not, the star cube's frame shows it unchanged, and nothing
  // but the cube above it.
  const auto& tile = frame("tile-rest");
  const auto& cube = frame("cube-out-of-centre");
  constexpr int kFloor = 155 * 320 + 100;
  int floor_shown = 0;
  for (int p = 0; p < 64000; ++p) {
    if (IsCubeColour(cube.pixels[p])) continue;
    if (p < kFloor) {
      ASSERT_EQ(cube.pixels[p], 0) << "row " << p / 320 << " column " << p % 320;
    } else {
      ASSERT_EQ(cube.pixels[p], tile.pixels[p]) << "row " << p / 320 << " column " << p % 320;
      floor_shown += IsFloorColour(cube.pixels[p]) ? 1 : 0;
    }
  }
  EXPECT_GT(floor_shown, 3000);

  // Squashed on the floor: far wider than tall.
  const auto& squashed = frame("cube-squashed");
  int top = 200, bottom = -1, left = 320, right = -1;
  for (int p = 0; p < 64000; ++p) {
    if (!IsCubeColour(squashed.pixels[p])) continue;
    top = std::min(top, p / 320), bottom = std::max(bottom, p / 320);
    left = std::min(left, p % 320), right = std::max(right, p % 320);
  }
  EXPECT_GT(right - left, 3 * (bottom - top)) << left << ".." << right << " x " << top << ".." << bottom;
  EXPECT_GE(bottom, 155) << "down on the floor";

  // The floor rises above its captured row, then falls out of the screen.
  int risen = 0;
  for (int p = 0; p < 150 * 320; ++p) risen += IsFloorColour(frame("floor-rising").pixels[p]) ? 1 : 0;
  EXPECT_GT(risen, 0);
  EXPECT_EQ(std::count_if(frame("cube-falling-out").pixels.begin(), frame("cube-falling-out").pixels.end(),
                          IsFloorColour),
            0);

  // The morphing show shades with its own palette.
  const auto& torus = frame("torus-rising");
  EXPECT_TRUE(std::equal(torus.dac.begin(), torus.dac.end(), MeshPalette.begin()));
  EXPECT_GT(PixelsIn(frame("torus-near-cut"), 1, 254), 32000) << "close enough to fill half the screen";

  // The pieces fly out through the top.
  EXPECT_LT(PixelsIn(frame("pieces-late"), 1, 255), PixelsIn(frame("pieces-early"), 1, 255));
}

}  // namespace
