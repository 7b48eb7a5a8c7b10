/*
 * Collects the process's surroundings (directories, environment, whether stderr is a terminal)
 * into a RunPlace, then installs the shutdown signals before RunFluxor runs and gives the exit
 * status.
 */
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/run.h"
#include "app/shutdown_signals.h"

int main(int argc, char** argv) {
  RunPlace place;
  std::error_code error;
  place.current_directory = std::filesystem::current_path(error);
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the /proc link cannot be read, argv[0] made absolute stands in for it.
  if (error) program = std::filesystem::absolute(argv[0], error);
  place.program_directory = program.parent_path();
  place.error_is_terminal = ::isatty(STDERR_FILENO) == 1;
  for (char** variable = environ; *variable != nullptr; ++variable) place.environment.emplace_back(*variable);
  const std::vector<std::string> args(argv + 1, argv + argc);
  InstallShutdownSignals();
  return RunFluxor(args, place, std::cout, std::cerr);
}
