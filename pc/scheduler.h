// One clock and one queue of timed device events for the whole machine.
//
// Time is an integer count of nanoseconds of machine time. Events carry an
// owner, a due time and a callback; equal due times fire in the order they
// were scheduled; a callback may schedule further events (periodic devices
// re-arm themselves from their callback with exact rational periods).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace pc {

using Nanos = int64_t;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;
inline constexpr Nanos kNanosPerMillisecond = 1'000'000;
inline constexpr Nanos kNanosPerMicrosecond = 1'000;
// A time later than any event: "nothing scheduled".
inline constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

class Scheduler {
 public:
  using EventId = uint64_t;
  using Callback = std::function<void()>;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Machine time now.
  Nanos Now() const { return now_; }

  // Runs `callback` when machine time reaches `due` (at once, at the next
  // dispatch, when `due` is not in the future). Returns an id for Cancel.
  EventId Schedule(Nanos due, const void* owner, Callback callback);

  // Removes one pending event; unknown or already fired ids are ignored.
  void Cancel(EventId id);

  // Removes every pending event of an owner.
  void CancelOwner(const void* owner);

  // Due time of the earliest pending event.
  std::optional<Nanos> NextDue() const;
  // The same as a plain value, kNever when nothing is pending: the check a
  // safe point makes on every port access.
  Nanos NextDueTime() const { return next_due_; }

  // Fires, in order, every event due at or before `t` (machine time is set to
  // each event's due time while it runs), then sets machine time to `t`.
  // `t` earlier than Now() changes nothing.
  void AdvanceTo(Nanos t) {
    if (t >= next_due_) {
      FireUntil(t);
    } else if (t > now_) {
      now_ = t;
    }
  }

 private:
  // A pending event; its callback waits in callbacks_[slot]. Events are
  // plain values, so the queue moves them without touching the callbacks.
  struct Event {
    Nanos due;
    EventId id;
    const void* owner;
    uint32_t slot;
  };

  void FireUntil(Nanos t);
  void UpdateNextDue() { next_due_ = queue_.empty() ? kNever : queue_.back().due; }
  void FreeSlot(uint32_t slot) {
    callbacks_[slot] = nullptr;
    free_slots_.push_back(slot);
  }

  Nanos now_ = 0;
  Nanos next_due_ = kNever;
  EventId last_id_ = 0;
  // The pending events, latest first, so that the next one is at the back;
  // among equal due times the lower id (the earlier Schedule) fires first.
  // A machine has a handful pending at any time: a sorted vector serves them
  // without a node allocation per event.
  std::vector<Event> queue_;
  // The pending events' callbacks, where they stay until they have run (a
  // deque keeps them in place while a running callback schedules more), and
  // the slots free for the next ones. A callback is neither moved nor
  // destroyed around its call, so nothing has to be undone if it throws.
  std::deque<Callback> callbacks_;
  std::vector<uint32_t> free_slots_;
};

}  // namespace pc
