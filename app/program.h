// The program run on a machine, as every host runs it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "pc/machine.h"

// What a run's machine is told of the place it runs in.
struct MachinePlace {
  std::vector<std::string> environment;     // "NAME=value" of the host
  std::filesystem::path current_directory;  // the DOS current directory
  std::filesystem::path data_file;          // served as the program's data file
};

// The machine the options ask for, paced to the wall clock (`real_time`) or
// running as fast as it goes.
pc::MachineConfig MachineConfigOf(const Options& options, bool real_time, const MachinePlace& place);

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
