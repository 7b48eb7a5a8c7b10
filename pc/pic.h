// The two cascaded 8259 interrupt controllers (master 20h/21h, slave A0h/A1h,
// slave on master input 2, vector bases 08h and 70h), in the state the BIOS
// leaves them: fully nested priorities 0, 1, 8..15, 3..7; non-specific EOI.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class Pic {
 public:
  // A device drives interrupt line `irq` (0..15) to a level; a rising edge
  // sets the line's request bit. Each device calls this from one place that
  // recomputes its line from all its sources.
  void SetLine(int irq, bool level);

  // Mask, request and in-service registers (bit n = line n, 16 bits).
  uint16_t Mask() const;
  uint16_t Requests() const;
  uint16_t InService() const;

  // The vector of the highest-priority request that may interrupt now, if any.
  std::optional<uint8_t> Pending() const;
  // Acknowledges that request: its request bit clears, its in-service bit
  // sets. Returns the vector to run.
  uint8_t Acknowledge();
};

}  // namespace pc
