// Starting the show part-way: a host that the machine reaches only from a
// given moment on. Before it, the PC runs in virtual time with nothing shown
// or heard (scan-outs, sound and pacing are withheld, so nothing waits for
// the wall clock); from it on, everything goes to the host it wraps, which
// so starts its picture, sound and clock there. Keys always go through, so
// scripted answers to the setup screen and ESC still reach the program.
#pragma once

#include <memory>
#include <optional>

#include "pc/host.h"
#include "pc/scheduler.h"

class StartAtHost : public pc::Host {
 public:
  // Live from machine time `moment`, or, without one, from the moment given
  // to GoLive (a scene start, known only when it comes).
  StartAtHost(std::unique_ptr<pc::Host> inner, std::optional<pc::Nanos> moment);

  // Goes live from `moment` on, unless a moment is already set.
  void GoLive(pc::Nanos moment);
  // Whether the moment has been set (it may still lie ahead), and which.
  bool has_moment() const { return moment_.has_value(); }
  pc::Nanos moment() const { return moment_.value_or(pc::kNever); }

  void Present(const pc::ScanOut& scan_out) override;
  // A block that straddles the moment goes on with its samples from the moment on.
  void Audio(const pc::AudioBlock& block) override;
  void Pace(pc::Nanos now) override;
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override { return inner_->PollKey(now); }
  std::optional<pc::Nanos> NextKeyTime() const override { return inner_->NextKeyTime(); }
  bool KeysCanArrive() const override { return inner_->KeysCanArrive(); }

 private:
  bool LiveAt(pc::Nanos time) const { return moment_ && time >= *moment_; }

  std::unique_ptr<pc::Host> inner_;
  std::optional<pc::Nanos> moment_;
};
