/*
 * Paces the show: the interrupt 08h handler counts ticks, TakeTicks collects them and
 * AccumulateTicks rounds them to whole quanta, carrying the rest. StartTimer hooks the handler and
 * StopTimer undoes it.
 */
#include "runtime/timer.h"

#include "runtime/fixed.h"
#include "runtime/platform.h"

uint16_t TickCounter = 0;
bool TimerInstalled = false;
pc::FarPtr SavedTimerVector = 0;
TickAccumulator TickAccumulators[2];

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kPitChannel0Port = 0x40;
constexpr uint16_t kPitControlPort = 0x43;
constexpr uint8_t kChannel0LowHighSquareWave = 0x36;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kVerticalRetraceBit = 0x08;

// Interrupt 08h while the show runs: count, acknowledge, return. The BIOS
// handler is not chained, so the time of day stands still meanwhile.
void TickHandler() {
  TickCounter = fx::U16(TickCounter + 1);
  Out(kPicCommandPort, kEndOfInterrupt);
}

void ProgramChannel0(uint16_t divisor) {
  Out(kPitControlPort, kChannel0LowHighSquareWave);
  // Low byte first, then high, as the control byte announces: 1234h goes out as 34h, 12h.
  Out(kPitChannel0Port, fx::U8(divisor));
  Out(kPitChannel0Port, fx::U8(divisor >> 8));
}

bool InRetrace() { return (In(kInputStatusPort) & kVerticalRetraceBit) != 0; }

}  // namespace

void StartTimer(uint16_t divisor) {
  // The vector is saved on the first call only; a repeated save would store TickHandler itself,
  // and StopTimer would then leave it hooked.
  if (!TimerInstalled) {
    TimerInstalled = true;
    Cli();
    SavedTimerVector = Pc().Vector(kTimerVector);
    Pc().SetVector(kTimerVector, Pc().CodeAddress(&TickHandler));
    Sti();
  }
  SetTimerRate(divisor);
}

void SetTimerRate(uint16_t divisor) {
  Cli();
  ProgramChannel0(divisor);
  Sti();
}

void StopTimer() {
  if (!TimerInstalled) return;
  TimerInstalled = false;
  Cli();
  Pc().SetVector(kTimerVector, SavedTimerVector);
  ProgramChannel0(0);
  Sti();
}

uint16_t TakeTicks() {
  const uint16_t ticks = TickCounter;
  TickCounter = 0;
  return ticks;
}

uint16_t AccumulateTicks(TickAccumulator& pair, uint16_t ticks) {
  // A fresh pair given 21 ticks returns 16 and keeps 5; 13 more make 18, so it returns 16 again
  // and keeps 2.
  pair.accumulated = fx::U16(pair.accumulated + ticks - pair.consumed);
  // The mask rounds down only because TickQuantum is a power of two.
  pair.consumed = fx::U16(pair.accumulated & ~(TickQuantum - 1));
  return pair.consumed;
}

void WaitRetrace() {
  while (InRetrace()) Halt();
  while (!InRetrace()) Halt();
}
