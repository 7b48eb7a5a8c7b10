// The ISA I/O port space: devices claim port ranges with handlers; the
// machine routes the program's IN and OUT instructions through it.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <functional>

namespace pc {

class PortBus {
 public:
  using ReadHandler = std::function<uint8_t(uint16_t port)>;
  using WriteHandler = std::function<void(uint16_t port, uint8_t value)>;
  using ReadWordHandler = std::function<uint16_t(uint16_t port)>;
  using WriteWordHandler = std::function<void(uint16_t port, uint16_t value)>;

  // A claim on a port range; the ports are released when it is destroyed.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&&) noexcept;
    Claim& operator=(Claim&&) noexcept;
    ~Claim();

   private:
    friend class PortBus;
    Claim(PortBus* bus, uint32_t slot) : bus_(bus), slot_(slot) {}
    void Release();
    PortBus* bus_ = nullptr;
    uint32_t slot_ = 0;
  };

  PortBus();
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Claims `count` ports from `first`. Either handler may be empty (reads
  // then give FFh, writes are dropped), as for a port that decodes one way.
  // A port can have one claim at a time; claiming it twice is a wiring error
  // (std::logic_error).
  [[nodiscard]] Claim Register(uint16_t first, uint16_t count, ReadHandler read, WriteHandler write);

  // Adds 16-bit handlers to the claimed port `port`, for a device with a
  // true 16-bit port: a word access there reaches them whole instead of as
  // two byte accesses at `port` and `port + 1`. They stay as long as the
  // claim that holds `port`.
  void RegisterWord(uint16_t port, ReadWordHandler read, WriteWordHandler write);

  // Unclaimed ports read FFh (a floating bus) and ignore writes.
  uint8_t Read(uint16_t port) {
    const Slot& slot = *route_[port];
    return slot.read ? slot.read(port) : 0xFF;
  }
  void Write(uint16_t port, uint8_t value) {
    const Slot& slot = *route_[port];
    if (slot.write) slot.write(port, value);
  }

  // One 16-bit bus cycle: the low byte at `port`, the high byte at `port + 1`.
  uint16_t ReadWord(uint16_t port);
  void WriteWord(uint16_t port, uint16_t value);

 private:
  struct Slot {
    uint16_t first = 0;
    uint32_t count = 0;  // 0: the slot is free
    ReadHandler read;
    WriteHandler write;
    uint16_t word_port = 0;  // the port with 16-bit handlers, if any
    ReadWordHandler read_word;
    WriteWordHandler write_word;
  };
  void Release(uint32_t slot);

  std::deque<Slot> slots_;  // slot 0: the unclaimed ports; a deque keeps handlers in place while they run
  std::array<Slot*, 65536> route_{};  // port → its slot, found without indexing the deque
};

}  // namespace pc
