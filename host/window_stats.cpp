/*
 * Keeps running maxima of how far apart the shown scan-outs came, in wall time and in retraces,
 * and writes them with the run's other figures as one JSON object. Durations stay in nanoseconds
 * until they are printed as milliseconds or seconds.
 */
#include "host/window_stats.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {

constexpr int64_t kRetracesPerSecond = 70;

double Milliseconds(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e6; }
double Milliseconds(pc::Nanos duration) { return static_cast<double>(duration) / 1e6; }
double Seconds(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e9; }
double Seconds(pc::Nanos duration) { return static_cast<double>(duration) / 1e9; }

}  // namespace

void ShownFrames::Shown(Wall wall, std::chrono::nanoseconds paused, pc::Nanos time) {
  // The first refresh has nothing before it to measure from, so it only sets the last values.
  if (count_ > 0) {
    // `paused` is a running total, so only its growth comes off: refreshes 50 ms apart with 30 ms
    // more paused count as 20 ms.
    longest_gap_ = std::max(longest_gap_, (wall - last_wall_) - (paused - last_paused_));
    // The nearest whole number of retraces.
    const int64_t step = ((time - last_time_) * kRetracesPerSecond + pc::kNanosPerSecond / 2) / pc::kNanosPerSecond;
    largest_step_ = std::max(largest_step_, step);
  }
  ++count_;
  last_wall_ = wall;
  last_paused_ = paused;
  last_time_ = time;
}

void WriteWindowStats(const std::filesystem::path& path, const WindowStats& stats) {
  std::ofstream out(path);
  const auto milliseconds_or_null = [&out](std::optional<pc::Nanos> duration) {
    if (duration)
      out << Milliseconds(*duration);
    else
      out << "null";
  };
  std::optional<pc::Nanos> mean_apart;
  // With no samples the mean stays empty and prints as null, which also avoids dividing by zero.
  if (stats.audio_apart_count > 0) mean_apart = stats.audio_apart_sum / stats.audio_apart_count;
  out << "{\"refresh_hz\":" << stats.refresh_hz << ",\"vsync\":" << (stats.vsync ? "true" : "false")
      << ",\"frames_shown\":" << stats.shown.count()
      << ",\"longest_gap_ms\":" << Milliseconds(stats.shown.longest_gap())
      << ",\"largest_step_retraces\":" << stats.shown.largest_step() << ",\"run_s\":" << Seconds(stats.run)
      << ",\"paused_s\":" << Seconds(stats.paused) << ",\"pauses\":" << stats.pauses
      << ",\"machine_run_s\":" << Seconds(stats.machine_run) << ",\"clock_restarts\":" << stats.clock_restarts
      << ",\"latency_ms\":" << Milliseconds(stats.latency) << ",\"audio_ahead_ms\":";
  milliseconds_or_null(stats.audio_ahead);
  out << ",\"largest_audio_apart_ms\":" << Milliseconds(stats.largest_audio_apart) << ",\"mean_audio_apart_ms\":";
  milliseconds_or_null(mean_apart);
  out << ",\"underruns\":" << stats.underruns << ",\"corrected_frames\":" << stats.corrected_frames << "}\n";
  // Closing flushes the buffered text, so the test below catches a late write error as well as a
  // failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
