#include "pc/pit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/memory_map.h"
#include "tests/pc/pc_test.h"

namespace {

using pc::Nanos;

std::vector<Nanos> tick_times;

void CountTick() {
  tick_times.push_back(PcTest::Current().Now());
  PcTest::Current().Out(0x20, 0x20);
}

class PitTest : public PcTest {
 protected:
  // Programs channel 0 as the program does: 36h, then low and high byte.
  // Returns the machine time at which the count was loaded.
  Nanos Program(uint16_t divisor, uint8_t control = 0x36) {
    machine().Out(0x43, control);
    machine().Out(0x40, divisor & 0xFF);
    Nanos loaded = machine().Now();
    machine().Out(0x40, divisor >> 8);
    return loaded;
  }

  // The k-th tick after loading at t0, from the rate's definition.
  static Nanos Expected(Nanos t0, int64_t divisor, int64_t k) {
    return t0 + static_cast<Nanos>(static_cast<__int128>(k) * divisor * 1'000'000'000 / 1'193'182);
  }
};

TEST_F(PitTest, TicksAreExactOverLongRuns) {
  struct Case {
    uint16_t written;
    int64_t divisor;
    Nanos run;
  };
  for (Case c : {Case{17045, 17045, 600 * pc::kNanosPerSecond}, Case{1193, 1193, 60 * pc::kNanosPerSecond},
                 Case{0, 65536, 3600 * pc::kNanosPerSecond}}) {
    SCOPED_TRACE(c.divisor);
    Boot();
    Hook(0, CountTick);
    Nanos t0 = Program(c.written);
    tick_times.clear();
    RunUntil(t0 + c.run);
    // floor(run × 1,193,182 / (divisor × 10^9)) periods fit in the run.
    int64_t periods = static_cast<int64_t>(static_cast<__int128>(c.run) * 1'193'182 / (c.divisor * 1'000'000'000));
    ASSERT_EQ(static_cast<int64_t>(tick_times.size()), periods);
    for (int64_t k : {int64_t{1}, int64_t{2}, periods / 2, periods}) {
      EXPECT_EQ(tick_times[k - 1], Expected(t0, c.divisor, k)) << "tick " << k;
    }
  }
}

TEST_F(PitTest, ControlWordStopsTheCountUntilTheHighByte) {
  Hook(0, CountTick);
  Program(1193);
  tick_times.clear();
  machine().Out(0x43, 0x36);
  machine().Out(0x40, 0xA9);
  RunUntil(machine().Now() + 20 * kMs);
  EXPECT_TRUE(tick_times.empty());
  Nanos t0 = machine().Now();
  machine().Out(0x40, 0x04);  // 04A9h = 1193
  RunUntil(t0 + 5 * kMs);
  ASSERT_EQ(tick_times.size(), 5u);
  EXPECT_EQ(tick_times[0], Expected(t0, 1193, 1));
}

TEST_F(PitTest, BiosRateAdvancesTheTimeOfDay) {
  RunUntil(pc::kNanosPerSecond);
  // 18.2065 Hz from machine time 0, counted by the BIOS handler.
  EXPECT_EQ(pc::ReadDword(machine().Memory(), pc::bda::kTickCount), 18u);
  EXPECT_EQ(machine().pic().InService(), 0);
}

TEST_F(PitTest, LatchedCountReadsBackInBothModes) {
  for (uint8_t control : {0x34, 0x36}) {  // mode 2, mode 3
    SCOPED_TRACE(control);
    Boot();
    machine().Cli();
    Nanos t0 = Program(1000, control);
    RunUntil(t0 + 100 * kUs);
    Nanos at = machine().Now();
    machine().Out(0x43, 0x00);
    RunUntil(at + 200 * kUs);  // the latch keeps the value of its moment
    uint16_t count = machine().In(0x40);
    count = static_cast<uint16_t>(count | (machine().In(0x40) << 8));
    int64_t clocks = (at - t0) * 1'193'182 / 1'000'000'000;
    EXPECT_EQ(count, control == 0x34 ? 1000 - clocks : 1000 - 2 * clocks);
  }
}

}  // namespace
