// The program's view of the machine it runs on: port I/O, the interrupt
// flag, halting, memory and the DOS and BIOS services, all on the one machine
// attached at start-up.
#pragma once

#include <cstdint>

#include "pc/machine.h"

// The machine the program runs on. AttachMachine is called once by whoever
// starts the program (the application, or a test's fixture).
pc::Machine& Pc();
void AttachMachine(pc::Machine* machine);

inline uint8_t In(uint16_t port) { return Pc().In(port); }
inline void Out(uint16_t port, uint8_t value) { Pc().Out(port, value); }
inline uint16_t InW(uint16_t port) { return Pc().InW(port); }
inline void OutW(uint16_t port, uint16_t value) { Pc().OutW(port, value); }
inline void Cli() { Pc().Cli(); }
inline void Sti() { Pc().Sti(); }
inline void Halt() { Pc().Halt(); }

// The DOS program prefix segment handed over at entry (the environment block
// is found through it).
extern uint16_t ProgramPrefixSegment;
