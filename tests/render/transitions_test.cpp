#include "render/transitions.h"

#include <array>
#include <cstring>
#include <functional>

#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "runtime/buffers.h"
#include "runtime/platform.h"
#include "show/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kRetracePeriod = 1'000'000'000 / 70;

uint8_t* Screen() { return Pc().At(0xA000, 0); }

// A picture with no zero pixel, different in every row and column.
void FillSource(uint8_t* picture) {
  for (int i = 0; i < kFrameBytes; ++i) picture[i] = static_cast<uint8_t>(1 + (i * 7 + i / 320) % 254);
}

class TransitionsTest : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    machine().SetVideoMode(0x13);
    RunUntil(5 * kMillisecond);  // outside a retrace
    host.keep_frames = true;
  }

  // What the screen showed at each retrace while `wipe` ran: the state after
  // step 0, 1, … 159; the state after the last step is in video memory.
  std::vector<std::vector<uint8_t>> Observe(const std::function<void()>& wipe) {
    const size_t before = host.frames.size();
    wipe();
    std::vector<std::vector<uint8_t>> steps;
    for (size_t i = before; i < host.frames.size(); ++i) steps.push_back(host.frames[i].pixels);
    return steps;
  }
};

struct Reach {
  int step;
  int row;     // rows 0..row and 199-row..199 painted
  int column;  // columns 0..column and 319-column..319 painted
};

// Steps 0, 1 and 2 begin at the edges, the row band moving 0.625 rows a step.
constexpr Reach kReaches[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {3, 1, 3}, {80, 50, 80}, {159, 99, 159}};

void ExpectPainted(const std::vector<uint8_t>& frame, const Reach& reach,
                   const std::function<bool(int offset, uint8_t value)>& painted) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool in_band = y <= reach.row || y >= 199 - reach.row || x <= reach.column || x >= 319 - reach.column;
      ASSERT_EQ(painted(y * 320 + x, frame[y * 320 + x]), in_band) << "step " << reach.step << " pixel " << x << "," << y;
    }
  }
}

TEST_F(TransitionsTest, WipeInCopiesFromTheEdgesInwardsOneStepPerRetrace) {
  std::vector<uint8_t> source(kSegmentBytes);
  FillSource(source.data());
  std::memset(Screen(), 0, kFrameBytes);
  const pc::Nanos start = machine().Now();

  const auto steps = Observe([&] { WipeIn(source.data(), Screen()); });

  ASSERT_EQ(steps.size(), 160u) << "160 waits between 161 steps";
  for (const Reach& reach : kReaches) {
    ExpectPainted(steps[reach.step], reach, [&](int offset, uint8_t value) {
      return value == source[offset];
    });
  }
  EXPECT_EQ(std::memcmp(Screen(), source.data(), kFrameBytes), 0) << "the last step completes the picture";
  // No wait after the last step: it returns at the start of the 160th retrace.
  EXPECT_GE(machine().Now() - start, 160 * kRetracePeriod - 5 * kMillisecond);
  EXPECT_LT(machine().Now() - start, 160 * kRetracePeriod - 4 * kMillisecond);
}

TEST_F(TransitionsTest, WipeToBlackClosesTheScreenTheSameWay) {
  std::memset(Screen(), 0xFF, kFrameBytes);
  const auto steps = Observe([&] { WipeToBlack(Screen()); });
  ASSERT_EQ(steps.size(), 160u);
  for (const Reach& reach : kReaches) {
    ExpectPainted(steps[reach.step], reach, [](int, uint8_t value) { return value == 0; });
  }
  for (int i = 0; i < kFrameBytes; ++i) ASSERT_EQ(Screen()[i], 0) << "offset " << i;
}

// ---- ESC between two steps ends the show ---------------------------------------

bool wipe_returned = false;

void SceneWipingIn() {
  FillSource(PictureBuffer);
  WipeIn(PictureBuffer, Screen());
  wipe_returned = true;
}

void SceneWipingToBlack() {
  WipeToBlack(Screen());
  wipe_returned = true;
}

class TransitionEsc : public MachineFixture {
 protected:
  void TearDown() override {
    SceneChain = {};
    MachineFixture::TearDown();
  }

  // Runs the program with `scene` as its only scene and ESC held from one
  // second on; expects the show to end within one step of the wipe.
  void ExpectEscEndsTheShowDuring(SceneEntry scene) {
    host.PressKey(100 * kMillisecond, 0x03);  // "2": no sound
    const pc::Nanos esc_at = 1000 * kMillisecond;
    host.AddKey(esc_at, pc::kScanEscape);
    wipe_returned = false;
    const std::array<SceneEntry, 1> chain = {scene};
    EXPECT_EQ(RunProgramEntry(chain), 0);
    EXPECT_FALSE(wipe_returned);
    EXPECT_GT(machine().Now(), esc_at);
    EXPECT_LT(machine().Now(), esc_at + kRetracePeriod + kMillisecond);
    EXPECT_EQ(*machine().Linear(pc::bda::kVideoMode), 0x03) << "back in text mode";
  }
};

TEST_F(TransitionEsc, HeldEscEndsWipeInWithinOneStep) { ExpectEscEndsTheShowDuring(&SceneWipingIn); }

TEST_F(TransitionEsc, HeldEscEndsWipeToBlackWithinOneStep) { ExpectEscEndsTheShowDuring(&SceneWipingToBlack); }

}  // namespace
