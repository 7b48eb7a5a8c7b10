// SIGINT and SIGTERM end the show through its own way out. The handler only
// notes the signal; the host below then types what ends the program wherever
// it is: Ctrl+C, which DOS answers by ending the program while the setup
// screen waits for a digit, and then ESC held down, which the show's next ESC
// test answers with Shutdown. Text mode comes back, the text screen is
// printed as after any end, and the exit status becomes 128 + the signal's
// number (130, 143). A second signal (of either kind) ends the process at
// once, as if no handler were there, and a recording's ffmpeg with it.
#pragma once

#include <memory>
#include <optional>

#include "pc/host.h"

// Installs the handlers for SIGINT and SIGTERM (once per process).
void InstallShutdownSignals();

// Whether a shutdown signal has come.
bool ShutdownSignalReceived();

// The exit status of a run that would end with `code`: 128 + the signal when
// one asked for the end, otherwise `code`.
int ExitStatusAfterSignals(int code);

// Passes everything to the host it wraps; once a shutdown signal has come,
// its keys come before the wrapped host's.
class ShutdownSignalHost : public pc::Host {
 public:
  explicit ShutdownSignalHost(std::unique_ptr<pc::Host> inner) : inner_(std::move(inner)) {}

  void Present(const pc::ScanOut& scan_out) override { inner_->Present(scan_out); }
  void Audio(const pc::AudioBlock& block) override { inner_->Audio(block); }
  void Pace(pc::Nanos now) override { inner_->Pace(now); }
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override;
  std::optional<pc::Nanos> NextKeyTime() const override;
  bool KeysCanArrive() const override;

 private:
  std::unique_ptr<pc::Host> inner_;
  size_t typed_ = 0;  // bytes of the shutdown keys handed over
};
