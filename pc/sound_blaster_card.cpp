/*
 * Turns port writes and DMA bytes into 16-bit samples on the scheduler's clock. A port write first
 * renders what is due, so a new setting affects later samples and not earlier ones; rendered
 * samples gather in pending_ and leave through HandOver. While a stream runs, two scheduled events
 * drive it: the end of the block, which raises the interrupt, and a repeating 10 ms hand-over. The
 * stream starts with the first block and goes on between blocks until a reset is released, which
 * cancels both events.
 */
#include "pc/sound_blaster_card.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

namespace {

constexpr uint16_t kResetOffset = 0x6;
constexpr uint16_t kReadDataOffset = 0xA;
constexpr uint16_t kWriteOffset = 0xC;
constexpr uint16_t kReadStatusOffset = 0xE;

constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kIdleBits = 0x7F;  // the status ports' other bits float high

constexpr uint8_t kSetTimeConstant = 0x40;
constexpr uint8_t kSingleCycleOutput = 0x14;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kSpeakerStatus = 0xD8;
constexpr uint8_t kIdentify = 0xE0;
constexpr uint8_t kVersion = 0xE1;
constexpr uint8_t kForceInterrupt = 0xF2;
constexpr uint8_t kResetAnswer = 0xAA;
constexpr uint8_t kVersionMajor = 0x02;
constexpr uint8_t kVersionMinor = 0x01;

constexpr Nanos kResetFade = 5'000'000;  // a reset fades the held level out over 5 ms
constexpr Nanos kEdgePeriod = 10'000'000;  // hand samples to the host every 10 ms
// Also the size of the DMA fetch buffer. At 8000 Hz a 10 ms edge finds 80 samples, far below this;
// at the fastest time constant 10,000 fall due, so they leave in several parts.
constexpr size_t kMaxPendingSamples = 4096;

// An unknown command counts as having no parameters, so the byte after it is taken as a new
// command.
size_t ParameterCount(uint8_t command) {
  switch (command) {
    case kSetTimeConstant:
    case kIdentify: return 1;
    case kSingleCycleOutput: return 2;
    default: return 0;
  }
}

// The divisor runs from 1 to 256, so it cannot be zero. Time constant 131 gives 125,000 ns and
// 8000 Hz.
Nanos SamplePeriod(uint8_t time_constant) { return static_cast<Nanos>(256 - time_constant) * 1000; }
// Truncated to whole hertz: 211 gives 22,222 Hz. The sample clock steps by the exact period
// instead, so this rounding does not build up in it.
int RateHz(uint8_t time_constant) { return 1'000'000 / (256 - time_constant); }

}  // namespace

SoundBlasterCard::SoundBlasterCard(const SoundBlasterConfig& config, Scheduler& scheduler, PortBus& bus,
                                   Pic& pic, DmaController& dma, Host& host)
    : config_(config), scheduler_(scheduler), pic_(pic), dma_(dma), host_(host) {
  if (config.dma < 0 || config.dma > 3) throw std::invalid_argument("Sound Blaster DMA channel must be 0-3");
  auto read = [this](uint16_t port) { return Read(port); };
  auto write = [this](uint16_t port, uint8_t value) { Write(port, value); };
  reset_port_ = bus.Register(static_cast<uint16_t>(config.port + kResetOffset), 1, nullptr, write);
  read_data_port_ = bus.Register(static_cast<uint16_t>(config.port + kReadDataOffset), 1, read, nullptr);
  write_port_ = bus.Register(static_cast<uint16_t>(config.port + kWriteOffset), 1, read, write);
  read_status_port_ = bus.Register(static_cast<uint16_t>(config.port + kReadStatusOffset), 1, read, nullptr);
  dma_.AttachDevice(config.dma, [this] { RenderUpToNow(); });
  sample_period_ = SamplePeriod(time_constant_);
  fetched_.resize(kMaxPendingSamples);
}

// The DMA callback and the scheduled events capture this, so both must go before the card does.
SoundBlasterCard::~SoundBlasterCard() {
  dma_.AttachDevice(config_.dma, nullptr);
  scheduler_.CancelOwner(this);
}

void SoundBlasterCard::Flush() {
  RenderUpToNow();
  HandOver();
}

