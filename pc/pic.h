// The two cascaded 8259 interrupt controllers (master 20h/21h, slave A0h/A1h,
// slave on master input 2, vector bases 08h and 70h), in the state the BIOS
// leaves them: fully nested priorities 0, 1, 8..15, 3..7; non-specific EOI.
//
// Each chip applies its own fully nested rule: a request may interrupt when
// its line is unmasked and no line of equal or higher priority on the same
// chip is in service. The slave's interrupt output is the master's input 2,
// so while any slave line is in service the master holds back every other
// slave line as well, as the hardware does.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

class Pic {
 public:
  // The masks the BIOS leaves: master B8h (lines 3, 4, 5 and 7 masked;
  // 0, 1, 2 and 6 open), slave FFh.
  Pic();

  // A device drives interrupt line `irq` (0..15) to a level; a rising edge
  // sets the line's request bit. Each device calls this from one place that
  // recomputes its line from all its sources.
  //
  // A request that is not yet acknowledged goes away when its line falls
  // (the hardware would give a spurious interrupt; the model gives none).
  // Line 2 is the cascade: a card on the bus's line 2 drives line 9, as on
  // an AT, and the BIOS passes that on to the vector of line 2 (0Ah).
  void SetLine(int irq, bool level);

  // Mask, request and in-service registers (bit n = line n, 16 bits). Bit 2
  // of the requests is the slave's output.
  uint16_t Mask() const;
  uint16_t Requests() const;
  uint16_t InService() const;

  // The vector of the highest-priority request that may interrupt now, if any.
  std::optional<uint8_t> Pending() const;
  // The same as a flag, kept up to date on every change: the check the
  // machine makes at every safe point.
  bool HasPending() const { return has_pending_; }
  // Acknowledges that request: its request bit clears, its in-service bit
  // sets. Returns the vector to run.
  uint8_t Acknowledge();

  // The controllers' ports: command 20h/A0h (OCW2 end-of-interrupt, OCW3
  // register select) and data 21h/A1h (mask register). Reading a command
  // port gives the request register, or the in-service register after OCW3
  // 0Bh (0Ah selects the request register again).
  uint8_t ReadPort(uint16_t port) const;
  void WritePort(uint16_t port, uint8_t value);

  // A non-specific end-of-interrupt to one chip: clears its highest-priority
  // in-service bit.
  void EndOfInterrupt(bool slave);

 private:
  // One 8259: bit n of each register is its input n; input 0 is its highest
  // priority.
  struct Chip {
    uint8_t request = 0;
    uint8_t in_service = 0;
    uint8_t mask = 0;
    uint8_t level = 0;        // the input lines' levels, for edge detection
    bool read_in_service = false;  // OCW3: the command port reads ISR, not IRR
  };

  // The highest-priority input of `chip` that may interrupt now, or -1.
  static int Best(const Chip& chip, uint8_t requests);
  uint8_t MasterRequests() const;  // the master's request bits, input 2 = the slave's output
  int SlaveBest() const { return Best(slave_, slave_.request); }
  void Update();

  Chip master_, slave_;
  bool has_pending_ = false;
};

}  // namespace pc
