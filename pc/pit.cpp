#include "pc/pit.h"

namespace pc {

namespace {
constexpr uint16_t kCounter0Port = 0x40;
constexpr uint16_t kControlPort = 0x43;
constexpr int kTimerLine = 0;
}  // namespace

Pit::Pit(Scheduler& scheduler, PortBus& bus, Pic& pic) : scheduler_(scheduler), pic_(pic) {
  counter_port_ = bus.Register(
      kCounter0Port, 1, [this](uint16_t) { return ReadCounter(); },
      [this](uint16_t, uint8_t value) { WriteCounter(value); });
  control_port_ = bus.Register(kControlPort, 1, nullptr, [this](uint16_t, uint8_t value) { WriteControl(value); });
  Load(65536);
}

Pit::~Pit() { scheduler_.CancelOwner(this); }

Nanos Pit::TickTime(Nanos loaded, uint32_t divisor, uint64_t k) {
  __int128 clocks = static_cast<__int128>(k) * divisor;
  return loaded + static_cast<Nanos>(clocks * kNanosPerSecond / kPitClockHz);
}

void Pit::WriteControl(uint8_t value) {
  if ((value >> 6) != 0) return;  // channels 1 and 2, read-back: not modelled
  int access = (value >> 4) & 3;
  if (access == 0) {
    if (!latched_) {
      latch_ = CountNow();
      latched_ = true;
      read_high_next_ = false;
    }
    return;
  }
  // A new control word stops the channel until its count is written.
  access_ = access;
  mode_ = (value >> 1) & 7;
  high_byte_next_ = false;
  latched_ = false;
  counting_ = false;
  scheduler_.Cancel(next_tick_);
}

void Pit::WriteCounter(uint8_t value) {
  switch (access_) {
    case 1: Load(value); break;
    case 2: Load(static_cast<uint32_t>(value) << 8); break;
    default:
      if (!high_byte_next_) {
        low_byte_ = value;
        high_byte_next_ = true;
      } else {
        high_byte_next_ = false;
        Load(low_byte_ | (static_cast<uint32_t>(value) << 8));
      }
  }
}

void Pit::Load(uint32_t divisor) {
  scheduler_.Cancel(next_tick_);
  divisor_ = divisor == 0 ? 65536 : divisor;
  // Modes 6 and 7 are modes 2 and 3 by another number.
  int mode = mode_ & 3;
  counting_ = mode == 2 || mode == 3;
  if (!counting_) return;
  loaded_at_ = scheduler_.Now();
  ticks_ = 0;
  ScheduleTick();
}

void Pit::ScheduleTick() {
  next_tick_ = scheduler_.Schedule(TickTime(loaded_at_, divisor_, ticks_ + 1), this, [this] { Tick(); });
}

void Pit::Tick() {
  ++ticks_;
  // The output rises once per period; the line is left high between rises,
  // so a request waits while the line is masked.
  pic_.SetLine(kTimerLine, false);
  pic_.SetLine(kTimerLine, true);
  ScheduleTick();
}

uint16_t Pit::CountNow() const {
  if (!counting_) return static_cast<uint16_t>(divisor_);
  __int128 elapsed_ns = scheduler_.Now() - loaded_at_;
  uint64_t clocks = static_cast<uint64_t>(elapsed_ns * kPitClockHz / kNanosPerSecond);
  uint32_t position = static_cast<uint32_t>(clocks % divisor_);
  uint32_t count;
  if ((mode_ & 3) == 2) {
    count = divisor_ - position;
  } else {
    // Mode 3 counts down by two and passes through its range twice a period.
    uint32_t half = divisor_ / 2;
    count = divisor_ - 2 * (position < half ? position : position - half);
  }
  return static_cast<uint16_t>(count);  // 65536 reads as 0
}

uint8_t Pit::ReadCounter() {
  uint16_t value = latched_ ? latch_ : CountNow();
  uint8_t byte;
  if (access_ == 1) {
    byte = static_cast<uint8_t>(value);
  } else if (access_ == 2) {
    byte = static_cast<uint8_t>(value >> 8);
  } else {
    byte = read_high_next_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    read_high_next_ = !read_high_next_;
  }
  if (latched_ && (access_ != 3 || !read_high_next_)) latched_ = false;
  return byte;
}

}  // namespace pc
