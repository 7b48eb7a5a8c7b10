#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

Scheduler::EventId Scheduler::Schedule(Nanos due, const void* owner, Callback callback) {
  // An event due in the past fires at the next dispatch, at the time of that
  // dispatch: machine time never runs backwards.
  due = std::max(due, now_);
  EventId id = ++last_id_;
  queue_.emplace(Key{due, id}, Event{owner, std::move(callback)});
  due_of_.emplace(id, due);
  next_due_ = std::min(next_due_, due);
  return id;
}

void Scheduler::Cancel(EventId id) {
  auto found = due_of_.find(id);
  if (found == due_of_.end()) return;
  queue_.erase(Key{found->second, id});
  due_of_.erase(found);
  UpdateNextDue();
}

void Scheduler::CancelOwner(const void* owner) {
  for (auto it = queue_.begin(); it != queue_.end();) {
    if (it->second.owner == owner) {
      due_of_.erase(it->first.second);
      it = queue_.erase(it);
    } else {
      ++it;
    }
  }
  UpdateNextDue();
}

std::optional<Nanos> Scheduler::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return next_due_;
}

void Scheduler::FireUntil(Nanos t) {
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    auto first = queue_.begin();
    Nanos due = first->first.first;
    Callback callback = std::move(first->second.callback);
    due_of_.erase(first->first.second);
    queue_.erase(first);
    UpdateNextDue();
    now_ = std::max(now_, due);
    callback();
  }
  now_ = std::max(now_, t);
}

void Scheduler::UpdateNextDue() { next_due_ = queue_.empty() ? kNever : queue_.begin()->first.first; }

}  // namespace pc
