// The one way out of the show from any depth, and the ESC test that takes it.
// The program entry, which knows what ending the show means, registers its
// shut-down here while it runs.
#pragma once

// The entry's stack position: Shutdown unwinds to it from any depth. Null
// while the program entry is not running.
extern const void* SavedStackPointer;

// The program entry's shut-down: stops the tick timer and unwinds to the
// entry, which restores the screen, stops the music and ends the process.
// Registered by the program entry with its stack position.
extern void (*ShutdownHook)();

// Ends the show from anywhere below the program entry through ShutdownHook.
// Throws std::logic_error when the program entry is not running.
[[noreturn]] void Shutdown();

// Whether the keyboard controller's most recent scan code is the make code of
// ESC (port 60h reads 1).
bool EscPressed();

// The show's ESC test: enters Shutdown when ESC is pressed.
void TestEsc();
