// Writes the manual page fluxor.1 from the --help text, at build time.
#include <fstream>
#include <iostream>

#include "app/man_page.h"
#include "app/options.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fluxor-man-page OUTPUT.1\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << ManPage(Help());
  if (!out.flush()) {
    std::cerr << "fluxor-man-page: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
