// The VGA as the program sees it: text mode 3 and mode 13h set through the
// BIOS video service, the DAC (3C7h/3C8h/3C9h), input status register 1
// (3DAh) and the scan-out to the host at every vertical retrace.
//
// Retraces come exactly 70 times per second in both modes: retrace k starts
// at floor(k × 10^9 / 70) ns. Port 3DAh bit 3 is set for 64 µs from each
// start (its start and end are both machine events, so halts wake at each
// edge); bit 0 (display not active) is also set then and, coarsely, for the
// last fifth of every scan line.
#pragma once

#include <array>
#include <cstdint>

#include "pc/host.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"

namespace pc {

class Vga {
 public:
  static constexpr int64_t kRetracesPerSecond = 70;
  static constexpr Nanos kRetracePulse = 64 * kNanosPerMicrosecond;
  static constexpr uint8_t kTextMode = 0x03;
  static constexpr uint8_t kGraphicsMode = 0x13;

  // Starts in text mode 3 with the first retrace at machine time 0.
  Vga(Scheduler& scheduler, PortBus& bus, Host& host, uint8_t* memory);
  ~Vga();
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // BIOS video service AH=00h: mode 3 clears the text screen to spaces of
  // attribute 07h and homes the cursor; mode 13h clears video memory and
  // loads the default palette. Other modes are not supported and ignored.
  void SetMode(uint8_t mode);
  bool Graphics() const { return graphics_; }

  // 256 × red, green, blue, 6-bit.
  const uint8_t* Dac() const { return dac_.data(); }

  // Retraces that have started (scan-outs handed to the host).
  uint64_t RetraceCount() const { return retraces_; }

  // Start of retrace k; index of the newest retrace started at or before t;
  // start of the first retrace strictly after t.
  static Nanos RetraceStart(uint64_t k);
  static uint64_t RetraceIndex(Nanos t);
  static Nanos NextRetraceStart(Nanos t) { return RetraceStart(RetraceIndex(t) + 1); }

  // Whether a read of 3DAh has seen bit 3 come on (a read in a retrace after
  // a read outside it, or in an earlier one) since the previous call.
  bool TakeRetraceSeen();

  // A presented frame is complete: the next retrace scans out these pixels,
  // even if the program has already begun copying the following frame.
  void LatchFrame();

 private:
  uint8_t ReadInputStatus();
  uint8_t ReadDacData();
  void WriteDacData(uint8_t value);
  void LoadDefaultPalette();
  void ScheduleRetrace();
  void Retrace();

  Scheduler& scheduler_;
  Host& host_;
  uint8_t* memory_;
  PortBus::Claim dac_ports_, status_port_;

  bool graphics_ = false;
  std::array<uint8_t, 256 * 3> dac_{};
  uint8_t write_index_ = 0, read_index_ = 0;
  int write_component_ = 0, read_component_ = 0;
  bool dac_reading_ = false;  // 3C7h reads 03h after a read index, 00h after a write index

  uint64_t retraces_ = 0;
  Nanos retrace_start_ = 0;            // start of the newest retrace
  uint64_t last_status_retrace_ = 0;   // retraces_ at the newest 3DAh read with bit 3 set, 0 outside
  bool retrace_seen_ = false;
  std::array<uint8_t, 64000> latched_frame_{};
  bool frame_latched_ = false;
};

}  // namespace pc
