// The ISA I/O port space: devices claim port ranges with handlers; the
// machine routes the program's IN and OUT instructions through it.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

class PortBus {
 public:
  using ReadHandler = std::function<uint8_t(uint16_t port)>;
  using WriteHandler = std::function<void(uint16_t port, uint8_t value)>;

  // A claim on a port range; the ports are released when it is destroyed.
  class Claim {
   public:
    Claim() = default;
    Claim(Claim&&) noexcept;
    Claim& operator=(Claim&&) noexcept;
    ~Claim();
  };

  // Claims `count` ports from `first`. Either handler may be empty (reads
  // then give FFh, writes are dropped), as for a port that decodes one way.
  [[nodiscard]] Claim Register(uint16_t first, uint16_t count, ReadHandler read, WriteHandler write);

  // Unclaimed ports read FFh (a floating bus) and ignore writes.
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
};

}  // namespace pc
