// The tick timer: PIT channel 0 reprogrammed to a scene's rate, a handler on
// interrupt 08h that only counts, the tick accumulator that turns ticks into
// whole animation records, and the wait for the vertical retrace.
#pragma once

#include <cstdint>

#include "pc/machine.h"

// Timer interrupts since the scene loop last took the ticks (wraps at 65536).
extern uint16_t TickCounter;

// Set while the tick handler is hooked into interrupt 08h.
extern bool TimerInstalled;

// The interrupt 08h vector as it was when the tick handler was hooked.
extern pc::FarPtr SavedTimerVector;

// Table-driven animations advance one record per TickQuantum ticks.
inline constexpr uint16_t TickQuantum = 16;

// Hooks the tick handler unless it is hooked already, then programs the rate.
void StartTimer(uint16_t divisor);

// Programs channel 0 to 1,193,182 / divisor interrupts per second (mode 3;
// a divisor of 0 counts as 65536).
void SetTimerRate(uint16_t divisor);

// Puts the saved vector back and the standard rate (divisor 0, about 18.2 Hz);
// does nothing when the handler is not hooked.
void StopTimer();

// Returns TickCounter and resets it to 0, in one step no interrupt splits.
uint16_t TakeTicks();

// A pair of 16-bit cells that carries the ticks below a whole quantum from
// frame to frame. A scene resets the pair it uses at the start of each of its
// timed phases.
struct TickAccumulator {
  uint16_t accumulated = 0;
  uint16_t consumed = 0;
};

// The two pairs the scenes share.
extern TickAccumulator TickAccumulators[2];

// Adds a frame's ticks: accumulated += ticks - consumed, then consumed becomes
// accumulated rounded down to whole quanta. Returns consumed, the ticks that
// move table animations on: consumed / TickQuantum records (consumed / 2 bytes
// for 8-byte records, consumed bytes for 16-byte records, and so on).
uint16_t AccumulateTicks(TickAccumulator& pair, uint16_t ticks);

// Returns at the start of the next vertical retrace, also when called during
// one: waits while port 3DAh bit 3 is set, then until it is set.
void WaitRetrace();
