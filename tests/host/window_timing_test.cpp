// The window's timing without a window: its clock and pause, the choice of
// the scan-out each display refresh shows, and the audio queue held at its
// length against a device whose clock strays.
#if FLUXOR_WINDOW

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/window_audio.h"
#include "host/window_clock.h"
#include "host/window_frames.h"

namespace {

using std::chrono::milliseconds;
constexpr pc::Nanos kMs = 1'000'000;

TEST(ShowClockTest, PauseFreezesTheMachineTimeAndItGoesOnWithoutAJump) {
  const ShowClock::Wall w0{};
  ShowClock clock;
  clock.Start(w0, 5000 * kMs);
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(100)), 5100 * kMs);
  EXPECT_EQ(clock.WallAt(5200 * kMs), w0 + milliseconds(200));

  clock.Pause(w0 + milliseconds(300));
  clock.Pause(w0 + milliseconds(900));  // already paused: nothing changes
  EXPECT_TRUE(clock.paused());
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(2000)), 5300 * kMs);
  EXPECT_EQ(clock.PausedFor(w0 + milliseconds(1300)), milliseconds(1000));

  clock.Resume(w0 + milliseconds(2300));
  EXPECT_FALSE(clock.paused());
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(2300)), 5300 * kMs);
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(2400)), 5400 * kMs);
  EXPECT_EQ(clock.WallAt(5500 * kMs), w0 + milliseconds(2500));
  EXPECT_EQ(clock.PausedFor(w0 + milliseconds(9000)), milliseconds(2000));
  EXPECT_EQ(clock.pauses(), 1);

  // Starting again while paused (the machine had fallen behind) holds the
  // clock at the new time until the pause ends.
  clock.Pause(w0 + milliseconds(3000));
  clock.Start(w0 + milliseconds(3500), 4000 * kMs);
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(4000)), 4000 * kMs);
  clock.Resume(w0 + milliseconds(4500));
  EXPECT_EQ(clock.MachineAt(w0 + milliseconds(4600)), 4100 * kMs);
  EXPECT_EQ(clock.PausedFor(w0 + milliseconds(4600)), milliseconds(3500));
  EXPECT_EQ(clock.pauses(), 2);
}

// A graphics scan-out of retrace k: its pixels and DAC carry k.
struct Retrace {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameWidth * kFrameHeight);
  std::vector<uint8_t> dac = std::vector<uint8_t>(256 * 3);
  pc::ScanOut At(int64_t k) {
    std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(k));
    dac[0] = static_cast<uint8_t>(k / 256);
    return {k * pc::kNanosPerSecond / 70, true, pixels.data(), dac.data(), nullptr, 0, 0};
  }
};

int64_t RetraceShown(const ScreenCopy& copy) {
  return copy.pixels()[0] + 256 * int64_t{copy.dac()[0]};
}

