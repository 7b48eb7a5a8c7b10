// A host with nothing on its monitor, speakers or keyboard, for a machine
// that is run only to be looked at from outside (fuzzing, benchmarks, a
// check of the data file).
#pragma once

#include <optional>

#include "pc/host.h"

namespace pc {

class SilentHost : public Host {
 public:
  void Present(const ScanOut&) override {}
  void Audio(const AudioBlock&) override {}
  void Pace(Nanos) override {}
  std::optional<KeyEvent> PollKey(Nanos) override { return std::nullopt; }
  bool KeysCanArrive() const override { return false; }
};

}  // namespace pc
