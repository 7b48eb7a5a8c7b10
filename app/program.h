// The program run on a machine, as every host runs it.
#pragma once

#include <string>

#include "app/options.h"
#include "pc/machine.h"

// The program's machine for as long as a run lasts.
struct AttachedMachine {
  explicit AttachedMachine(pc::Machine& machine);
  ~AttachedMachine();
  AttachedMachine(const AttachedMachine&) = delete;
  AttachedMachine& operator=(const AttachedMachine&) = delete;
};

// Runs the program on the attached machine to its end; returns its exit
// code. The cards' last samples are handed over when it has ended.
int RunProgram(pc::Machine& machine);

// The moment of --start-at as the user wrote it: a scene, or seconds.
std::string StartAtText(const StartAt& start_at);
