#include "pc/machine.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "pc/bios.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "pc/pit.h"
#include "pc/sound_blaster_card.h"
#include "pc/ultrasound_card.h"
#include "pc/vga.h"

namespace pc {

namespace {

// A halt with nothing at all scheduled still lets this much time pass, so a
// waiting loop can never stop machine time.
constexpr Nanos kIdleHalt = kNanosPerMillisecond;
// The program's handlers sit 16 bytes apart from the start of its code segment.
constexpr uint16_t kHandlerSpacing = 16;
constexpr size_t kMaxHandlers = 0x10000 / kHandlerSpacing;
constexpr uint8_t kUserTimerTick = 0x1C;
constexpr uint8_t kLine2Vector = 0x0A;
constexpr uint8_t kCtrlC = 0x03;

void CheckConfig(const MachineConfig& config) {
  if (config.conventional_kb < kMinConventionalKb || config.conventional_kb > kMaxConventionalKb) {
    throw std::invalid_argument("conventional memory must be " + std::to_string(kMinConventionalKb) + " to " +
                                std::to_string(kMaxConventionalKb) + " KB, not " +
                                std::to_string(config.conventional_kb));
  }
  if (config.pacing == FramePacing::kFixedRate && config.fps <= 0) {
    throw std::invalid_argument("a fixed frame rate must be at least 1 frame per second");
  }
}

}  // namespace

struct Machine::Impl {
  Impl(const MachineConfig& machine_config, Host& machine_host);

  // ---- Safe points and interrupt delivery -----------------------------------

  // Charges `cost`, fires the device events that have come due, takes a
  // scripted key whose time has come and delivers the interrupts that may
  // interrupt. With nothing due this is four compares. A program that runs
  // long between halts (a loop of port accesses) is paced here too, once a
  // millisecond of machine time, for a host that asks for it.
  void SafePoint(Nanos cost) {
    Nanos t = scheduler.Now() + cost;
    if (t >= next_pace_time) {
      next_pace_time = t + kIdleHalt;
      host.Pace(t);
    }
    scheduler.AdvanceTo(t);
    if (t >= next_key_time) TakeKey();
    if (interrupt_flag && pic.HasPending()) DeliverInterrupts();
  }
  void TakeKey();
  void DeliverInterrupts();
  void RunVector(uint8_t vector);
  InterruptHandler ProgramHandler(FarPtr target) const;

  // One halt's worth of time: to the next event, scripted key or `limit`,
  // whichever is first; then keys from the host and interrupts.
  void Step(Nanos limit);
  void Halt();
  void RunUntil(Nanos t);
  void ChargeFrame();

  // ---- DOS ------------------------------------------------------------------

  void ServiceCall() { SafePoint(kServiceCallCost); }
  uint16_t ReadFile(uint16_t handle, uint16_t count, uint8_t* destination, bool* ok);
  void PrintString(const uint8_t* text);
  uint8_t ReadCharNoEcho();
  [[noreturn]] void Terminate(uint8_t code) { throw ProcessEnded{code}; }

  // ---- Optional devices: the sound cards and what they need ------------------
  //
  // The one place where the devices that a configuration may leave out are
  // created, after every standard device exists. Members for them go at the
  // end of this struct, so they are destroyed first.
  void CreateOptionalDevices(Machine& machine);

  MachineConfig config;
  Host& host;
  std::vector<uint8_t> memory_bytes;
  uint8_t* memory;
  Scheduler scheduler;
  PortBus bus;
  Pic pic;
  PortBus::Claim pic_master_ports, pic_slave_ports;
  Pit pit;
  Vga vga;
  KeyboardController keyboard;
  Bios bios;
  std::vector<uint8_t> environment;
  uint16_t environment_paragraphs;
  uint16_t psp;
  uint16_t code_segment;
  ConventionalMemory conventional;
  DosFiles files;
  Timeline timeline;

  // The CPU.
  bool interrupt_flag = true;
  std::map<InterruptHandler, FarPtr> handler_addresses;
  std::vector<InterruptHandler> handlers;  // by offset / kHandlerSpacing

  // Keys: machine time of the next scripted key, kNever when none is known.
  Nanos next_key_time = kNever;
  Nanos next_pace_time = host.PacesBetweenHalts() ? 0 : kNever;
  // DOS 08h: the scan code still to give after an extended key's 0.
  std::optional<uint8_t> pending_scan_code;