uint8_t SoundBlasterCard::Read(uint16_t port) {
  switch (port - config_.port) {
    case kReadDataOffset:
      // With no answer waiting, a read repeats the last one, or 0xFF before the first.
      if (!answers_.empty()) {
        last_answer_ = answers_.front();
        answers_.pop_front();
      }
      return last_answer_;
    case kReadStatusOffset:
      // Reading this port also acknowledges the interrupt and lowers the line, whether or not an
      // answer waits.
      irq_pending_ = false;
      CheckIrq();
      return static_cast<uint8_t>(kIdleBits | (answers_.empty() ? 0 : kStatusBit));
    default:  // write status: always ready
      return kIdleBits;
  }
}

void SoundBlasterCard::Write(uint16_t port, uint8_t value) {
  RenderUpToNow();
  if (port - config_.port == kResetOffset) {
    WriteReset(value);
  } else if (!in_reset_) {
    WriteCommand(value);
  }
}

void SoundBlasterCard::WriteReset(uint8_t value) {
  const bool reset = (value & 1) != 0;
  // The reset acts when bit 0 falls from 1 to 0. While it is held, command bytes are dropped but a
  // running stream plays on.
  if (in_reset_ && !reset) {
    // Leaving reset: playback stops, the queues and the interrupt clear, the
    // speaker is off, and the reset answer waits to be read.
    FadeOut();
    // The fade must leave now: with the edge event cancelled nothing else would send it soon, and
    // the next stream's samples would be appended to it under its start time.
    HandOver();
    streaming_ = false;
    block_remaining_ = 0;
    if (block_end_scheduled_) scheduler_.Cancel(block_end_event_);
    if (edge_scheduled_) scheduler_.Cancel(edge_event_);
    block_end_scheduled_ = edge_scheduled_ = false;
    has_command_ = false;
    parameters_.clear();
    answers_.clear();
    answers_.push_back(kResetAnswer);
    speaker_on_ = false;
    irq_pending_ = false;
    CheckIrq();
  }
  in_reset_ = reset;
}

void SoundBlasterCard::WriteCommand(uint8_t value) {
  if (!has_command_) {
    command_ = value;
    parameters_.clear();
    parameters_needed_ = ParameterCount(value);
    has_command_ = true;
  } else {
    parameters_.push_back(value);
  }
  // A command without parameters passes this test on its own byte and runs at once.
  if (parameters_.size() == parameters_needed_) {
    has_command_ = false;
    Execute();
  }
}

void SoundBlasterCard::Execute() {
  switch (command_) {
    case kSetTimeConstant:
      if (parameters_[0] != time_constant_) {
        // A hand-over carries one rate, so samples made at the old rate leave before it changes.
        HandOver();
        time_constant_ = parameters_[0];
        sample_period_ = SamplePeriod(time_constant_);
      }
      break;
    case kSingleCycleOutput:
      // The length arrives low byte first and one less than meant: 0xFF, 0x07 gives 2048 bytes,
      // and the range is 1 to 65,536.
      StartBlock(static_cast<uint32_t>(parameters_[0] | (parameters_[1] << 8)) + 1);
      break;
    case kSpeakerOn:
      speaker_on_ = true;
      break;
    case kSpeakerOff:
      speaker_on_ = false;
      break;
    case kSpeakerStatus:
      answers_.push_back(speaker_on_ ? 0xFF : 0x00);
      break;
    case kIdentify:
      answers_.push_back(static_cast<uint8_t>(~parameters_[0]));
      break;
    case kVersion:
      answers_.push_back(kVersionMajor);
      answers_.push_back(kVersionMinor);
      break;
    case kForceInterrupt:
      irq_pending_ = true;
      CheckIrq();
      break;
    default:  // commands this DSP does not model are ignored
      break;
  }
}

void SoundBlasterCard::StartBlock(uint32_t length) {
  // Only the first block starts the clock; a later one joins the running clock, so sample spacing
  // has no break.
  if (!streaming_) {
    streaming_ = true;
    next_sample_time_ = scheduler_.Now();
    ScheduleEdge();
  }
  block_remaining_ = length;
  ScheduleBlockEnd();
}

// The block ends one sample period after its last sample, at the earliest.
void SoundBlasterCard::ScheduleBlockEnd() {
  if (block_end_scheduled_) scheduler_.Cancel(block_end_event_);
  // Four bytes at 125 µs with the next sample at 0 play at 0, 125, 250 and 375 µs, and the end
  // falls at 500 µs.
  const Nanos end = next_sample_time_ + static_cast<Nanos>(block_remaining_) * sample_period_;
  block_end_event_ = scheduler_.Schedule(end, this, [this] { EndOfBlock(); });
  block_end_scheduled_ = true;
}