TEST(FrameQueueTest, EachRefreshShowsTheNewestDueScanOutEvenlyAt60And144Hz) {
  constexpr pc::Nanos kLatency = 70 * kMs;
  struct Case {
    int refresh_hz;
    int64_t least_step, most_step;        // retraces from one shown scan-out to the next
    int64_t least_refreshes, most_refreshes;  // refreshes from one new scan-out to the next
  };
  const Case cases[] = {{60, 1, 2, 1, 1}, {144, 1, 1, 2, 3}, {70, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    FrameQueue queue;
    Retrace retrace;
    ScreenCopy shown;
    int64_t pushed = 0, last_shown = -1, last_refresh = -1, shown_count = 0;
    for (int64_t refresh = 0; refresh < 3 * c.refresh_hz; ++refresh) {
      const pc::Nanos wall = refresh * pc::kNanosPerSecond / c.refresh_hz + 3 * kMs;
      // The machine is ahead of the picture by the latency.
      while (pushed * pc::kNanosPerSecond / 70 <= wall) queue.Push(retrace.At(pushed++));
      if (!queue.TakeDue(wall - kLatency, shown)) continue;
      const int64_t k = RetraceShown(shown);
      ASSERT_EQ(shown.time, k * pc::kNanosPerSecond / 70) << "picture and time of different scan-outs";
      EXPECT_LE(shown.time, wall - kLatency);
      EXPECT_GT((k + 1) * pc::kNanosPerSecond / 70, wall - kLatency) << "not the newest due";
      if (last_shown >= 0) {
        EXPECT_GE(k - last_shown, c.least_step) << c.refresh_hz << " Hz, refresh " << refresh;
        EXPECT_LE(k - last_shown, c.most_step) << c.refresh_hz << " Hz, refresh " << refresh;
        EXPECT_GE(refresh - last_refresh, c.least_refreshes) << c.refresh_hz << " Hz, refresh " << refresh;
        EXPECT_LE(refresh - last_refresh, c.most_refreshes) << c.refresh_hz << " Hz, refresh " << refresh;
      }
      last_shown = k, last_refresh = refresh, ++shown_count;
      EXPECT_LE(queue.waiting(), 6u);
    }
    EXPECT_GE(shown_count, 3 * std::min(c.refresh_hz, 70) - 6) << c.refresh_hz << " Hz";
  }
}

TEST(FrameQueueTest, HeldUpWindowGetsTheNewestAndTheOldestAreDropped) {
  FrameQueue queue;
  Retrace retrace;
  ScreenCopy shown;
  EXPECT_FALSE(queue.TakeDue(pc::kNever, shown));
  for (int64_t k = 0; k < 40; ++k) queue.Push(retrace.At(k));
  EXPECT_EQ(queue.waiting(), FrameQueue::kCapacity);
  EXPECT_FALSE(queue.TakeDue(retrace.At(40 - FrameQueue::kCapacity).time - 1, shown));
  ASSERT_TRUE(queue.TakeDue(retrace.At(30).time, shown));
  EXPECT_EQ(RetraceShown(shown), 30);
  EXPECT_EQ(queue.waiting(), 9u);
  ASSERT_TRUE(queue.TakeDue(pc::kNever, shown));
  EXPECT_EQ(RetraceShown(shown), 39);
  EXPECT_EQ(queue.waiting(), 0u);
}

TEST(RespaceTest, FramesAreDoubledOrDroppedEvenlySpread) {
  struct Case {
    int64_t change;
    std::vector<int16_t> expected;  // left channel; right is its negative
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {-2, {0, 1, 3, 4, 5, 6, 8, 9}},
      {3, {0, 1, 1, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9}},
      {-1, {0, 1, 2, 3, 4, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> frames;
    for (int16_t i = 0; i < 10; ++i) frames.insert(frames.end(), {i, static_cast<int16_t>(-i)});
    Respace(frames, c.change);
    std::vector<int16_t> left;
    for (size_t i = 0; i < frames.size(); i += 2) {
      left.push_back(frames[i]);
      EXPECT_EQ(frames[i + 1], -frames[i]) << "channels apart";
    }
    EXPECT_EQ(left, c.expected) << "change " << c.change;
  }
}

// A device that takes 480-frame blocks from its queue at its own pace,
// `speed` times the machine's, fed every few milliseconds of machine time.
TEST(QueueKeeperTest, QueueStaysAtItsTargetWhateverTheDeviceClock) {
  constexpr int64_t kTarget = 1920, kBlock = 480, kRate = 48000;
  for (const double speed : {1.0, 1.0001, 0.98, 1.02}) {
    QueueKeeper keeper(kTarget);
    int64_t queued = 0, mixed = 0, corrected = 0, underruns = 0, late_sum = 0, late_count = 0;
    bool playing = false;
    double next_pull = 0;
    const int spacing_ms[] = {2, 9, 4, 1, 7, 3, 10, 5};
    pc::Nanos now = 0;
    for (int step = 0; now < 30'000 * kMs; ++step) {
      now += spacing_ms[step % 8] * kMs;
      const double seconds = static_cast<double>(now) / 1e9;
      for (; playing && next_pull <= seconds; next_pull += kBlock / (kRate * speed)) {
        if (queued == 0) ++underruns;
        queued = std::max<int64_t>(0, queued - kBlock);
      }
      const int64_t count = now * kRate / pc::kNanosPerSecond - mixed;
      mixed += count;
      const int64_t change = playing ? keeper.Correction(queued, count) : 0;
      EXPECT_LE(std::abs(change), count / QueueKeeper::kMaxShare + 1);
      corrected += std::abs(change);
      queued += count + change;
      if (!playing && queued >= kTarget) playing = true, next_pull = seconds;
      if (now > 20'000 * kMs) late_sum += queued, ++late_count;
    }
    EXPECT_EQ(underruns, 0) << "speed " << speed;
    // Over the last ten seconds, the queue after each feed lies on average
    // within 5 ms of its target.
    EXPECT_NEAR(static_cast<double>(late_sum) / late_count, kTarget, 240) << "speed " << speed;
    // What the drift asks for, and little beyond it.
    const double drift = std::abs(1 - speed) * static_cast<double>(mixed);
    EXPECT_GE(static_cast<double>(corrected), 0.9 * drift) << "speed " << speed;
    EXPECT_LE(static_cast<double>(corrected), 1.1 * drift + 0.001 * static_cast<double>(mixed)) << "speed " << speed;
  }
}

TEST(VolumeTest, TheSoundIsScaledByTheSquareOfTheVolume) {
  const std::vector<int16_t> loud = {32767, -32768, 1000, -1000, 0, 7};
  const struct {
    int percent;
    std::vector<int16_t> heard;
  } cases[] = {
      {100, loud},
      {50, {8191, -8192, 250, -250, 0, 1}},
      {10, {327, -327, 10, -10, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> frames = loud;
    ApplyVolume(frames, c.percent);
    EXPECT_EQ(frames, c.heard) << c.percent << " %";
  }
}

}  // namespace

#endif  // FLUXOR_WINDOW
