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
  uint32_t slot;
  if (free_slots_.empty()) {
    slot = static_cast<uint32_t>(callbacks_.size());
    callbacks_.push_back(std::move(callback));
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
    callbacks_[slot] = std::move(callback);
  }
  auto at = std::partition_point(queue_.begin(), queue_.end(), [due](const Event& e) { return e.due > due; });
  queue_.insert(at, Event{due, id, owner, slot});
  UpdateNextDue();
  return id;
}

void Scheduler::Cancel(EventId id) {
  auto found = std::find_if(queue_.begin(), queue_.end(), [id](const Event& e) { return e.id == id; });
  if (found == queue_.end()) return;
  FreeSlot(found->slot);
  queue_.erase(found);
  UpdateNextDue();
}

void Scheduler::CancelOwner(const void* owner) {
  std::erase_if(queue_, [this, owner](const Event& e) {
    if (e.owner != owner) return false;
    FreeSlot(e.slot);
    return true;
  });
  UpdateNextDue();
}

std::optional<Nanos> Scheduler::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return next_due_;
}

void Scheduler::FireUntil(Nanos t) {
  while (!queue_.empty() && queue_.back().due <= t) {
    const Event event = queue_.back();
    queue_.pop_back();
    UpdateNextDue();
    now_ = std::max(now_, event.due);
    callbacks_[event.slot]();
    FreeSlot(event.slot);
  }
  now_ = std::max(now_, t);
}

}  // namespace pc
