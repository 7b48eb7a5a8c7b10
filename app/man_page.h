// The manual page fluxor.1: the --help text as roff for man(1).
#pragma once

#include <string>

#include "app/options.h"

// `help` as a manual page in the man macros: name, synopsis, description,
// every option, and the help's sections.
std::string ManPage(const HelpDocument& help);
