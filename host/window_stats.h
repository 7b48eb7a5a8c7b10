// What a run of the window measured, to show how smoothly it ran: written at
// its end, as one line of JSON, to the file that FLUXOR_WINDOW_STATS names.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "pc/scheduler.h"

// The refreshes that showed a scan-out newer than the one before.
class ShownFrames {
 public:
  using Wall = std::chrono::steady_clock::time_point;

  // A refresh at `wall` showed the scan-out of `time`; `paused` is the time
  // the show has been paused so far, which no gap counts.
  void Shown(Wall wall, std::chrono::nanoseconds paused, pc::Nanos time);

  int64_t count() const { return count_; }
  // The longest wall time from one of them to the next, and the most
  // retraces from the scan-out of one to that of the next.
  std::chrono::nanoseconds longest_gap() const { return longest_gap_; }
  int64_t largest_step() const { return largest_step_; }

 private:
  int64_t count_ = 0;
  Wall last_wall_{};
  std::chrono::nanoseconds last_paused_{0};
  pc::Nanos last_time_ = 0;
  std::chrono::nanoseconds longest_gap_{0};
  int64_t largest_step_ = 0;
};

struct WindowStats {
  int refresh_hz = 0;
  bool vsync = false;
  ShownFrames shown;
  // From the first pacing to the end: the wall time, the time of it spent
  // paused, and the machine time that passed meanwhile.
  std::chrono::nanoseconds run{0};
  std::chrono::nanoseconds paused{0};
  int pauses = 0;
  pc::Nanos machine_run = 0;
  int clock_restarts = 0;  // the machine fell too far behind to catch up
  // How far the picture and the sound are behind the machine; at the end,
  // the machine time of the sound being heard less that of the picture,
  // and the largest such difference seen while the sound played and their
  // mean (with its sign). Each is taken as the sound is queued, when the
  // device may be anywhere in the block it plays: one alone is off by up to
  // a block, their mean is not.
  pc::Nanos latency = 0;
  std::optional<pc::Nanos> audio_ahead;
  pc::Nanos largest_audio_apart = 0;
  pc::Nanos audio_apart_sum = 0;
  int64_t audio_apart_count = 0;
  uint32_t underruns = 0;
  int64_t corrected_frames = 0;
};

// Throws std::runtime_error when the file cannot be written.
void WriteWindowStats(const std::filesystem::path& path, const WindowStats& stats);
