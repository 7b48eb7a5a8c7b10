// The window's clock: the machine time that the wall clock stands for. The
// machine is paced by it, and the picture and the sound are presented by it,
// both the same time behind, so that they come out together. The clock
// stands still while the show is paused and goes on from where it stopped,
// so the machine notices nothing of the pause.
#pragma once

#include <chrono>
#include <optional>

#include "pc/scheduler.h"

class ShowClock {
 public:
  using Wall = std::chrono::steady_clock::time_point;

  bool started() const { return started_; }

  // From `wall` on, the clock reads `machine` and runs with the wall clock.
  // Starting again (after a stall the machine is not raced through) keeps a
  // pause going.
  void Start(Wall wall, pc::Nanos machine);

  // The machine time at `wall` (not before the start): while paused, the
  // time at which the pause began.
  pc::Nanos MachineAt(Wall wall) const;

  // When the clock reads `machine`, if it runs until then without a pause.
  Wall WallAt(pc::Nanos machine) const;

  bool paused() const { return paused_since_.has_value(); }
  void Pause(Wall wall);
  // Goes on from the time the pause began: every later moment comes as
  // much later as the pause lasted.
  void Resume(Wall wall);

  // The wall time spent paused so far, up to `wall` for a pause going on.
  std::chrono::nanoseconds PausedFor(Wall wall) const;
  int pauses() const { return pauses_; }

 private:
  bool started_ = false;
  Wall wall_origin_{};
  pc::Nanos machine_origin_ = 0;
  std::optional<Wall> paused_since_;
  std::chrono::nanoseconds paused_total_{0};
  int pauses_ = 0;
};
