// Running the program as DOS loads it, on the machine a test has attached.
#pragma once

#include <span>

#include "pc/machine.h"
#include "show/startup.h"

// Runs the program's entry with `scenes` as its chain of scenes and clears
// the chain again; the exit code the program ended with, or -1 when the
// entry returned (the program always ends through DOS).
inline int RunProgramEntry(std::span<const SceneEntry> scenes) {
  SceneChain = scenes;
  int code = -1;
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded& ended) {
    code = ended.code;
  }
  SceneChain = {};
  return code;
}
