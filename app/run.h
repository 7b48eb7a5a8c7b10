// The application: the command line, the stand-in PC, the host and the
// program wired together and run to the end.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Where the run takes place.
struct RunPlace {
  std::filesystem::path current_directory;  // also the DOS current directory
  std::filesystem::path program_directory;  // where the fluxor executable lies
  std::vector<std::string> environment;     // "NAME=value" of the host
  bool error_is_terminal = false;           // `err` shows on a terminal: a headless run draws its progress there
};

// Runs fluxor with the arguments after the program name and returns the exit
// status: 0 after the show or ESC, 1 when the show cannot run, 2 for a bad
// command line. Messages go to `err`; what the text screen still shows at the
// end, --help and --version go to `out`.
int RunFluxor(const std::vector<std::string>& args, const RunPlace& place, std::ostream& out, std::ostream& err);

// The data file: --data, else FLUXOR.EXE in the current directory, else next
// to the program, else in ../share/fluxor from the program's directory (an
// installed program). Nothing, with `problem` set, when it is not found.
std::optional<std::filesystem::path> LocateDataFile(const std::filesystem::path& data_option, const RunPlace& place,
                                                    std::string& problem);

// Where the window saves its screenshots: $XDG_PICTURES_DIR/fluxor, else
// $HOME/Pictures/fluxor, else (empty) the current directory.
std::string PicturesFolder(const std::vector<std::string>& environment);
