/*
 * Machine time is the wall time gone since a pair of origins, cut off where a pause began; Resume
 * moves the wall origin on, so the reading continues without a jump.
 */
#include "host/window_clock.h"

void ShowClock::Start(Wall wall, pc::Nanos machine) {
  started_ = true;
  wall_origin_ = wall;
  machine_origin_ = machine;
  if (paused_since_ && *paused_since_ < wall) {
    // The pause holds the clock at `machine` from now on.
    paused_total_ += wall - *paused_since_;
    // The pause up to here is already in paused_total_, and PausedFor would otherwise count it
    // twice.
    paused_since_ = wall;
  }
}

pc::Nanos ShowClock::MachineAt(Wall wall) const {
  const Wall until = paused_since_ ? std::min(wall, *paused_since_) : wall;
  return machine_origin_ + std::chrono::duration_cast<std::chrono::nanoseconds>(until - wall_origin_).count();
}

ShowClock::Wall ShowClock::WallAt(pc::Nanos machine) const {
  return wall_origin_ + std::chrono::nanoseconds(machine - machine_origin_);
}

void ShowClock::Pause(Wall wall) {
  if (paused_since_) return;
  paused_since_ = wall;
  ++pauses_;
}

void ShowClock::Resume(Wall wall) {
  if (!paused_since_) return;
  const Wall since = std::min(*paused_since_, wall);
  // Paused at 10 s and resumed at 13 s, the origin moves on by 3 s.
  if (started_) wall_origin_ += wall - since;
  paused_total_ += wall - since;
  paused_since_.reset();
}

std::chrono::nanoseconds ShowClock::PausedFor(Wall wall) const {
  if (!paused_since_ || wall <= *paused_since_) return paused_total_;
  return paused_total_ + (wall - *paused_since_);
}
