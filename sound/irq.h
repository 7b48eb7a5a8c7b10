// Hooking a hardware interrupt line (0..15 of the two cascaded interrupt
// controllers): the line's vector points at a handler of the program and its
// mask bit is cleared; removing puts back the vector and the mask bit saved.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

// The one slot that InstallIrqHandler fills and RemoveIrqHandler reads: the
// line's previous vector and whether the line was masked. A caller that hooks
// several lines at once copies the slot aside after each install and puts it
// back before each removal.
struct SavedVectorSlot {
  pc::FarPtr vector = 0;
  bool masked = false;
};
extern SavedVectorSlot SavedVector;

// Vector number of a line: 8 + n on the master, 70h + (n - 8) on the slave.
uint8_t IrqVector(int line);

void InstallIrqHandler(int line, pc::InterruptHandler handler);
void RemoveIrqHandler(int line);
