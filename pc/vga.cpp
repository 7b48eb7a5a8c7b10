#include "pc/vga.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/memory_map.h"

namespace pc {

namespace {

constexpr uint16_t kDacReadIndexPort = 0x3C7;  // write: read index; read: DAC state
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;

constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kDisplayInactiveBit = 0x01;
// 449 scan lines per frame; the last fifth of each line is horizontal blanking.
constexpr Nanos kLineNanos = kNanosPerSecond / Vga::kRetracesPerSecond / 449;
constexpr Nanos kLineBlankFrom = kLineNanos * 4 / 5;

constexpr uint8_t kTextAttribute = 0x07;

}  // namespace

Vga::Vga(Scheduler& scheduler, PortBus& bus, Host& host, uint8_t* memory)
    : scheduler_(scheduler), host_(host), memory_(memory) {
  dac_ports_ = bus.Register(
      kDacReadIndexPort, kDacDataPort - kDacReadIndexPort + 1,
      [this](uint16_t port) -> uint8_t {
        if (port == kDacReadIndexPort) return dac_reading_ ? 0x03 : 0x00;
        if (port == kDacWriteIndexPort) return write_index_;
        return ReadDacData();
      },
      [this](uint16_t port, uint8_t value) {
        if (port == kDacReadIndexPort) {
          read_index_ = value;
          read_component_ = 0;
          dac_reading_ = true;
        } else if (port == kDacWriteIndexPort) {
          write_index_ = value;
          write_component_ = 0;
          dac_reading_ = false;
        } else {
          WriteDacData(value);
        }
      });
  status_port_ = bus.Register(kInputStatusPort, 1, [this](uint16_t) { return ReadInputStatus(); }, nullptr);
  LoadDefaultPalette();
  SetMode(kTextMode);
  ScheduleRetrace();
}

Vga::~Vga() { scheduler_.CancelOwner(this); }

Nanos Vga::RetraceStart(uint64_t k) {
  return static_cast<Nanos>(static_cast<__int128>(k) * kNanosPerSecond / kRetracesPerSecond);
}

uint64_t Vga::RetraceIndex(Nanos t) {
  // The largest k with floor(k × 10^9 / 70) <= t, that is k × 10^9 < 70 × (t + 1).
  return static_cast<uint64_t>((static_cast<__int128>(t + 1) * kRetracesPerSecond - 1) / kNanosPerSecond);
}

void Vga::SetMode(uint8_t mode) {
  if (mode == kTextMode) {
    graphics_ = false;
    for (uint32_t cell = 0; cell < kTextMemoryBytes; cell += 2) {
      memory_[kTextMemory + cell] = ' ';
      memory_[kTextMemory + cell + 1] = kTextAttribute;
    }
    WriteWord(memory_, bda::kColumns, 80);
    WriteWord(memory_, bda::kPageBytes, 80 * 25 * 2);
  } else if (mode == kGraphicsMode) {
    graphics_ = true;
    std::fill_n(memory_ + kVideoMemory, kVideoMemoryBytes, 0);
    LoadDefaultPalette();
    WriteWord(memory_, bda::kColumns, 40);
    WriteWord(memory_, bda::kPageBytes, 320 * 200);
  } else {
    return;
  }
  memory_[bda::kVideoMode] = mode;
  memory_[bda::kCursor] = 0;
  memory_[bda::kCursor + 1] = 0;
  memory_[bda::kActivePage] = 0;
  memory_[bda::kRowsMinusOne] = 24;
  WriteWord(memory_, bda::kCrtcPort, 0x3D4);
}

void Vga::LoadDefaultPalette() {
  auto set = [this](int index, int red, int green, int blue) {
    dac_[index * 3] = static_cast<uint8_t>(red);
    dac_[index * 3 + 1] = static_cast<uint8_t>(green);
    dac_[index * 3 + 2] = static_cast<uint8_t>(blue);
  };
  // 0..15: the sixteen text colours (brown's green at a third).
  for (int i = 0; i < 16; ++i) {
    int low = (i & 8) ? 21 : 0;
    int high = low + 42;
    int red = (i & 4) ? high : low, green = (i & 2) ? high : low, blue = (i & 1) ? high : low;
    if (i == 6) green = 21;
    set(i, red, green, blue);
  }
  // 16..31: a grey ramp.
  constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGreys[i], kGreys[i], kGreys[i]);
  // 32..247: 24 hues around the colour circle (blue, magenta, red, yellow,
  // green, cyan) at three intensities of three saturations each; every hue
  // step moves one component through five levels from `low` to `high`.
  constexpr int kLevels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  int index = 32;
  for (const auto& level : kLevels) {
    for (int hue = 0; hue < 24; ++hue) {
      int sector = hue / 4, step = hue % 4;
      int rising = level[step], falling = level[4 - step], low = level[0], high = level[4];
      switch (sector) {
        case 0: set(index, rising, low, high); break;   // blue → magenta
        case 1: set(index, high, low, falling); break;  // magenta → red
        case 2: set(index, high, rising, low); break;   // red → yellow
        case 3: set(index, falling, high, low); break;  // yellow → green
        case 4: set(index, low, high, rising); break;   // green → cyan
        default: set(index, low, falling, high); break; // cyan → blue
      }
      ++index;
    }
  }
  for (; index < 256; ++index) set(index, 0, 0, 0);
}

