// The 8253/8254 interval timer, channel 0: control port 43h, counter port
// 40h, input clock 1,193,182 Hz, output on interrupt line 0.
//
// Modes 2 and 3 (the periodic ones) count; in both, line 0 rises once per
// period. The k-th rise after the count was loaded comes at
// floor(k × divisor × 10^9 / 1,193,182) ns, computed from the moment of
// loading, so the rate is exact over any length of run. Channels 1 and 2, the
// other modes, BCD counting and the read-back command are not modelled.
#pragma once

#include <cstdint>

#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"

namespace pc {

inline constexpr int64_t kPitClockHz = 1'193'182;

class Pit {
 public:
  // Starts as the BIOS leaves it: mode 3, divisor 0 (65536), about 18.2 Hz,
  // counting from machine time now.
  Pit(Scheduler& scheduler, PortBus& bus, Pic& pic);
  ~Pit();
  Pit(const Pit&) = delete;
  Pit& operator=(const Pit&) = delete;

  // The divisor counting now (1..65536), and whether the channel counts.
  uint32_t Divisor() const { return divisor_; }
  bool Counting() const { return counting_; }

  // Machine time of the k-th rise of line 0 after the count was loaded at
  // `loaded`.
  static Nanos TickTime(Nanos loaded, uint32_t divisor, uint64_t k);

  // Machine time of the next rise of line 0 (when counting).
  Nanos NextTickTime() const { return TickTime(loaded_at_, divisor_, ticks_ + 1); }

 private:
  void WriteControl(uint8_t value);
  void WriteCounter(uint8_t value);
  uint8_t ReadCounter();
  uint16_t CountNow() const;
  void Load(uint32_t divisor);
  void ScheduleTick();
  void Tick();

  Scheduler& scheduler_;
  Pic& pic_;
  PortBus::Claim counter_port_, control_port_;

  // Control word fields: access 1 low byte, 2 high byte, 3 low then high.
  int access_ = 3;
  int mode_ = 3;
  bool high_byte_next_ = false;  // access 3: the next counter write is the high byte
  uint8_t low_byte_ = 0;

  bool counting_ = false;
  uint32_t divisor_ = 65536;
  Nanos loaded_at_ = 0;
  uint64_t ticks_ = 0;           // rises since the count was loaded
  Scheduler::EventId next_tick_ = 0;

  // Counter latch (control word with access 0): read low byte, then high.
  bool latched_ = false;
  uint16_t latch_ = 0;
  bool read_high_next_ = false;
};

}  // namespace pc
