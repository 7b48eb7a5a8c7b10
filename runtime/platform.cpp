/*
 * Keeps the one attached machine that Pc() hands out; AttachMachine must come first.
 */
#include "runtime/platform.h"

#include <cassert>

uint16_t ProgramPrefixSegment = 0;

namespace {
pc::Machine* attached_machine = nullptr;
}

pc::Machine& Pc() {
  assert(attached_machine != nullptr);
  return *attached_machine;
}

void AttachMachine(pc::Machine* machine) { attached_machine = machine; }
