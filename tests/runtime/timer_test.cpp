/*
 * Checks the timer interrupt against simulated time: a start hooks vector 0x08 and sets the rate,
 * ticks gather in a counter while the machine runs, and TakeTicks reads and clears that count.
 * Hook and counter are global state, so the fixture resets both after each test. The other tests
 * split ticks into whole quanta with a carried rest, and time the wait for a retrace.
 */
#include <gtest/gtest.h>

#include "pc/memory_map.h"
#include "runtime/platform.h"
#include "runtime/timer.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr pc::Nanos kSecond = pc::kNanosPerSecond;
constexpr pc::Nanos kMillisecond = 1'000'000;

class TickTimer : public MachineFixture {
 protected:
  // The hook is undone before the base class's teardown, and the counter is zeroed because ticks
  // left in it would reach the next test.
  void TearDown() override {
    StopTimer();
    TickCounter = 0;
    MachineFixture::TearDown();
  }

  uint32_t BiosTimeOfDay() { return pc::ReadDword(machine().Memory(), pc::bda::kTickCount); }
};

TEST_F(TickTimer, StartingTwiceHooksOnceAndStoppingRestoresTheVector) {
  const pc::FarPtr bios_handler = machine().Vector(0x08);
  StartTimer(1790);
  const pc::FarPtr tick_handler = machine().Vector(0x08);
  EXPECT_NE(tick_handler, bios_handler);
  // A second start must not save the tick handler as the old vector, or the stop would put the
  // hook back instead of the BIOS handler.
  StartTimer(1200);
  EXPECT_TRUE(TimerInstalled);
  EXPECT_EQ(machine().Vector(0x08), tick_handler);
  EXPECT_EQ(SavedTimerVector, bios_handler);

  StopTimer();
  EXPECT_FALSE(TimerInstalled);
  EXPECT_EQ(machine().Vector(0x08), bios_handler);
  StopTimer();
  EXPECT_EQ(machine().Vector(0x08), bios_handler);
}

TEST_F(TickTimer, CountsAtTheDivisorsRateWhileTheBiosClockStandsStill) {
  StartTimer(1193);  // 1,193,182 / 1193 = 1000.15 per second
  TakeTicks();
  const uint32_t clock_before = BiosTimeOfDay();
  RunUntil(machine().Now() + kSecond);
  EXPECT_NEAR(TakeTicks(), 1000, 1);
  EXPECT_EQ(BiosTimeOfDay(), clock_before);

  SetTimerRate(11932);  // a tenth of the rate, the handler still hooked
  TakeTicks();
  RunUntil(machine().Now() + kSecond);
  EXPECT_NEAR(TakeTicks(), 100, 1);
}

TEST_F(TickTimer, StoppingBringsBackTheStandardRateAndTheBiosClock) {
  StartTimer(1193);
  RunUntil(machine().Now() + kSecond / 2);
  StopTimer();
  // Clears the ticks of the half second before the stop, so that any count at the end comes from a
  // handler still running.
  TakeTicks();
  const uint32_t clock_before = BiosTimeOfDay();
  RunUntil(machine().Now() + 10 * kSecond);  // 18.2065 per second
  EXPECT_NEAR(static_cast<double>(BiosTimeOfDay() - clock_before), 182, 1);
  EXPECT_EQ(TakeTicks(), 0);
}

TEST(TickAccumulatorTest, CarriesTheTicksBelowAWholeQuantum) {
  struct Step {
    uint16_t ticks;
    uint16_t records;
    uint16_t carried;
  };
  // The quantum is 16: 10 + 40 = 50 gives 3 records and carries 2, 13 more make 15, and 1 more
  // completes a record.
  const Step steps[] = {{10, 0, 10}, {40, 3, 2}, {13, 0, 15}, {1, 1, 0}, {16, 1, 0}};
  TickAccumulator pair;
  for (const Step& step : steps) {
    const uint16_t consumed = AccumulateTicks(pair, step.ticks);
    EXPECT_EQ(consumed / TickQuantum, step.records) << "after " << step.ticks << " ticks";
    EXPECT_EQ(consumed % TickQuantum, 0);
    EXPECT_EQ(pair.accumulated - pair.consumed, step.carried) << "after " << step.ticks << " ticks";
  }
}

class Retrace : public MachineFixture {};

TEST_F(Retrace, CalledDuringARetraceReturnsAtTheStartOfTheNextOne) {
  while ((In(0x3DA) & 0x08) == 0) Halt();
  const pc::Nanos inside = machine().Now();
  const size_t retraces = host.present_times.size();
  // The running retrace has to end first; returning at once would present no new frame and fail
  // the 14 ms check.
  WaitRetrace();
  EXPECT_EQ(host.present_times.size(), retraces + 1);
  EXPECT_LT(machine().Now() - host.present_times.back(), 100'000);
  EXPECT_GT(machine().Now() - inside, 14 * kMillisecond);
  EXPECT_NE(In(0x3DA) & 0x08, 0);
}

TEST_F(Retrace, SeventyWaitsLastOneSecond) {
  // Puts the start on a retrace, so that the loop measures 70 full periods.
  WaitRetrace();
  const pc::Nanos start = machine().Now();
  for (int i = 0; i < 70; ++i) WaitRetrace();
  EXPECT_NEAR(static_cast<double>(machine().Now() - start), kSecond, 1.5 * kMillisecond);
}

}  // namespace
