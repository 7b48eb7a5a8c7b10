// The program's spine: the entry that prepares the machine, runs the sound
// setup and the scene chain, and the one shut-down path every part of the
// show ends in.
#pragma once

#include <cstdint>
#include <span>

// The master interrupt controller's mask as it was when graphics mode began.
extern uint8_t SavedPicMask;

// Set by the sound setup when it has put an error message on the text screen.
extern bool SetupFailed;

// A scene of the chain: entered with no arguments, it runs to its end and
// returns; the chain then enters the next scene, and Shutdown after the last.
using SceneEntry = void (*)();

// The show's scenes in running order, set by whoever assembles the program
// before the entry runs.
extern std::span<const SceneEntry> SceneChain;

// The program entry: trigonometry tables, sound setup, mode 13h with the
// keyboard line masked, the scene chain, Shutdown. Ends the process through
// DOS (pc::ProcessEnded) with code 0, or 1 when the setup failed. While it
// runs, Shutdown (runtime/shutdown.h) ends the show from any depth: it stops
// the tick timer, abandons whatever was running, restores text mode and the
// keyboard line (unless the setup failed), stops the music and ends the
// process.
[[noreturn]] void ProgramEntry();
