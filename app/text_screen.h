// What the DOS text screen still shows when the program has ended, as text
// for the terminal.
#pragma once

#include <cstdint>
#include <string>

// The 80×25 cells (character, attribute) as UTF-8 lines, code page 437
// translated, trailing blanks removed: row 0 down to the last row that is not
// blank, each ended by a newline. Empty for a blank screen.
std::string TextScreenLines(const uint8_t* cells);
