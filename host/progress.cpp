/*
 * Keeps one line of progress up to date on a stream and ends it with a summary. Update may be
 * called often; it redraws at most ten times a second and takes the speed from recent_, a short
 * run of paired wall and machine times. Line and Summary only build text, while Draw and Clear
 * write it, using drawn_width_ to cover what stood there before.
 */
#include "host/progress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarCells = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// The speed is that of the last few seconds, so that the fast run-up of a
// --start-at or a quiet scene does not hide how fast the run goes now; it is
// shown once the run has gone on long enough to mean something.
constexpr auto kSpeedWindow = std::chrono::seconds(3);
constexpr auto kSpeedAfter = std::chrono::milliseconds(300);

// m:ss.d, tenths truncated.
std::string MinutesSeconds(int64_t nanos) {
  // 61,250,000,000 ns are 612 tenths, shown as 1:01.2.
  const int64_t tenths = nanos / (pc::kNanosPerSecond / 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

// m:ss, rounded up: what is left never shows 0:00 while something is.
std::string WholeMinutesSeconds(int64_t nanos) {
  // Adding one nanosecond less than a second rounds up: 59.1 s becomes 60 and shows as 1:00.
  const int64_t seconds = (nanos + pc::kNanosPerSecond - 1) / pc::kNanosPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, LengthSource length) : out_(out), length_source_(std::move(length)) {}

// Wipes a bar left on the line when the run stops without Finish; after Finish there is nothing to
// wipe.
ProgressBar::~ProgressBar() { Clear(); }

std::string ProgressBar::Line(std::string_view scene, pc::Nanos now, std::optional<pc::Nanos> length,
                              std::optional<double> speed, bool ended) {
  int64_t percent = 0;
  // Stays at 99 until the run has ended, even if now passes the length. The length counts as at
  // least 1 to avoid dividing by zero, and an unknown one leaves 0.
  if (length) percent = std::clamp<int64_t>(now * 100 / std::max<pc::Nanos>(*length, 1), 0, ended ? 100 : 99);
  // 47 percent fills 9 of the 20 cells.
  const int64_t cells = percent * kBarCells / 100;
  std::string line = "[" + std::string(static_cast<size_t>(cells), '#') +
                     std::string(static_cast<size_t>(kBarCells - cells), '.') + "] ";
  char figures[128];
  // The scene name is cut to 12 characters; the explicit precision is also needed because a
  // string_view need not end in a zero byte.
  std::snprintf(figures, sizeof figures, "%3lld%%  %.*s  %s of %s", static_cast<long long>(percent),
                static_cast<int>(std::min<size_t>(scene.size(), 12)), scene.data(), MinutesSeconds(now).c_str(),
                length ? MinutesSeconds(*length).c_str() : "?");
  line += figures;
  if (speed && *speed > 0) {
    std::snprintf(figures, sizeof figures, "  %.1fx real time", *speed);
    line += figures;
    if (length && !ended) {
      // Machine time over speed gives wall time: 60 s of show at 4x leaves 0:15.
      const double left = static_cast<double>(std::max<pc::Nanos>(*length - now, 0)) / *speed;
      line += "  " + WholeMinutesSeconds(static_cast<int64_t>(left)) + " left";
    }
  }
  return line;
}

std::string ProgressBar::Summary(const std::string& what, pc::Nanos machine, std::chrono::nanoseconds wall) {
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.1fx",
                static_cast<double>(machine) / static_cast<double>(std::max<int64_t>(wall.count(), 1)));
  return what + ": " + MinutesSeconds(machine) + " of the show in " + MinutesSeconds(wall.count()) + ", " + speed +
         " real time";
}

std::optional<pc::Nanos> ProgressBar::Length(bool wait) {
  // Asks the source until it gives a length, then keeps that one.
  if (!length_ && length_source_) length_ = length_source_(wait);
  return length_;
}

void ProgressBar::Update(pc::Nanos now) {
  const Clock::time_point wall = Clock::now();
  // The run may begin at a later machine time, which Finish subtracts so that it counts only what
  // was run.
  if (!machine_start_) machine_start_ = now;
  if (wall - last_draw_ < kRedrawInterval) return;
  last_draw_ = wall;
  // Old samples go only while the second one is also at least three seconds old, so once the run
  // is long enough the speed covers at least the full window.
  recent_.push_back({wall, now});
  while (recent_.size() > 2 && wall - recent_[1].wall >= kSpeedWindow) recent_.pop_front();
  std::optional<double> speed;
  const Sample& oldest = recent_.front();
  // Right after the first sample the oldest is the current one; the second test then avoids a
  // division by zero.
  if (wall - wall_start_ >= kSpeedAfter && wall > oldest.wall)
    speed = static_cast<double>(now - oldest.machine) /
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall - oldest.wall).count());
  Draw(Line(scene_, now, Length(), speed));
}

void ProgressBar::Draw(std::string line) {
  const size_t width = line.size();
  // Spaces cover the tail of a longer line: 50 characters after 56 get 6 of them.
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  out_ << '\r' << line << std::flush;
  drawn_width_ = width;
}

void ProgressBar::Clear() {
  if (drawn_width_ == 0) return;
  out_ << '\r' << std::string(drawn_width_, ' ') << '\r' << std::flush;
  drawn_width_ = 0;
}

void ProgressBar::Finish(pc::Nanos end, const std::string& what) {
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wall_start_);
  const pc::Nanos machine = end - machine_start_.value_or(0);
  const double speed = static_cast<double>(machine) / static_cast<double>(std::max<int64_t>(wall.count(), 1));
  // The speed here is that of the whole run, not the recent window. If no length is known even
  // now, the end time stands in for it.
  Draw(Line("end", end, Length(true).value_or(end), speed, true));
  out_ << "\n" << Summary(what, machine, wall) << "\n" << std::flush;
  // The finished line is meant to stay, and a width of zero keeps the destructor from writing over
  // what follows.
  drawn_width_ = 0;
}
