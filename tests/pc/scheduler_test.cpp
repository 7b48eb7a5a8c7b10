/*
 * Drives the event queue directly, with time moving through AdvanceTo alone. Callbacks append to
 * strings and vectors captured by reference, so the order of firing and the clock each callback
 * saw can be compared afterwards. The tests also change the queue from inside a running callback,
 * by scheduling, cancelling or throwing.
 */
#include "pc/scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using pc::Nanos;
using pc::Scheduler;

TEST(Scheduler, FiresInDueOrderWithEqualTimesInInsertionOrder) {
  Scheduler scheduler;
  std::string fired;
  std::vector<Nanos> times;
  auto event = [&](char name) {
    // The name is captured by value because the parameter is gone by the time the event fires.
    return [&, name] {
      fired += name;
      times.push_back(scheduler.Now());
    };
  };
  scheduler.Schedule(300, nullptr, event('c'));
  scheduler.Schedule(100, nullptr, event('a'));
  scheduler.Schedule(300, nullptr, event('d'));
  scheduler.Schedule(100, nullptr, event('b'));
  // A target between two due times leaves the clock at the target, not at the last event fired.
  scheduler.AdvanceTo(250);
  EXPECT_EQ(fired, "ab");
  EXPECT_EQ(scheduler.Now(), 250);
  scheduler.AdvanceTo(1000);
  EXPECT_EQ(fired, "abcd");
  EXPECT_EQ(times, (std::vector<Nanos>{100, 100, 300, 300}));
  EXPECT_EQ(scheduler.Now(), 1000);
  EXPECT_FALSE(scheduler.NextDue().has_value());
  EXPECT_EQ(scheduler.NextDueTime(), pc::kNever);
}

TEST(Scheduler, CallbacksReArmAndTimeNeverRunsBackwards) {
  Scheduler scheduler;
  std::vector<Nanos> ticks;
  // A named std::function lets the lambda refer to itself. The size is tested after the push, so
  // the tick at 40 is the fourth and re-arms nothing.
  std::function<void()> tick = [&] {
    ticks.push_back(scheduler.Now());
    if (ticks.size() < 4) scheduler.Schedule(scheduler.Now() + 10, nullptr, tick);
  };
  scheduler.Schedule(10, nullptr, tick);
  scheduler.AdvanceTo(100);
  EXPECT_EQ(ticks, (std::vector<Nanos>{10, 20, 30, 40}));

  // An event due in the past fires at the next dispatch, at that time.
  Nanos fired_at = -1;
  scheduler.Schedule(5, nullptr, [&] { fired_at = scheduler.Now(); });
  // The due time is reported as the current 100, not as the requested 5.
  EXPECT_EQ(scheduler.NextDue(), 100);
  scheduler.AdvanceTo(50);  // earlier than now: changes nothing
  EXPECT_EQ(fired_at, -1);
  EXPECT_EQ(scheduler.Now(), 100);
  scheduler.AdvanceTo(100);
  EXPECT_EQ(fired_at, 100);
}

TEST(Scheduler, CancelsOneEventOrAllOfAnOwner) {
  Scheduler scheduler;
  int a = 0, b = 0;
  std::string fired;
  scheduler.Schedule(10, &a, [&] { fired += "a1"; });
  Scheduler::EventId second = scheduler.Schedule(20, &a, [&] { fired += "a2"; });
  scheduler.Schedule(30, &b, [&] { fired += "b"; });
  scheduler.Schedule(40, &a, [&] { fired += "a3"; });
  scheduler.Cancel(second);
  scheduler.Cancel(second);  // already gone: ignored
  scheduler.Cancel(12345);   // never existed: ignored
  EXPECT_EQ(scheduler.NextDue(), 10);
  scheduler.CancelOwner(&a);
  EXPECT_EQ(scheduler.NextDue(), 30);
  scheduler.AdvanceTo(100);
  EXPECT_EQ(fired, "b");
}

TEST(Scheduler, CallbackMayCancelALaterEventDueAtTheSameTime) {
  Scheduler scheduler;
  std::string fired;
  // Captured by reference, since the first callback is created before the second event has an id.
  Scheduler::EventId later = 0;
  scheduler.Schedule(10, nullptr, [&] {
    fired += "first";
    scheduler.Cancel(later);
  });
  later = scheduler.Schedule(10, nullptr, [&] { fired += "second"; });
  scheduler.AdvanceTo(10);
  EXPECT_EQ(fired, "first");
}

TEST(Scheduler, CallbackKeepsItsStateWhileItSchedulesManyMore) {
  Scheduler scheduler;
  std::vector<Nanos> fired;
  const std::string name(64, 'x');  // held outside any small buffer
  std::string seen;
  scheduler.Schedule(10, nullptr, [&, name] {
    for (int i = 0; i < 1000; ++i) scheduler.Schedule(20 + i, nullptr, [&] { fired.push_back(scheduler.Now()); });
    // Read after a thousand insertions made during the call: the running callback's captured
    // string must survive whatever they do to the queue.
    seen = name;
  });
  scheduler.AdvanceTo(2000);
  EXPECT_EQ(seen, name);
  ASSERT_EQ(fired.size(), 1000u);
  EXPECT_EQ(fired.front(), 20);
  EXPECT_EQ(fired.back(), 1019);
}

TEST(Scheduler, ThrowingCallbackReachesTheCallerAndLeavesTheRestQueued) {
  Scheduler scheduler;
  std::string fired;
  scheduler.Schedule(10, nullptr, [&] {
    fired += "a";
    throw std::runtime_error("disk full");
  });
  scheduler.Schedule(20, nullptr, [&] { fired += "b"; });
  EXPECT_THROW(scheduler.AdvanceTo(30), std::runtime_error);
  // The clock stays at the event that threw, so 25 is still in the future. The final "abc" also
  // shows that the thrown event is not fired again.
  EXPECT_EQ(scheduler.Now(), 10);
  scheduler.Schedule(25, nullptr, [&] { fired += "c"; });
  scheduler.AdvanceTo(30);
  EXPECT_EQ(fired, "abc");
}

}  // namespace