void SoundBlasterCard::EndOfBlock() {
  block_end_scheduled_ = false;
  RenderUpToNow();
  if (block_remaining_ > 0) {
    // The DMA channel stopped delivering (masked or out of count): the DSP
    // keeps waiting for the rest of the block.
    ScheduleBlockEnd();
    return;
  }
  // The host gets the block's samples before the interrupt line rises.
  HandOver();
  irq_pending_ = true;
  CheckIrq();
}

void SoundBlasterCard::CheckIrq() { pic_.SetLine(config_.irq, irq_pending_); }

void SoundBlasterCard::RenderUpToNow() {
  if (!streaming_ || next_sample_time_ > scheduler_.Now()) return;
  // Counts the sample due exactly now: next at 0, now 300 µs and a period of 125 µs make 3, at 0,
  // 125 and 250 µs.
  int64_t due = (scheduler_.Now() - next_sample_time_) / sample_period_ + 1;
  while (due > 0) {
    // As many as fit before the next hand-over.
    if (pending_.empty()) {
      pending_start_ = next_sample_time_;
      pending_rate_hz_ = RateHz(time_constant_);
    }
    const size_t first = pending_.size();
    // pending_ is emptied whenever it fills, so there is room for at least one sample here and the
    // loop moves on.
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(due, kMaxPendingSamples - first));
    pending_.resize(first + count);
    int16_t* out = pending_.data() + first;
    uint32_t fetched = 0;
    if (block_remaining_ > 0) {
      fetched = dma_.Fetch(config_.dma, fetched_.data(), std::min(count, block_remaining_));
      block_remaining_ -= fetched;
      // Mid-level 128 becomes 0, byte 0 becomes -32768 and byte 255 becomes 32512.
      for (uint32_t i = 0; i < fetched; ++i) out[i] = static_cast<int16_t>((fetched_[i] - 128) * 256);
      // Kept before the muting below, so the DAC follows the block even with the speaker off and
      // turning it on resumes at the true level.
      if (fetched > 0) dac_level_ = out[fetched - 1];
      if (!speaker_on_) std::fill_n(out, fetched, int16_t{0});
    }
    // The DAC holds its level once the block has ended or the channel stops.
    std::fill_n(out + fetched, count - fetched, speaker_on_ ? dac_level_ : int16_t{0});
    next_sample_time_ += static_cast<Nanos>(count) * sample_period_;
    due -= count;
    if (pending_.size() >= kMaxPendingSamples) HandOver();
  }
}

// What the output does once the transfer stops for good: the held level
// falls to mid-level in a straight line instead of in one step, on the
// sample clock, rendered at once (nothing can change it any more).
void SoundBlasterCard::FadeOut() {
  if (streaming_ && speaker_on_ && dac_level_ != 0) {
    // At 125 µs this is 40 samples: a level of 8000 falls through 7800, 7600 and so on to 200,
    // then 0. The longest period, 256 µs, still gives 19, so the division below is by a positive
    // number.
    const int64_t samples = kResetFade / sample_period_;
    for (int64_t i = samples - 1; i > 0; --i) {
      Emit(static_cast<int16_t>(dac_level_ * i / samples));
      next_sample_time_ += sample_period_;
    }
    Emit(0);
    next_sample_time_ += sample_period_;
  }
  dac_level_ = 0;
}

void SoundBlasterCard::Emit(int16_t sample) {
  if (pending_.empty()) {
    pending_start_ = next_sample_time_;
    pending_rate_hz_ = RateHz(time_constant_);
  }
  pending_.push_back(sample);
  if (pending_.size() >= kMaxPendingSamples) HandOver();
}

void SoundBlasterCard::HandOver() {
  if (pending_.empty()) return;
  // The block points into pending_, which is cleared right after the call, so the pointer holds
  // good only during it.
  host_.Audio(AudioBlock{AudioSource::kSoundBlaster, pending_rate_hz_, 1, pending_.data(), pending_.size(),
                         pending_start_});
  pending_.clear();
}

void SoundBlasterCard::ScheduleEdge() {
  edge_event_ = scheduler_.Schedule(scheduler_.Now() + kEdgePeriod, this, [this] {
    // Cleared first because this event has fired and its id is spent; ScheduleEdge then stores the
    // new one for a reset to cancel.
    edge_scheduled_ = false;
    Flush();
    ScheduleEdge();
  });
  edge_scheduled_ = true;
}

}  // namespace pc
