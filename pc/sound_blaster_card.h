// The stand-in Sound Blaster: a version 2.01 DSP at the configured base, on
// the configured interrupt line and 8-bit DMA channel. It answers the reset
// handshake and the identification, version, speaker and interrupt commands,
// and plays 8-bit unsigned mono blocks pulled through the DMA controller at
// the rate of its time constant, raising its interrupt at each block's end.
// Its DAC holds the last sample while it waits between blocks and after the
// last one; a reset stops the transfer and fades that level out. What it
// plays goes to the host as 16-bit mono at the DSP's rate.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/dma.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"

namespace pc {

class SoundBlasterCard {
 public:
  SoundBlasterCard(const SoundBlasterConfig& config, Scheduler& scheduler, PortBus& bus, Pic& pic,
                   DmaController& dma, Host& host);
  ~SoundBlasterCard();
  SoundBlasterCard(const SoundBlasterCard&) = delete;
  SoundBlasterCard& operator=(const SoundBlasterCard&) = delete;

  // Renders what is due up to now and hands everything rendered to the host.
  void Flush();

 private:
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
  void WriteReset(uint8_t value);
  void WriteCommand(uint8_t value);
  void Execute();
  void StartBlock(uint32_t length);
  void EndOfBlock();
  void ScheduleBlockEnd();
  void CheckIrq();

  // Output: one sample per period on a continuous clock from the first block
  // on: the DAC's level, which each byte of a block sets and which holds
  // between blocks; silence with the speaker off.
  void RenderUpToNow();
  void FadeOut();
  void Emit(int16_t sample);
  void HandOver();
  void ScheduleEdge();

  const SoundBlasterConfig config_;
  Scheduler& scheduler_;
  Pic& pic_;
  DmaController& dma_;
  Host& host_;
  PortBus::Claim reset_port_, read_data_port_, write_port_, read_status_port_;

  // DSP state.
  bool in_reset_ = false;
  uint8_t command_ = 0;
  std::vector<uint8_t> parameters_;
  size_t parameters_needed_ = 0;
  bool has_command_ = false;
  std::deque<uint8_t> answers_;
  uint8_t last_answer_ = 0xFF;
  bool speaker_on_ = false;
  bool irq_pending_ = false;
  uint8_t time_constant_ = 131;  // 8000 Hz

  // Playback.
  uint32_t block_remaining_ = 0;  // bytes of the current block still to play
  Scheduler::EventId block_end_event_ = 0;
  bool block_end_scheduled_ = false;
  bool streaming_ = false;
  Nanos next_sample_time_ = 0;
  Nanos sample_period_ = 0;
  int16_t dac_level_ = 0;  // the last sample played, 0 at mid-level
  Scheduler::EventId edge_event_ = 0;
  bool edge_scheduled_ = false;

  // Rendered samples not yet handed to the host, and the bytes of the DMA
  // transfers that made them.
  std::vector<int16_t> pending_;
  std::vector<uint8_t> fetched_;
  Nanos pending_start_ = 0;
  int pending_rate_hz_ = 0;
};

}  // namespace pc
