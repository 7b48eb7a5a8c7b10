// The progress of a headless run, on one line of a terminal, redrawn in
// place:  [#########...........]  45%  town  2:41.3 of 6:07.9  38.2x  0:05 left
// and, at the end, one line that says what was written, how long it took
// and how fast.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pc/host.h"
#include "pc/scheduler.h"

class ProgressBar {
 public:
  // The length of the show in machine time, once it is known (it may take a
  // moment to learn), else nothing; with `wait`, once it can be known.
  using LengthSource = std::function<std::optional<pc::Nanos>(bool wait)>;

  // Draws on `out`, a terminal, for a show whose length `length` tells.
  ProgressBar(std::ostream& out, LengthSource length);
  // Leaves the terminal's line empty.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void SceneStarted(std::string_view name) { scene_ = name; }
  // Redraws the line for machine time `now`, at most ten times per second.
  void Update(pc::Nanos now);
  // Empties the line (before a message, or when the run failed).
  void Clear();
  // The show has ended at machine time `end`: the bar at 100 %, then the
  // line `what` (what was written) with how long the run took and how fast.
  void Finish(pc::Nanos end, const std::string& what);

  // The line for machine time `now` of a show of `length` (nothing: not yet
  // known) in `scene`, the machine running `speed` times as fast as real
  // time lately (nothing yet: not shown). Until the end the bar stops at 99 %.
  static std::string Line(std::string_view scene, pc::Nanos now, std::optional<pc::Nanos> length,
                          std::optional<double> speed, bool ended = false);
  // The closing line: "`what`: M:SS.d of the show in M:SS.d, N.Nx real time".
  static std::string Summary(const std::string& what, pc::Nanos machine, std::chrono::nanoseconds wall);

 private:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point wall;
    pc::Nanos machine;
  };

  void Draw(std::string line);
  std::optional<pc::Nanos> Length(bool wait = false);

  std::ostream& out_;
  LengthSource length_source_;
  std::optional<pc::Nanos> length_;
  std::string scene_ = "setup";
  Clock::time_point wall_start_ = Clock::now();
  std::optional<pc::Nanos> machine_start_;
  std::deque<Sample> recent_;  // the last few seconds of progress, for the speed
  Clock::time_point last_draw_{};
  size_t drawn_width_ = 0;
};

// Passes everything to the host it wraps, and the machine time of each
// scan-out to a progress bar.
class ProgressHost : public pc::Host {
 public:
  ProgressHost(std::unique_ptr<pc::Host> inner, ProgressBar& bar) : inner_(std::move(inner)), bar_(bar) {}

  void Present(const pc::ScanOut& scan_out) override {
    bar_.Update(scan_out.time);
    inner_->Present(scan_out);
  }
  void Audio(const pc::AudioBlock& block) override { inner_->Audio(block); }
  void Pace(pc::Nanos now) override { inner_->Pace(now); }
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override { return inner_->PollKey(now); }
  std::optional<pc::Nanos> NextKeyTime() const override { return inner_->NextKeyTime(); }
  bool KeysCanArrive() const override { return inner_->KeysCanArrive(); }

 private:
  std::unique_ptr<pc::Host> inner_;
  ProgressBar& bar_;
};
