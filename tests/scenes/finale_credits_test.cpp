#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/timer.h"
#include "scenes/finale/end_credits.h"
#include "tests/scenes/finale_support.h"

namespace {

class CreditBlit : public finale_test::FinaleMachine {
 protected:
  void SetUp() override {
    FinaleMachine::SetUp();
    // Picture column c holds c % 200 + 1; the screen holds 0xEE.
    picture_.resize(kCreditWidth * kCreditHeight);
    for (int row = 0; row < kCreditHeight; ++row)
      for (int c = 0; c < kCreditWidth; ++c) picture_[row * kCreditWidth + c] = static_cast<uint8_t>(c % 200 + 1);
    std::memset(Video(), 0xEE, 64000);
  }
  // Screen columns of row `row` that were written, and the picture column
  // (modulo 200) the first of them shows.
  struct Written {
    int first = -1, last = -1, first_picture_column = -1;
  };
  Written Row(int row) {
    Written w;
    for (int x = 0; x < 320; ++x) {
      const uint8_t v = Video()[row * 320 + x];
      if (v == 0xEE) continue;
      if (w.first < 0) {
        w.first = x;
        w.first_picture_column = v - 1;
      }
      w.last = x;
    }
    return w;
  }
  std::vector<uint8_t> picture_;
};

TEST_F(CreditBlit, PicturesAreClippedToTheScreen) {
  struct Case {
    int16_t x;
    int first, last, first_picture_column;
  };
  for (const Case& c : {Case{36, 36, 319, 0}, Case{0, 0, 283, 0}, Case{40, 40, 319, 0}, Case{-100, 0, 183, 100},
                        Case{-280, 0, 3, 80}, Case{316, 316, 319, 0}}) {
    std::memset(Video(), 0xEE, 64000);
    BlitCreditPicture(picture_.data(), c.x);
    for (int row : {63, 100, 136}) {
      const Written w = Row(row);
      EXPECT_EQ(w.first, c.first) << c.x << " row " << row;
      EXPECT_EQ(w.last, c.last) << c.x << " row " << row;
      EXPECT_EQ(w.first_picture_column, c.first_picture_column) << c.x;
    }
    EXPECT_EQ(Row(62).first, -1) << c.x;
    EXPECT_EQ(Row(137).first, -1) << c.x;
  }
  // At x = 36 the whole picture shows, its last column at 319; at 40 its
  // last four columns are cut off.
  BlitCreditPicture(picture_.data(), 36);
  EXPECT_EQ(Video()[100 * 320 + 319], 283 % 200 + 1);
  BlitCreditPicture(picture_.data(), 40);
  EXPECT_EQ(Video()[100 * 320 + 319], 279 % 200 + 1);
}

TEST_F(CreditBlit, PicturesAtTheEdgesDrawNothing) {
  for (int16_t x : {-284, -1000, 320, 1624}) {
    BlitCreditPicture(picture_.data(), x);
    for (int row = 0; row < 200; ++row) ASSERT_EQ(Row(row).first, -1) << x << " row " << row;
  }
}

TEST_F(CreditBlit, PassesLastTheirFrameCountsAndTheNameHalvesTouch) {
  const uint32_t expected[kCreditPasses] = {482, 467, 480};
  for (int p = 0; p < kCreditPasses; ++p) {
    const pc::Nanos start = machine().Now();
    EXPECT_EQ(RunCreditPass(CreditPasses[p]), expected[p]) << p;
    EXPECT_NEAR(static_cast<double>(machine().Now() - start) / finale_test::kRetrace, expected[p], 1.0) << p;
  }
  EXPECT_EQ(CreditPasses[0].start[4] - CreditPasses[0].start[3], kCreditWidth);
}

// The credits wait for each retrace with interrupts enabled: a timer at
// 1 kHz is served a thousand times a second through a pass (held back to the
// retraces it would be served 70 times), and the pass keeps its frame count.
TEST_F(CreditBlit, InterruptsAreServedWhileThePassWaitsForTheRetrace) {
  StartTimer(1193);  // 1000 Hz
  TickCounter = 0;
  const pc::Nanos start = machine().Now();
  EXPECT_EQ(RunCreditPass(CreditPasses[1]), 467u);
  const double seconds = static_cast<double>(machine().Now() - start) / finale_test::kSecond;
  const uint16_t ticks = TickCounter;
  StopTimer();
  EXPECT_NEAR(seconds, 467.0 / 70, 2.0 / 70);
  EXPECT_NEAR(ticks, seconds * 1000, 2);
}

}  // namespace
