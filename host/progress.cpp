#include "host/progress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarCells = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Speeds are shown once the run has gone on this long, so they mean something.
constexpr auto kSpeedAfter = std::chrono::milliseconds(300);

// m:ss.d, tenths truncated.
std::string MinutesSeconds(pc::Nanos time) {
  const int64_t tenths = time / (pc::kNanosPerSecond / 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, pc::Nanos show_length) : out_(out), show_length_(show_length) {}

ProgressBar::~ProgressBar() { Clear(); }

std::string ProgressBar::Line(std::string_view scene, pc::Nanos now, pc::Nanos show_length,
                              std::optional<double> speed) {
  // A show that runs longer than measured stays at 99 % until it ends.
  const int64_t percent = std::clamp<int64_t>(now * 100 / std::max<pc::Nanos>(show_length, 1), 0, 99);
  const int64_t cells = percent * kBarCells / 100;
  std::string line = "[" + std::string(static_cast<size_t>(cells), '#') +
                     std::string(static_cast<size_t>(kBarCells - cells), '.') + "] ";
  char figures[96];
  std::snprintf(figures, sizeof figures, "%3lld%%  %.*s  %s of %s", static_cast<long long>(percent),
                static_cast<int>(std::min<size_t>(scene.size(), 12)), scene.data(), MinutesSeconds(now).c_str(),
                MinutesSeconds(show_length).c_str());
  line += figures;
  if (speed) {
    std::snprintf(figures, sizeof figures, "  %.1fx real time", *speed);
    line += figures;
  }
  return line;
}

void ProgressBar::Update(pc::Nanos now) {
  const Clock::time_point wall = Clock::now();
  if (!machine_start_) machine_start_ = now;
  if (wall - last_draw_ < kRedrawInterval) return;
  last_draw_ = wall;
  std::optional<double> speed;
  const auto elapsed = wall - wall_start_;
  if (elapsed >= kSpeedAfter)
    speed = static_cast<double>(now - *machine_start_) /
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  std::string line = Line(scene_, now, show_length_, speed);
  const size_t width = line.size();
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  out_ << '\r' << line << std::flush;
  drawn_width_ = width;
}

void ProgressBar::Clear() {
  if (drawn_width_ == 0) return;
  out_ << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
  drawn_width_ = 0;
}
