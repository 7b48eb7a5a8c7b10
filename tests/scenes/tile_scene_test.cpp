// Headless runs of the spinning tile after the music start, on the data
// file the build makes: the timeline's phases and their lengths at each
// card's tick rate, the jump of the music to order 9, ESC in both stages, and
// frames of the tumbling tile and its resting pose. Set FLUXOR_TEST_PNG_DIR
// to a directory to get the frames as PNG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "runtime/timer.h"
#include "scenes/tile/tile_tables.h"
#include "tests/scenes/tile_show_run.h"

namespace {

using namespace tile_show;

// Whether the tick timer was still hooked when the tile handed over, and
// the screen it handed over (the scan-out of the next retrace).
bool TimerRunningAtHandOver = false;
TestHost* HandOverHost = nullptr;
TestHost::Frame HandOverScreen;
void NoteHandOver() {
  TimerRunningAtHandOver = TimerInstalled;
  WaitRetrace();
  HandOverScreen = HandOverHost->last_frame;
}
const SceneEntry kTileThenCheck[] = {&StartMusicScene, &TileScene, &NoteHandOver};

const std::vector<std::string> kTilePhases = {"tumble", "swing"};

// The tumbling takes four turns of the first angle at 3 units a tick: 7680
// ticks, of which the first frame's 16 are not waited for.
constexpr int64_t kTumbleTicks = 7680 - 16;
constexpr int64_t kSwingTicks = 90 * 16;

class TileShow : public ShowTest {};

TEST_F(TileShow, WithoutSoundItTumblesSwingsAndHandsOverWithTheTimerRunning) {
  TimerRunningAtHandOver = false;
  HandOverHost = &host;
  const RunResult run = Run("2", kTileThenCheck);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.timeline.Phases("tile"), kTilePhases);
  const pc::Nanos tumble = run.timeline.Phase("tile", "swing") - run.timeline.Phase("tile", "tumble");
  // The swing is noted a frame after its last ticks were counted.
  EXPECT_NEAR(tumble, TicksAt(kTumbleTicks, 1200) + kRetrace, kRetrace) << "about 7.7 s";
  const Event* frames = run.timeline.Find("frames", "", "tile");
  ASSERT_NE(frames, nullptr);
  EXPECT_NEAR(frames->t - run.timeline.Phase("tile", "swing"), TicksAt(kSwingTicks, 1200), 2 * kRetrace)
      << "about 1.45 s";
  EXPECT_NEAR(frames->count, (frames->t - run.timeline.Scene("tile")) / kRetrace, 1) << "a frame every retrace";
  EXPECT_TRUE(TimerRunningAtHandOver);
  EXPECT_EQ(run.timeline.Find("order"), nullptr) << "without sound no back-end runs";
}

struct CardCase {
  const char* name;
  std::string answers;
  uint16_t divisor;  // 1200 after the Sound Blaster's correction
};

class TileWithSound : public TileShow, public ::testing::WithParamInterface<CardCase> {};

TEST_P(TileWithSound, TheMusicJumpsToOrderNineAsTheTileStarts) {
  const RunResult run = Run(GetParam().answers, kTileChain);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.timeline.Phases("tile"), kTilePhases);
  const pc::Nanos start = run.timeline.Scene("tile");
  const Event* forced = run.timeline.FirstOrder(9);
  const Event* entry9 = run.timeline.FirstOrder(10);
  ASSERT_NE(forced, nullptr);
  ASSERT_NE(entry9, nullptr);
  EXPECT_GE(forced->t, start);
  EXPECT_LT(forced->t - start, kMillisecond) << "before the first frame";
  EXPECT_GT(entry9->t, forced->t);
  EXPECT_LT(entry9->t - forced->t, 150 * kMillisecond) << "entry 9 starts at the next row";
  for (const Event& e : run.timeline.events) {
    if (e.ev == "order" && e.t > forced->t) {
      EXPECT_GE(e.value, 10) << "entries 8 and below are skipped";
    }
  }
  const pc::Nanos tumble = run.timeline.Phase("tile", "swing") - run.timeline.Phase("tile", "tumble");
  EXPECT_NEAR(tumble, TicksAt(kTumbleTicks, GetParam().divisor) + kRetrace, kRetrace);
}

