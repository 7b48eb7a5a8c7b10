#include "app/shutdown_signals.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "host/recorder_ffmpeg.h"
#include "pc/keyboard.h"

namespace {

volatile std::sig_atomic_t received_signal = 0;

// The first signal is noted; a second one ends the process at once, as if
// no handler were there, and takes the recording's ffmpeg with it.
extern "C" void NoteShutdownSignal(int signal_number) {
  if (received_signal == 0) {
    received_signal = signal_number;
    return;
  }
  KillFfmpegRunsNow();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Ctrl+C pressed and released, then ESC pressed and held: the last byte
// stays in the keyboard controller, so every later ESC test sees it.
constexpr uint8_t kScanC = 0x2E;
constexpr uint8_t kShutdownKeys[] = {pc::kScanLeftCtrl, kScanC, kScanC | pc::kBreakBit,
                                     pc::kScanLeftCtrl | pc::kBreakBit, pc::kScanEscape};

}  // namespace

void InstallShutdownSignals() {
  struct sigaction action = {};
  action.sa_handler = NoteShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool ShutdownSignalReceived() { return received_signal != 0; }

int ExitStatusAfterSignals(int code) { return received_signal != 0 ? 128 + received_signal : code; }

std::optional<pc::KeyEvent> ShutdownSignalHost::PollKey(pc::Nanos now) {
  if (received_signal != 0 && typed_ < std::size(kShutdownKeys)) return pc::KeyEvent{kShutdownKeys[typed_++]};
  return inner_->PollKey(now);
}

std::optional<pc::Nanos> ShutdownSignalHost::NextKeyTime() const {
  // Wanted at once; the machine takes one byte per halt.
  if (received_signal != 0 && typed_ < std::size(kShutdownKeys)) return pc::Nanos{0};
  return inner_->NextKeyTime();
}

bool ShutdownSignalHost::KeysCanArrive() const {
  return (received_signal != 0 && typed_ < std::size(kShutdownKeys)) || inner_->KeysCanArrive();
}
