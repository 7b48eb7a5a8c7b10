#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "music/engine.h"
#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "runtime/timer.h"
#include "scenes/finale/fifth_scene.h"
#include "scenes/finale/town_flight.h"
#include "show/startup.h"
#include "sound/device.h"
#include "tests/scenes/finale_support.h"
#include "tests/support/program_entry.h"

namespace {

using finale_test::Event;
using finale_test::Find;
using finale_test::kMillisecond;
using finale_test::kRetrace;
using finale_test::kSecond;

const std::array<SceneEntry, 1> kFifthSceneOnly = {&FifthScene};

// The program with the fifth scene as its only scene, no sound chosen.
class FifthSceneRun : public finale_test::FinaleMachine {
 protected:
  void SetUp() override {
    FinaleMachine::SetUp();
    RequireDataFile();
  }

  int Run() {
    host.PressKey(100 * kMillisecond, pc::KeyStrokeOfCharacter('2')->make_code);
    OpenTimeline();
    const int code = RunProgramEntry(kFifthSceneOnly);
    timeline = CloseTimeline();
    return code;
  }

  void SnapshotAt(pc::Nanos t, TestHost::Frame* into) {
    machine().scheduler().Schedule(t, this, [this, into] { *into = host.last_frame; });
  }

  std::vector<Event> timeline;
};

// Distinct colours of the frame's pixels in rows r0 … r1.
std::vector<int> ColoursIn(const TestHost::Frame& frame, int r0, int r1) {
  std::vector<int> seen(256, 0);
  for (int i = r0 * 320; i < (r1 + 1) * 320; ++i) seen[frame.pixels[i]] = 1;
  std::vector<int> colours;
  for (int c = 0; c < 256; ++c)
    if (seen[c]) colours.push_back(c);
  return colours;
}

TEST_F(FifthSceneRun, TheFourSegmentsRunInOrderAndTheShowEnds) {
  // A dozen moments, from the curtain to the credits.
  struct Moment {
    double s;
    const char* name;
  };
  const std::vector<Moment> moments = {{2.0, "town_curtain"},   {6.0, "town_street"},  {9.0, "town_cafe"},
                                       {24.0, "town_pavilion"}, {37.0, "town_roofs"},  {46.5, "town_red"},
                                       {51.0, "cube_drop"},     {62.0, "cube_zoom"},   {78.0, "cube_blend"},
                                       {86.0, "tunnel_winding"}, {105.0, "tunnel"},    {128.0, "credits"}};
  std::vector<TestHost::Frame> frames(moments.size());
  for (size_t i = 0; i < moments.size(); ++i)
    SnapshotAt(static_cast<pc::Nanos>(moments[i].s * kSecond), &frames[i]);

  EXPECT_EQ(Run(), 0);

  std::vector<std::string> scenes;
  for (const Event& e : timeline)
    if (e.ev == "scene") scenes.push_back(e.name);
  EXPECT_EQ(scenes, (std::vector<std::string>{"town", "cube", "tunnel", "credits"}));
  // Without sound the flight starts as the curtain ends, with no wait.
  EXPECT_EQ(Find(timeline, "wait", "order>=33"), nullptr);
  const Event* curtain = Find(timeline, "phase", "curtain");
  const Event* flight = Find(timeline, "phase", "flight");
  ASSERT_NE(curtain, nullptr);
  ASSERT_NE(flight, nullptr);
  EXPECT_NEAR(static_cast<double>(flight->t - curtain->t) / kRetrace, 200, 1.5);

  // The flight lasts the camera path: 13,468 ticks at 1,193,182 / 3,681 Hz.
  const Event* town_frames = Find(timeline, "frames", "town");
  ASSERT_NE(town_frames, nullptr);
  EXPECT_NEAR(town_frames->count, 13468.0 * 3681 / 1193182 * 70, 3);
  const Event* credits = Find(timeline, "frames", "credits");
  ASSERT_NE(credits, nullptr);
  EXPECT_EQ(credits->count, 482 + 467 + 480);
  EXPECT_FALSE(TimerInstalled);
  EXPECT_EQ(*machine().Linear(pc::bda::kVideoMode), 3);  // back in text mode

  for (size_t i = 0; i < moments.size(); ++i) {
    finale_test::MaybeWritePng(frames[i], moments[i].name);
    ASSERT_TRUE(frames[i].graphics) << moments[i].name;
  }
  // The curtain is light grey from the bottom up; the red fade ends in pure red.
  EXPECT_EQ(frames[0].pixels[199 * 320], 1);
  EXPECT_EQ(frames[0].pixels[0], 0);
  EXPECT_EQ(frames[5].dac[3], 63);
  EXPECT_EQ(frames[5].dac[4], 0);
  // Town frames show several ramps; the cube only its ramp 1 … 140; the
  // credits only the middle band.
  for (int i : {1, 2, 3, 4}) EXPECT_GT(ColoursIn(frames[i], 0, 199).size(), 6u) << moments[i].name;
  for (int i : {6, 7, 8}) {
    const std::vector<int> colours = ColoursIn(frames[i], 0, 199);
    EXPECT_GT(colours.size(), 10u) << moments[i].name;
    EXPECT_LE(colours.back(), 140) << moments[i].name;
  }
  EXPECT_EQ(ColoursIn(frames[11], 0, 62), std::vector<int>{0});
  EXPECT_EQ(ColoursIn(frames[11], 137, 199), std::vector<int>{0});
  EXPECT_GT(ColoursIn(frames[11], 63, 136).size(), 4u);
}

TEST_F(FifthSceneRun, EscDuringTheFlightEndsTheShow) {
  host.AddKey(20 * kSecond, pc::kScanEscape);
  EXPECT_EQ(Run(), 0);
  const Event* esc = Find(timeline, "esc", "");
  ASSERT_NE(esc, nullptr);
  EXPECT_NEAR(static_cast<double>(esc->t - 20 * kSecond) / kRetrace, 0.5, 1.0);
  EXPECT_EQ(Find(timeline, "scene", "cube"), nullptr);
  EXPECT_EQ(*machine().Linear(pc::bda::kVideoMode), 3);
}

// With a sound device the flight waits for order 33 after the curtain.
class TownFlightCue : public finale_test::FinaleMachine {};

TEST_F(TownFlightCue, WithSoundTheFlightWaitsForOrder33) {
  RequireDataFile();
  SoundDevice = kUltraSound;
  OrderCounter = 32;
  const pc::Nanos cue = 9 * kSecond;
  machine().scheduler().Schedule(cue, this, [] { OrderCounter = 33; });
  OpenTimeline();
  TownFlight();
  const auto timeline = CloseTimeline();
  SoundDevice = kNoSound;
  const Event* wait = Find(timeline, "wait", "order>=33");
  ASSERT_NE(wait, nullptr);
  EXPECT_NEAR(static_cast<double>(wait->t) / kRetrace, 200, 2);
  EXPECT_EQ(wait->end, cue);
  EXPECT_NEAR(static_cast<double>(Find(timeline, "phase", "flight")->t - cue), 0, kMillisecond);
}

}  // namespace
