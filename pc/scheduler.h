// One clock and one queue of timed device events for the whole machine.
//
// Time is an integer count of nanoseconds of machine time. Events carry an
// owner, a due time and a callback; equal due times fire in the order they
// were scheduled; a callback may schedule further events (periodic devices
// re-arm themselves from their callback with exact rational periods).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pc {

using Nanos = int64_t;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;

class Scheduler {
 public:
  using EventId = uint64_t;
  using Callback = std::function<void()>;

  // Machine time now.
  Nanos Now() const;

  // Runs `callback` when machine time reaches `due` (at once, at the next
  // dispatch, when `due` is not in the future). Returns an id for Cancel.
  EventId Schedule(Nanos due, const void* owner, Callback callback);

  // Removes one pending event; unknown or already fired ids are ignored.
  void Cancel(EventId id);

  // Removes every pending event of an owner.
  void CancelOwner(const void* owner);

  // Due time of the earliest pending event.
  std::optional<Nanos> NextDue() const;

  // Fires, in order, every event due at or before `t` (machine time is set to
  // each event's due time while it runs), then sets machine time to `t`.
  // `t` earlier than Now() changes nothing.
  void AdvanceTo(Nanos t);
};

}  // namespace pc