INSTANTIATE_TEST_SUITE_P(Cards, TileWithSound,
                         ::testing::Values(CardCase{"SoundBlaster16000", "02", 1173},
                                           CardCase{"SoundBlaster8000", "00", 1177},
                                           CardCase{"UltraSound", "1", 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

// ESC held from a moment of each stage is seen by that stage's next frame.
TEST_F(TileShow, EscIsTestedOncePerFrameInBothStages) {
  const Timeline& reference = ReferenceTimeline(machine(), kTileChain);
  for (const char* stage : {"tumble", "swing"}) {
    SCOPED_TRACE(stage);
    const pc::Nanos pressed = reference.Phase("tile", stage) + 300 * kMillisecond;
    host = TestHost{};
    host.AddKey(pressed, pc::kScanEscape);
    Boot();
    const RunResult run = Run("2", kTileChain);
    EXPECT_EQ(run.code, 0);
    const Event* esc = run.timeline.Find("esc");
    ASSERT_NE(esc, nullptr);
    EXPECT_GE(esc->t, pressed);
    EXPECT_LE(esc->t, pressed + kRetrace + kMillisecond);
    EXPECT_EQ(run.timeline.Phases("tile").back(), stage);
    EXPECT_EQ(run.timeline.Find("frames"), nullptr) << "the scene did not run to its end";
  }
}

TEST_F(TileShow, FramesShowTheCheckerboardTheGreyFacesAndTheRestingPose) {
  const Timeline& reference = ReferenceTimeline(machine(), kTileChain);
  const pc::Nanos tumble = reference.Phase("tile", "tumble");
  struct Moment {
    const char* name;
    pc::Nanos at;
  };
  const Moment moments[] = {
      {"far", tumble + 500 * kMillisecond},      // small, near the top, far away
      {"front", tumble + 1000 * kMillisecond},   // the checkerboard and a side
      {"back", tumble + 3000 * kMillisecond},    // the back turned to the viewer
      {"front-near", tumble + 7000 * kMillisecond},
      {"swing", reference.Phase("tile", "swing") + 700 * kMillisecond},
  };
  std::vector<TestHost::Frame> frames(std::size(moments));
  for (size_t i = 0; i < std::size(moments); ++i) SnapshotAt(moments[i].at, &frames[i]);

  HandOverHost = &host;
  ASSERT_EQ(Run("2", kTileThenCheck).code, 0);
  for (size_t i = 0; i < std::size(moments); ++i) {
    ASSERT_EQ(frames[i].pixels.size(), 64000u) << moments[i].name;
    DumpIfAsked(std::string("tile-") + moments[i].name, frames[i]);
  }
  ASSERT_EQ(HandOverScreen.pixels.size(), 64000u);
  DumpIfAsked("tile-rest", HandOverScreen);
  const auto& far = frames[0];
  const auto& front = frames[1];
  const auto& back = frames[2];
  const auto& rest = HandOverScreen;

  // Far away at the top: a few pixels, all above the middle row.
  EXPECT_GT(PixelsIn(far, 1, 255), 0);
  for (int p = 100 * 320; p < 64000; ++p) ASSERT_EQ(far.pixels[p], 0) << "row " << p / 320;

  // The front's ramps (176..239) with a side beside them; the back alone.
  EXPECT_GT(PixelsIn(front, 176, 239), 1000);
  EXPECT_GT(PixelsIn(front, 241, 244), 0);
  EXPECT_EQ(PixelsIn(front, 240, 240), 0);
  EXPECT_EQ(PixelsIn(back, 176, 239), 0);
  EXPECT_GT(PixelsIn(back, 240, 240), 1000);
  // A drawn face's grey sits in its entry as red = green = blue, within the
  // back's range.
  const uint8_t* grey = &back.dac[3 * 240];
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  EXPECT_GE(grey[0], 23);
  EXPECT_LE(grey[0], 61);

  // The resting pose, turned by 75 degrees, centred on row 170, reaches up
  // to row 96; it shows on the scene's palette.
  EXPECT_GT(PixelsIn(rest, 176, 239), 5000);
  for (int p = 0; p < 96 * 320; ++p) ASSERT_EQ(rest.pixels[p], 0) << "row " << p / 320;
  for (int i = 0; i < 240 * 3; ++i) ASSERT_EQ(rest.dac[i], SlabPalette[i]) << "component " << i;
}

}  // namespace
