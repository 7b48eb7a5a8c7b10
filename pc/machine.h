// The stand-in PC: a real-mode machine of 1 MiB with the devices and the DOS
// and BIOS services the program uses. The program reaches it only through
// ports, interrupts, memory and these services.
//
// Execution model. The program runs as ordinary C++ on the caller's stack.
// Interrupts are delivered only at safe points: every port access, every
// Halt() and the frame charge. At a safe point the machine first fires the
// device events that are due, then, while the CPU interrupt flag is set and
// the interrupt controllers hold a request that may interrupt, it runs that
// vector's handler to completion on the same stack (the flag clear while it
// runs, as an interrupt gate leaves it; the handler may Sti() and so be
// interrupted in turn at its own safe points). Between safe points the program
// is never interrupted.
//
// Time. Machine time advances only through charged costs (1 µs per port
// access, the frame charge) and halts. In virtual mode that is all; in real
// time mode the host additionally sleeps at halts until its wall clock has
// caught up, so a live run behaves exactly like a headless one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/timeline.h"

namespace pc {

inline constexpr Nanos kPortAccessCost = 1000;  // one ISA bus cycle
// A retrace-paced present completes this long before the retrace starts.
inline constexpr Nanos kPresentLead = 1000;
inline constexpr uint32_t kMemoryBytes = 1 << 20;

// A real-mode far pointer as the vector table stores it: offset in the low
// word, segment in the high word.
using FarPtr = uint32_t;
constexpr FarPtr MakeFarPtr(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 16) | offset;
}
constexpr uint32_t LinearAddress(FarPtr p) { return ((p >> 16) << 4) + (p & 0xFFFF); }

// The program's interrupt handlers are plain functions placed in its code
// segment; the vector table holds their far pointers.
using InterruptHandler = void (*)();

enum class FramePacing {
  kRetrace,    // a presented frame completes at the next vertical retrace
  kFixedRate,  // each presented frame takes 1/fps s (a slower machine)
  kUnlimited,  // the fastest machine: a presented frame completes at the next timer tick
};

struct SoundBlasterConfig {
  bool installed = true;
  uint16_t port = 0x220;
  int irq = 7;
  int dma = 1;
};

struct UltraSoundConfig {
  bool installed = true;
  uint16_t port = 0x240;
  int irq = 5;
  int dma = 3;
};

struct MachineConfig {
  bool real_time = false;
  FramePacing pacing = FramePacing::kRetrace;
  int fps = 70;                       // kFixedRate only
  int conventional_kb = 640;          // memory below A000h the machine has
  std::vector<std::string> host_environment;  // "NAME=value" strings of the host
  std::filesystem::path current_directory;    // the DOS current directory
  // DOS file names (upper case, no path) opened from a host path of their own
  // instead of the current directory, e.g. FLUXOR.EXE from --data.
  std::map<std::string, std::filesystem::path> file_overrides;
  SoundBlasterConfig sound_blaster;
  UltraSoundConfig ultrasound;
};

// DOS terminate (INT 21h, 4Ch) ends the program by throwing this; whoever
// started the program catches it. It is deliberately not a std::exception.
struct ProcessEnded {
  uint8_t code;
};

// Registers of a real-mode software interrupt call.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;
  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

class Machine {
 public:
  Machine(const MachineConfig& config, Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const;
  Host& host();

  // ---- The CPU as the program sees it -------------------------------------

  // IN/OUT: each costs kPortAccessCost and is a safe point. The 16-bit forms
  // are one bus cycle that carries the low byte at `port` and the high byte
  // at `port + 1` (devices with a true 16-bit port see them together).
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  uint16_t InW(uint16_t port);
  void OutW(uint16_t port, uint16_t value);

  // The CPU interrupt flag.
  void Cli();
  void Sti();
  bool InterruptFlag() const;

  // HLT: advances machine time to the next device event (or scripted key),
  // fires it, takes keys from the host and delivers interrupts. Waiting loops
  // poll their condition and halt, so a wait costs a few iterations.
  void Halt();

  // The cost of presenting a frame (see FramePacing). Under kRetrace, a
  // program that has waited for a retrace since its last present is paced by
  // that wait alone and is charged nothing.
  void ChargeFrame();

  // ---- Memory ---------------------------------------------------------------

  // The 1 MiB address space (plus a 64 KiB guard so any segment:offset pair
  // is addressable; addresses wrap at 1 MiB as on an 8086).
  uint8_t* Memory();
  uint8_t* At(uint16_t segment, uint16_t offset);
  uint8_t* Linear(uint32_t address);

  // Far pointer, in the program's code segment, of one of its handlers.
  // Registering the same function twice gives the same pointer.
  FarPtr CodeAddress(InterruptHandler handler);

  // Vector table access (memory at 0000:0000, 4 bytes per vector).
  FarPtr Vector(uint8_t number);
  void SetVector(uint8_t number, FarPtr target);

  // ---- DOS and BIOS services (each call is a safe point) --------------------

  void Int10(Regs& regs);  // BIOS video: AH=00h set mode (3 or 13h)
  void Int21(Regs& regs);  // DOS: 08h, 09h, 3Dh, 3Eh, 3Fh, 42h, 48h, 49h, 4Ch, 62h

  // Typed forms of the same services, for readability at the call sites.
  void SetVideoMode(uint8_t mode);
  // Files are found in config().current_directory (file_overrides first) by
  // plain DOS names only, without case: a name with a path, a drive, ".." or
  // a control character is "file not found", so the program cannot reach
  // outside that directory.
  std::optional<uint16_t> OpenFile(const char* name);       // 3Dh, read-only
  uint32_t SeekFile(uint16_t handle, uint32_t offset);      // 42h, from the start
  uint16_t ReadFile(uint16_t handle, uint16_t count, uint8_t* destination);  // 3Fh
  void CloseFile(uint16_t handle);                          // 3Eh
  // 48h: a block of `paragraphs`, or the refusal with the largest free block.
  std::optional<uint16_t> Allocate(uint16_t paragraphs, uint16_t* largest_free = nullptr);
  void Free(uint16_t segment);                              // 49h
  void PrintString(const uint8_t* text);                    // 09h, "$"-terminated
  // 08h: halts (with interrupts enabled) until the BIOS key buffer holds a
  // key; an extended key gives 0, then its scan code at the next call; Ctrl-C
  // ends the program. When no key can ever arrive (Host::KeysCanArrive() is
  // false and nothing is pending), throws std::runtime_error instead of
  // waiting forever.
  uint8_t ReadCharNoEcho();
  [[noreturn]] void Terminate(uint8_t code);                // 4Ch
  uint16_t PspSegment() const;                              // 62h

  // ---- Devices and services for the machine's own parts and the hosts -------

  Scheduler& scheduler();
  PortBus& bus();
  Pic& pic();
  Timeline& timeline();
  Nanos Now() const;

  // Hands every sound card's samples rendered up to now to the host (the
  // cards hand them over in batches of 10 ms otherwise), so that the last
  // sounds before the program ended are heard and recorded.
  void FlushAudio();

  // Retraces and presented frames so far (for the timeline and the hosts).
  uint64_t RetraceCount() const;

  // The divisor timer channel 0 counts with now (1..65536; 65536 is the
  // standard rate of about 18.2 Hz).
  uint32_t TimerDivisor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
