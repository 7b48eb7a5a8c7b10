/*
 * Runs the whole program entry with small test scenes in place of the show and checks what
 * start-up sets and shutdown puts back. Scenes are plain functions without arguments, so they
 * report through the global `observed`, which is cleared before each test. A queued digit 2
 * answers the sound question, without which no scene would start. The tests then compare the exit
 * code, video mode, interrupt mask and timer vector.
 */
#include <gtest/gtest.h>

#include <array>

#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "runtime/platform.h"
#include "runtime/shutdown.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "show/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr uint8_t kScanDigit2 = 0x03;

// What the test scenes saw.
struct Observed {
  // Scenes that may be cut short raise this only at their end, so 0 can also mean that a scene
  // began but did not finish.
  int scenes_entered = 0;
  uint8_t video_mode = 0;
  uint8_t pic_mask = 0;
  bool ran_after_shutdown = false;
  int frames = 0;
};
Observed observed;

// Shutdown must leave the program from any call depth; each level sets the flag should control
// come back to it.
void ShutdownDeepest() {
  Shutdown();
  observed.ran_after_shutdown = true;
}

void ShutdownDeeper() {
  ShutdownDeepest();
  observed.ran_after_shutdown = true;
}

// Looks at the machine as the start-up leaves it, starts the timer, upsets
// the interrupt mask, then shuts down from two calls deeper.
void SceneShuttingDownDeep() {
  ++observed.scenes_entered;
  observed.video_mode = *Pc().Linear(pc::bda::kVideoMode);
  observed.pic_mask = In(0x21);
  StartTimer(1200);
  // Masks every line, so a correct mask afterwards can only come from the shutdown.
  Out(0x21, 0xFF);
  ShutdownDeeper();
  observed.ran_after_shutdown = true;
}

void SceneCounting() { ++observed.scenes_entered; }

// Tests ESC once per retrace, for ten seconds at most.
void SceneTestingEscEveryRetrace() {
  // 700 retraces at 70 Hz are ten seconds, so a missed ESC ends the loop instead of hanging the
  // test.
  for (observed.frames = 0; observed.frames < 700; ++observed.frames) {
    TestEsc();
    WaitRetrace();
  }
}

// Tests ESC only once per second, for three seconds.
void SceneTestingEscEverySecond() {
  for (int second = 0; second < 3; ++second) {
    for (int i = 0; i < 70; ++i) WaitRetrace();
    TestEsc();
  }
  ++observed.scenes_entered;
}

class StartUp : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    observed = Observed{};
    host.PressKey(100 * kMillisecond, kScanDigit2);  // "No Sound"
  }
  void TearDown() override {
    // The chains are arrays local to the tests, so none may stay registered after they end.
    SceneChain = {};
    MachineFixture::TearDown();
  }

  // Runs the program entry with `scenes`; returns the exit code.
  int Run(std::span<const SceneEntry> scenes) {
    const int code = RunProgramEntry(scenes);
    // -1 stands for an entry that returned instead of exiting with a code.
    if (code == -1) ADD_FAILURE() << "the program entry returned";
    return code;
  }

  uint8_t VideoMode() { return *machine().Linear(pc::bda::kVideoMode); }
};

TEST_F(StartUp, WithoutScenesGoesStraightToShutdown) {
  const uint8_t mask_before = In(0x21);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(SineTable[90], 1024);
  EXPECT_EQ(VideoMode(), 0x03);
  // Bit 1 is the keyboard line, which ends up enabled whatever it was before.
  EXPECT_EQ(In(0x21), mask_before & ~0x02);
}

TEST_F(StartUp, ShutdownFromANestedCallRestoresTextModeTheMaskAndTheTimer) {
  // 98h has the keyboard bit clear; with that bit set during the show it reads 9Ah.
  Out(0x21, 0x98);
  const pc::FarPtr bios_timer = machine().Vector(0x08);
  const std::array<SceneEntry, 2> scenes = {&SceneShuttingDownDeep, &SceneCounting};

  EXPECT_EQ(Run(scenes), 0);

  EXPECT_EQ(observed.video_mode, 0x13);
  EXPECT_EQ(observed.pic_mask, 0x9A) << "the keyboard line is masked during the show";
  EXPECT_EQ(observed.scenes_entered, 1) << "no scene runs after Shutdown";
  EXPECT_FALSE(observed.ran_after_shutdown);
  EXPECT_EQ(VideoMode(), 0x03);
  EXPECT_EQ(In(0x21), 0x98) << "the mask of graphics-mode entry, keyboard line enabled";
  EXPECT_FALSE(TimerInstalled);
  EXPECT_EQ(machine().Vector(0x08), bios_timer);
}

TEST_F(StartUp, HeldEscEndsTheShowAtTheNextTest) {
  // Only the press is queued, so the key stays down until a test sees it.
  host.AddKey(2000 * kMillisecond, pc::kScanEscape);
  const std::array<SceneEntry, 2> scenes = {&SceneTestingEscEveryRetrace, &SceneCounting};
  EXPECT_EQ(Run(scenes), 0);
  EXPECT_EQ(observed.scenes_entered, 0);
  EXPECT_GT(machine().Now(), 2000 * kMillisecond);
  // Allows two retraces of about 14.3 ms after the press.
  EXPECT_LT(machine().Now(), 2000 * kMillisecond + 2 * 14'300'000);
  EXPECT_EQ(VideoMode(), 0x03);
}

TEST_F(StartUp, EscPressedAndReleasedBetweenTwoTestsIsNotSeen) {
  // The scene cannot start before the answer at 100 ms, so its first test comes no earlier than
  // about 1.1 s. The key is down only from 1.2 to 1.25 s, and TestEsc looks at the key's present
  // state.
  host.PressKey(1200 * kMillisecond, pc::kScanEscape, 50 * kMillisecond);
  const std::array<SceneEntry, 1> scenes = {&SceneTestingEscEverySecond};
  EXPECT_EQ(Run(scenes), 0);
  EXPECT_EQ(observed.scenes_entered, 1) << "the scene ran to its end";
  EXPECT_FALSE(EscPressed());
}

}  // namespace