uint8_t Vga::ReadDacData() {
  uint8_t value = dac_[read_index_ * 3 + read_component_];
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return value;
}

void Vga::WriteDacData(uint8_t value) {
  dac_[write_index_ * 3 + write_component_] = value & 0x3F;
  if (++write_component_ == 3) {
    write_component_ = 0;
    ++write_index_;
  }
}

uint8_t Vga::ReadInputStatus() {
  // Every retrace start due by now has fired (a safe point fires all events
  // up to its time), so the newest one is the frame this read falls in.
  Nanos into_frame = scheduler_.Now() - retrace_start_;
  bool in_retrace = into_frame < kRetracePulse;
  if (in_retrace) {
    if (last_status_retrace_ != retraces_) retrace_seen_ = true;
    last_status_retrace_ = retraces_;
  } else {
    last_status_retrace_ = 0;
  }
  bool inactive = in_retrace || into_frame % kLineNanos >= kLineBlankFrom;
  return static_cast<uint8_t>((in_retrace ? kRetraceBit : 0) | (inactive ? kDisplayInactiveBit : 0));
}

bool Vga::TakeRetraceSeen() { return std::exchange(retrace_seen_, false); }

void Vga::LatchFrame() {
  std::memcpy(latched_frame_.data(), memory_ + kVideoMemory, latched_frame_.size());
  frame_latched_ = true;
}

void Vga::ScheduleRetrace() {
  scheduler_.Schedule(RetraceStart(retraces_), this, [this] { Retrace(); });
}

void Vga::Retrace() {
  ++retraces_;
  retrace_start_ = scheduler_.Now();
  ScanOut scan_out{};
  scan_out.time = retrace_start_;
  scan_out.graphics = graphics_;
  scan_out.pixels = frame_latched_ ? latched_frame_.data() : memory_ + kVideoMemory;
  frame_latched_ = false;
  scan_out.dac = dac_.data();
  scan_out.text = memory_ + kTextMemory;
  scan_out.cursor_col = memory_[bda::kCursor];
  scan_out.cursor_row = memory_[bda::kCursor + 1];
  host_.Present(scan_out);
  // The end of the pulse is an event too, so that a halt in a loop waiting
  // for bit 3 to clear wakes when it does.
  scheduler_.Schedule(scan_out.time + kRetracePulse, this, [] {});
  ScheduleRetrace();
}

}  // namespace pc
