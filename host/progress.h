// The progress of a headless run, on one line of a terminal, redrawn in
// place:  [#########...........]  45%  town  2:41.3 of 6:00  38.2x real time
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "pc/host.h"
#include "pc/scheduler.h"

class ProgressBar {
 public:
  // The whole show in machine time, from power-on to the end of its last
  // scene without ESC, as --timeline measures it (its "exit" record): with
  // music, which the scenes wait for (the UltraSound's run; the Sound Blaster
  // at 20000 Hz takes 367.3 s), and without. Keep them up to date as the
  // show changes.
  static constexpr pc::Nanos kShowLengthWithMusic = 375'387'138'000;
  static constexpr pc::Nanos kShowLengthSilent = 368'014'297'000;

  // Draws on `out`, a terminal, for a show of `show_length`.
  ProgressBar(std::ostream& out, pc::Nanos show_length);
  // Leaves the terminal's line empty.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void SceneStarted(std::string_view name) { scene_ = name; }
  // Redraws the line for machine time `now`, at most ten times per second.
  void Update(pc::Nanos now);
  // Empties the line (before a message, or at the end).
  void Clear();

  // The line for machine time `now` of a show of `show_length` in `scene`,
  // the machine running `speed` times as fast as real time (none yet: not
  // shown).
  static std::string Line(std::string_view scene, pc::Nanos now, pc::Nanos show_length,
                          std::optional<double> speed);

 private:
  using Clock = std::chrono::steady_clock;

  std::ostream& out_;
  pc::Nanos show_length_;
  std::string scene_ = "setup";
  Clock::time_point wall_start_ = Clock::now();
  std::optional<pc::Nanos> machine_start_;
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