  // Frame charge at a fixed rate: frame n of a run completes at
  // fixed_rate_start + floor(n × 10^9 / fps).
  Nanos fixed_rate_start = 0;
  int64_t fixed_rate_frames = -1;  // -1: no frame yet

  // Optional devices (CreateOptionalDevices).
  std::unique_ptr<DmaController> dma;
  std::unique_ptr<SoundBlasterCard> sound_blaster;
  std::unique_ptr<UltraSoundCard> ultrasound;
};

// Clears the CPU interrupt flag for a handler, as an interrupt gate does, and
// restores it when the handler returns or unwinds.
class InterruptGate {
 public:
  explicit InterruptGate(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~InterruptGate() { flag_ = saved_; }
  InterruptGate(const InterruptGate&) = delete;
  InterruptGate& operator=(const InterruptGate&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

Machine::Impl::Impl(const MachineConfig& machine_config, Host& machine_host)
    : config((CheckConfig(machine_config), machine_config)),
      host(machine_host),
      memory_bytes(kMemoryBytes + kGuardBytes, 0),
      memory(memory_bytes.data()),
      pit(scheduler, bus, pic),
      vga(scheduler, bus, host, memory),
      keyboard(bus, pic),
      bios(memory, pic, keyboard, config.conventional_kb),
      environment(BuildEnvironment(config)),
      environment_paragraphs(static_cast<uint16_t>((environment.size() + 15) / 16)),
      psp(static_cast<uint16_t>(kFirstMemoryBlock + 1 + environment_paragraphs + 1)),
      code_segment(static_cast<uint16_t>(psp + 0x10)),
      conventional(memory, static_cast<uint16_t>(config.conventional_kb * 64), environment_paragraphs, psp),
      files(config.current_directory, config.file_overrides) {
  auto pic_read = [this](uint16_t port) { return pic.ReadPort(port); };
  auto pic_write = [this](uint16_t port, uint8_t value) { pic.WritePort(port, value); };
  pic_master_ports = bus.Register(0x20, 2, pic_read, pic_write);
  pic_slave_ports = bus.Register(0xA0, 2, pic_read, pic_write);

  // The environment block and the program prefix.
  uint32_t environment_address = (kFirstMemoryBlock + 1) * 16u;
  std::copy(environment.begin(), environment.end(), memory + environment_address);
  uint32_t prefix = psp * 16u;
  memory[prefix] = 0xCD;  // INT 20h
  memory[prefix + 1] = 0x20;
  WriteWord(memory, prefix + 0x02, static_cast<uint16_t>(config.conventional_kb * 64));
  WriteWord(memory, prefix + 0x2C, static_cast<uint16_t>(kFirstMemoryBlock + 1));
  memory[prefix + 0x50] = 0xCD;  // INT 21h, RETF
  memory[prefix + 0x51] = 0x21;
  memory[prefix + 0x52] = 0xCB;
  memory[prefix + 0x80] = 0;  // an empty command tail
  memory[prefix + 0x81] = 0x0D;
}

void Machine::Impl::CreateOptionalDevices(Machine& machine) {
  static_cast<void>(machine);
  dma = std::make_unique<DmaController>(bus, memory, kMemoryBytes);
  if (config.sound_blaster.installed)
    sound_blaster = std::make_unique<SoundBlasterCard>(config.sound_blaster, scheduler, bus, pic, *dma, host);
  if (config.ultrasound.installed)
    ultrasound = std::make_unique<UltraSoundCard>(config.ultrasound, scheduler, bus, pic, host);
}

void Machine::Impl::TakeKey() {
  if (std::optional<KeyEvent> key = host.PollKey(scheduler.Now())) keyboard.Receive(key->scan_code);
  next_key_time = host.NextKeyTime().value_or(kNever);
  // A host that announced a key it does not hand over is asked again at the
  // next halt, not at every port access.
  if (next_key_time <= scheduler.Now()) next_key_time = kNever;
}

void Machine::Impl::DeliverInterrupts() {
  while (interrupt_flag && pic.HasPending()) RunVector(pic.Acknowledge());
}

InterruptHandler Machine::Impl::ProgramHandler(FarPtr target) const {
  if ((target >> 16) != code_segment) return nullptr;
  uint16_t offset = target & 0xFFFF;
  if (offset % kHandlerSpacing != 0 || offset / kHandlerSpacing >= handlers.size()) return nullptr;
  return handlers[offset / kHandlerSpacing];
}

void Machine::Impl::RunVector(uint8_t vector) {
  FarPtr target = ReadDword(memory, kVectorTable + vector * 4u);
  InterruptGate gate(interrupt_flag);
  if (InterruptHandler handler = ProgramHandler(target)) {
    handler();
    return;
  }
  switch (target) {
    case kBiosTimerHandler:
      bios.AdvanceTimeOfDay();
      RunVector(kUserTimerTick);
      pic.EndOfInterrupt(false);
      break;
    case kBiosKeyboardHandler:
      bios.KeyboardInterrupt();
      break;
    case kBiosUnexpectedIrq:
      if (vector >= 0x70) pic.EndOfInterrupt(true);
      pic.EndOfInterrupt(false);
      break;
    case kBiosLine9Redirect:
      pic.EndOfInterrupt(true);
      RunVector(kLine2Vector);
      break;
    default:
      break;  // IRET
  }
}

void Machine::Impl::Step(Nanos limit) {
  Nanos now = scheduler.Now();
  Nanos target = std::min({scheduler.NextDueTime(), next_key_time, limit});
  if (target == kNever) target = now + kIdleHalt;
  if (target > now) {
    // A real-time host sleeps here until its clock reaches the target, so
    // what the events show and play comes at the right moment.
    host.Pace(target);
    scheduler.AdvanceTo(target);
  } else {
    scheduler.AdvanceTo(now);
  }
  TakeKey();
  if (interrupt_flag) DeliverInterrupts();
}

void Machine::Impl::Halt() {
  // A request that became deliverable since the last safe point (after an
  // Sti) ends the halt at once.
  if (interrupt_flag && pic.HasPending()) {
    DeliverInterrupts();
    return;
  }
  next_key_time = host.NextKeyTime().value_or(kNever);
  Step(kNever);
}

void Machine::Impl::RunUntil(Nanos t) {
  next_key_time = host.NextKeyTime().value_or(kNever);
  while (scheduler.Now() < t) Step(t);
}

void Machine::Impl::ChargeFrame() {
  switch (config.pacing) {
    case FramePacing::kRetrace:
      // The copy ends just before the next retrace starts, so that retrace
      // scans the new frame out and a WaitRetrace right after returns at it.
      if (vga.TakeRetraceSeen()) break;
      RunUntil(Vga::NextRetraceStart(scheduler.Now() + kPresentLead) - kPresentLead);
      vga.LatchFrame();
      return;
    case FramePacing::kFixedRate: {
      Nanos now = scheduler.Now();
      Nanos due = fixed_rate_frames < 0 ? now
                                        : fixed_rate_start + static_cast<Nanos>(static_cast<__int128>(
                                                                 fixed_rate_frames + 1) *
                                                                 kNanosPerSecond / config.fps);
      if (due <= now) {
        // The machine is behind (or this is the first frame): a new run of
        // frames starts now.
        fixed_rate_start = now;
        fixed_rate_frames = 0;
        break;
      }
      ++fixed_rate_frames;
      RunUntil(due);
      return;
    }
    case FramePacing::kUnlimited:
      // As fast as a frame loop can usefully go: every frame sees a tick
      // (a loop paced by the retrace is paced by it alone, as above).
      if (!vga.TakeRetraceSeen() && pit.Counting()) {
        RunUntil(std::max(scheduler.Now(), pit.NextTickTime()));
        return;
      }
      break;
  }
  SafePoint(0);
}

uint16_t Machine::Impl::ReadFile(uint16_t handle, uint16_t count, uint8_t* destination, bool* ok) {
  std::optional<uint16_t> got = files.Read(handle, count, destination);
  *ok = got.has_value();
  uint16_t bytes = got.value_or(0);
  SafePoint((bytes + kReadBytesPerMicrosecond - 1) / kReadBytesPerMicrosecond * kNanosPerMicrosecond);
  return bytes;
}

void Machine::Impl::PrintString(const uint8_t* text) {
  for (; *text != '$'; ++text) {
    if (*text == '\t') {
      // DOS expands a tab to the next multiple of eight columns.
      do bios.WriteTeletype(' ');
      while (memory[bda::kCursor] % 8 != 0);
    } else {
      bios.WriteTeletype(*text);
    }
  }
}

uint8_t Machine::Impl::ReadCharNoEcho() {
  if (pending_scan_code) return *std::exchange(pending_scan_code, std::nullopt);
  {
    // DOS waits with interrupts enabled, so that the BIOS keyboard handler
    // can fill the buffer; the caller's flag comes back afterwards.
    InterruptGate restore(interrupt_flag);
    interrupt_flag = true;
    while (!bios.KeyAvailable()) {
      if (!host.KeysCanArrive() && !pic.HasPending()) {
        throw std::runtime_error("the program waits for a key, but no key can arrive any more");
      }
      Halt();
    }
  }
  uint16_t entry = *bios.TakeKey();
  uint8_t character = static_cast<uint8_t>(entry & 0xFF);
  if (character == 0) pending_scan_code = static_cast<uint8_t>(entry >> 8);
  if (character == kCtrlC) {
    // The break handler DOS installs ends the program.
    PrintString(reinterpret_cast<const uint8_t*>("^C\r\n$"));
    Terminate(0);
  }
  return character;
}

// ---- Machine ------------------------------------------------------------------

Machine::Machine(const MachineConfig& config, Host& host) : impl_(std::make_unique<Impl>(config, host)) {
  impl_->CreateOptionalDevices(*this);
  // What is due at power-on (the first retrace) happens before the program runs.
  impl_->scheduler.AdvanceTo(0);
}

Machine::~Machine() = default;

const MachineConfig& Machine::config() const { return impl_->config; }
Host& Machine::host() { return impl_->host; }

uint8_t Machine::In(uint16_t port) {
  uint8_t value = impl_->bus.Read(port);
  impl_->SafePoint(kPortAccessCost);
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  impl_->bus.Write(port, value);
  impl_->SafePoint(kPortAccessCost);
}

uint16_t Machine::InW(uint16_t port) {
  uint16_t value = impl_->bus.ReadWord(port);
  impl_->SafePoint(kPortAccessCost);
  return value;
}

void Machine::OutW(uint16_t port, uint16_t value) {
  impl_->bus.WriteWord(port, value);
  impl_->SafePoint(kPortAccessCost);
}

void Machine::Cli() { impl_->interrupt_flag = false; }
void Machine::Sti() { impl_->interrupt_flag = true; }
bool Machine::InterruptFlag() const { return impl_->interrupt_flag; }

void Machine::Halt() { impl_->Halt(); }
void Machine::ChargeFrame() { impl_->ChargeFrame(); }

uint8_t* Machine::Memory() { return impl_->memory; }
uint8_t* Machine::At(uint16_t segment, uint16_t offset) {
  return impl_->memory + ((static_cast<uint32_t>(segment) * 16 + offset) & (kMemoryBytes - 1));
}
uint8_t* Machine::Linear(uint32_t address) { return impl_->memory + (address & (kMemoryBytes - 1)); }

FarPtr Machine::CodeAddress(InterruptHandler handler) {
  auto found = impl_->handler_addresses.find(handler);
  if (found != impl_->handler_addresses.end()) return found->second;
  if (impl_->handlers.size() == kMaxHandlers) throw std::length_error("the program's code segment is full");
  FarPtr address =
      MakeFarPtr(impl_->code_segment, static_cast<uint16_t>(impl_->handlers.size() * kHandlerSpacing));
  impl_->handlers.push_back(handler);
  impl_->handler_addresses.emplace(handler, address);
  return address;
}

FarPtr Machine::Vector(uint8_t number) { return ReadDword(impl_->memory, kVectorTable + number * 4u); }
void Machine::SetVector(uint8_t number, FarPtr target) {
  WriteDword(impl_->memory, kVectorTable + number * 4u, target);
}

void Machine::Int10(Regs& regs) {
  if (regs.ah() == 0x00) {
    SetVideoMode(regs.al());
  } else {
    impl_->ServiceCall();  // other video functions are not provided
  }
}

void Machine::Int21(Regs& regs) {
  Impl& m = *impl_;
  auto fail = [&regs](uint16_t error) {
    regs.carry = true;
    regs.ax = error;
  };
  regs.carry = false;
  switch (regs.ah()) {
    case 0x08:
      regs.set_al(ReadCharNoEcho());
      return;
    case 0x09:
      PrintString(At(regs.ds, regs.dx));
      return;
    case 0x3D: {
      m.ServiceCall();
      if ((regs.al() & 0x07) != 0) return fail(kErrorAccessDenied);  // files are read-only
      const char* name = reinterpret_cast<const char*>(At(regs.ds, regs.dx));
      uint16_t error = 0;
      std::optional<uint16_t> handle = m.files.Open(name, &error);
      if (!handle) return fail(error);
      regs.ax = *handle;
      return;
    }
    case 0x3E:
      m.ServiceCall();
      if (!m.files.Close(regs.bx)) fail(kErrorInvalidHandle);
      return;
    case 0x3F: {
      m.ServiceCall();
      bool ok = false;
      regs.ax = m.ReadFile(regs.bx, regs.cx, At(regs.ds, regs.dx), &ok);
      if (!ok) fail(kErrorInvalidHandle);
      return;
    }
    case 0x42: {
      m.ServiceCall();
      if (regs.al() > 2) return fail(kErrorInvalidFunction);
      auto offset = static_cast<int32_t>((static_cast<uint32_t>(regs.cx) << 16) | regs.dx);
      std::optional<uint32_t> position = m.files.Seek(regs.bx, regs.al(), offset);
      if (!position) return fail(kErrorInvalidHandle);
      regs.dx = static_cast<uint16_t>(*position >> 16);
      regs.ax = static_cast<uint16_t>(*position);
      return;
    }
    case 0x48: {
      uint16_t largest = 0;
      std::optional<uint16_t> segment = Allocate(regs.bx, &largest);
      if (!segment) {
        fail(kErrorNotEnoughMemory);
        regs.bx = largest;
        return;
      }
      regs.ax = *segment;
      return;
    }
    case 0x49:
      m.ServiceCall();
      if (!m.conventional.Free(regs.es)) fail(kErrorInvalidBlock);
      return;
    case 0x4C:
      Terminate(regs.al());
    case 0x62:
      m.ServiceCall();
      regs.bx = m.psp;
      return;
    default:
      m.ServiceCall();
      fail(kErrorInvalidFunction);
  }
}

void Machine::SetVideoMode(uint8_t mode) {
  impl_->ServiceCall();
  impl_->vga.SetMode(mode);
}

std::optional<uint16_t> Machine::OpenFile(const char* name) {
  impl_->ServiceCall();
  uint16_t error = 0;
  return impl_->files.Open(name, &error);
}

uint32_t Machine::SeekFile(uint16_t handle, uint32_t offset) {
  impl_->ServiceCall();
  return impl_->files.Seek(handle, 0, static_cast<int32_t>(offset)).value_or(0);
}

uint16_t Machine::ReadFile(uint16_t handle, uint16_t count, uint8_t* destination) {
  impl_->ServiceCall();
  bool ok = false;
  return impl_->ReadFile(handle, count, destination, &ok);
}

void Machine::CloseFile(uint16_t handle) {
  impl_->ServiceCall();
  impl_->files.Close(handle);
}

std::optional<uint16_t> Machine::Allocate(uint16_t paragraphs, uint16_t* largest_free) {
  impl_->ServiceCall();
  return impl_->conventional.Allocate(paragraphs, impl_->psp, largest_free);
}

void Machine::Free(uint16_t segment) {
  impl_->ServiceCall();
  impl_->conventional.Free(segment);
}

void Machine::PrintString(const uint8_t* text) {
  impl_->ServiceCall();
  impl_->PrintString(text);
}

uint8_t Machine::ReadCharNoEcho() {
  impl_->ServiceCall();
  return impl_->ReadCharNoEcho();
}

void Machine::Terminate(uint8_t code) { impl_->Terminate(code); }

uint16_t Machine::PspSegment() const { return impl_->psp; }

Scheduler& Machine::scheduler() { return impl_->scheduler; }
PortBus& Machine::bus() { return impl_->bus; }
Pic& Machine::pic() { return impl_->pic; }
Timeline& Machine::timeline() { return impl_->timeline; }
Nanos Machine::Now() const { return impl_->scheduler.Now(); }

void Machine::FlushAudio() {
  if (impl_->sound_blaster) impl_->sound_blaster->Flush();
  if (impl_->ultrasound) impl_->ultrasound->Flush();
}

uint64_t Machine::RetraceCount() const { return impl_->vga.RetraceCount(); }

uint32_t Machine::TimerDivisor() const { return impl_->pit.Divisor(); }

}  // namespace pc
