#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

Scheduler::EventId Scheduler::Schedule(Nanos due, const void* owner, Callback callback) {
  // An event due in the past fires at the next dispatch, at the time of that
  // dispatch: machine time never runs backwards.
  due = std::max(due, now_);
  EventId id = ++last_id_;
  // Its id is the highest, so it goes after (before, in this order) every
  // event due at the same time.
  auto at = std::partition_point(queue_.begin(), queue_.end(), [due](const Event& e) { return e.due > due; });
  queue_.insert(at, Event{due, id, owner, std::move(callback)});
  UpdateNextDue();
  return id;
}

void Scheduler::Cancel(EventId id) {
  auto found = std::find_if(queue_.begin(), queue_.end(), [id](const Event& e) { return e.id == id; });
  if (found == queue_.end()) return;
  queue_.erase(found);
  UpdateNextDue();
}

void Scheduler::CancelOwner(const void* owner) {
  std::erase_if(queue_, [owner](const Event& e) { return e.owner == owner; });
  UpdateNextDue();
}

std::optional<Nanos> Scheduler::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return next_due_;
}

void Scheduler::FireUntil(Nanos t) {
  while (!queue_.empty() && queue_.back().due <= t) {
    const Nanos due = queue_.back().due;
    Callback callback = std::move(queue_.back().callback);
    queue_.pop_back();
    UpdateNextDue();
    now_ = std::max(now_, due);
    callback();
  }
  now_ = std::max(now_, t);
}

}  // namespace pc
