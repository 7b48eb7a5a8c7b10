/*
 * Ends the show from any depth: TestEsc polls the keyboard port, and Shutdown hands over to the
 * hook registered by the program entry.
 */
#include "runtime/shutdown.h"

#include <exception>
#include <stdexcept>

#include "runtime/platform.h"
#include "runtime/timeline.h"

const void* SavedStackPointer = nullptr;
void (*ShutdownHook)() = nullptr;

namespace {
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint8_t kEscapeMakeCode = 0x01;
}  // namespace

void Shutdown() {
  if (SavedStackPointer == nullptr) throw std::logic_error("Shutdown called outside the program entry");
  ShutdownHook();
  // The entry's shut-down unwinds and never comes back here.
  std::terminate();
}

bool EscPressed() { return In(kKeyboardDataPort) == kEscapeMakeCode; }

void TestEsc() {
  if (!EscPressed()) return;
  // Logged before Shutdown, which does not return.
  TimelineEsc();
  Shutdown();
}
