// The stand-in Gravis UltraSound: a GF1 synthesiser with 1 MiB of sample
// memory at the configured base. 32 voices play 8-bit signed samples with
// 9-bit address fractions, loops and logarithmic volume ramps; the active
// voice count sets the output rate (617,400 / N Hz). Timers 1 and 2, the
// interrupt status and the IRQ/DMA latches drive the interrupt line that the
// IRQ latch selects. The output goes to the host as 16-bit stereo.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"

namespace pc {

class UltraSoundCard {
 public:
  static constexpr uint32_t kCardMemoryBytes = 1 << 20;
  static constexpr int kVoices = 32;

  UltraSoundCard(const UltraSoundConfig& config, Scheduler& scheduler, PortBus& bus, Pic& pic, Host& host);
  ~UltraSoundCard();
  UltraSoundCard(const UltraSoundCard&) = delete;
  UltraSoundCard& operator=(const UltraSoundCard&) = delete;

  // Renders what is due up to now and hands everything rendered to the host.
  void Flush();

  // The output rate set by the active voice count.
  int OutputRateHz() const { return rate_hz_; }

 private:
  // Voice control (00h) and ramp control (0Dh) bits.
  static constexpr uint8_t kStopped = 0x01;
  static constexpr uint8_t kStop = 0x02;
  static constexpr uint8_t kRollover = 0x04;  // ramp control only
  static constexpr uint8_t kLoop = 0x08;
  static constexpr uint8_t kBidirectional = 0x10;
  static constexpr uint8_t kIrqEnable = 0x20;
  static constexpr uint8_t kDecreasing = 0x40;
  static constexpr uint8_t kIrqPending = 0x80;

  struct Voice {
    uint8_t control = kStopped | kStop;      // 00h
    uint16_t frequency = 0;                  // 01h: FC, FC/1024 samples per frame
    uint32_t start = 0;                      // 02h/03h: 20.9 address
    uint32_t end = 0;                        // 04h/05h
    uint8_t ramp_rate = 0;                   // 06h: bits 5-0 increment, 7-6 every 8^n frames
    uint8_t ramp_start = 0;                  // 07h: top 8 bits of the lower limit
    uint8_t ramp_end = 0;                    // 08h: top 8 bits of the upper limit
    uint16_t volume = 0;                     // 09h: 12-bit logarithmic volume
    uint32_t position = 0;                   // 0Ah/0Bh: 20.9 address
    uint8_t pan = 7;                         // 0Ch: 0 left .. 15 right
    uint8_t ramp_control = kStopped | kStop; // 0Dh
    uint32_t ramp_phase = 0;                 // frames since the last ramp step
  };

  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
  uint16_t ReadWord();
  void WriteWord(uint16_t value);
  uint16_t ReadRegister(uint8_t reg, bool acknowledge);
  void WriteRegister(uint8_t reg, uint16_t value);
  void WriteReset(uint8_t value);
  void SetActiveVoices(int count);
  void WriteTimerControl(uint8_t value);
  void StartTimer(int timer);
  void TimerExpired(int timer);
  uint8_t InterruptStatus() const;
  uint8_t NextVoiceInterrupt(bool acknowledge);
  void CheckIrq();

  // Rendering.
  Nanos FrameTime(int64_t frame) const;
  void RenderUpToNow();
  void RenderFrames(int64_t count);
  void RenderVoice(Voice& voice, float* left, float* right, int frames);
  static int64_t PlainFrames(const Voice& voice, bool running, bool ramping, uint32_t ramp_period);
  bool ReachBoundary(Voice& voice, uint32_t position, uint32_t overshoot);
  void StepRamp(Voice& voice);
  void HandOver();
  void ScheduleEdge();
  void ScheduleVoiceInterrupt();
  std::optional<int64_t> FramesToVoiceInterrupt(const Voice& voice) const;

  const UltraSoundConfig config_;
  Scheduler& scheduler_;
  Pic& pic_;
  Host& host_;
  std::vector<PortBus::Claim> claims_;
  std::vector<uint8_t> memory_;
  std::array<Voice, kVoices> voices_{};

  // Board.
  uint8_t mix_control_ = 0x0B;  // line in and out off, latches on
  uint8_t irq_latch_ = 0;
  uint8_t dma_latch_ = 0;       // kept as written: the card makes no DMA transfers
  int driven_line_ = 0;         // the PC line the IRQ latch selects, 0 for none
  bool line_level_ = false;

  // Register access.
  uint8_t voice_select_ = 0;
  uint8_t register_select_ = 0;
  uint8_t data_low_ = 0;

  // Global registers.
  uint8_t reset_ = 0;            // 4Ch: bit 0 run, bit 1 output, bit 2 voice interrupts
  int active_voices_ = 14;
  uint32_t memory_address_ = 0;  // 43h/44h
  uint8_t memory_dma_control_ = 0;  // 41h
  uint16_t memory_dma_address_ = 0; // 42h
  uint8_t timer_control_ = 0;    // 45h: bit 2 timer 1, bit 3 timer 2 interrupt enable
  std::array<uint8_t, 2> timer_value_{};  // 46h, 47h
  uint8_t sampling_control_ = 0; // 49h

  // Timers and interrupt status.
  uint8_t adlib_index_ = 0;
  std::array<bool, 2> timer_running_{};
  std::array<bool, 2> timer_masked_{};
  std::array<Scheduler::EventId, 2> timer_event_{};
  uint8_t timer_expired_ = 0;    // base+8 status bits 6 (timer 1) and 5 (timer 2)
  uint8_t timer_status_ = 0;     // base+6 bits 2 and 3

  // Output clock: frame n of the current rate is due at origin + n / rate.
  int rate_hz_ = 0;
  bool streaming_ = false;
  Nanos clock_origin_ = 0;
  int64_t frames_done_ = 0;
  Scheduler::EventId voice_irq_event_ = 0;
  bool voice_irq_scheduled_ = false;

  std::vector<float> mix_left_, mix_right_;
  std::vector<int16_t> pending_;  // interleaved left, right
  int64_t pending_first_frame_ = 0;
};

}  // namespace pc
