#include "pc/ultrasound_card.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace pc {

namespace {

// Port offsets from the base.
constexpr uint16_t kMixControl = 0x000;
constexpr uint16_t kInterruptStatus = 0x006;
constexpr uint16_t kTimerIndex = 0x008;
constexpr uint16_t kTimerData = 0x009;
constexpr uint16_t kLatch = 0x00B;
constexpr uint16_t kMidiControl = 0x100;
constexpr uint16_t kMidiData = 0x101;
constexpr uint16_t kVoiceSelect = 0x102;
constexpr uint16_t kRegisterSelect = 0x103;
constexpr uint16_t kDataLow = 0x104;
constexpr uint16_t kDataHigh = 0x105;
constexpr uint16_t kMemoryData = 0x107;

// Mix control bits.
constexpr uint8_t kLineOutOff = 0x02;
constexpr uint8_t kLatchesOn = 0x08;
constexpr uint8_t kSelectIrqLatch = 0x40;

// Reset register bits.
constexpr uint8_t kRun = 0x01;
constexpr uint8_t kOutputOn = 0x02;
constexpr uint8_t kVoiceIrqsOn = 0x04;

// Interrupt status bits (base+6).
constexpr uint8_t kTimer1Status = 0x04;
constexpr uint8_t kTimer2Status = 0x08;
constexpr uint8_t kWaveStatus = 0x20;
constexpr uint8_t kRampStatus = 0x40;

constexpr uint8_t kAdlibTimerControl = 0x04;
constexpr uint8_t kResetExpiry = 0x80;

constexpr uint32_t kPositionMask = (1u << 29) - 1;  // 20-bit address, 9-bit fraction
constexpr int kGf1ClockHz = 617'400;  // one voice serviced every 1.6197 µs
constexpr int kMinVoices = 14;
constexpr int kChunkFrames = 512;
constexpr Nanos kEdgePeriod = 10'000'000;  // hand samples to the host every 10 ms
constexpr size_t kMaxPendingFrames = 8192;

constexpr std::array<Nanos, 2> kTimerUnit = {80'000, 320'000};
constexpr std::array<uint8_t, 2> kTimerExpiredBit = {0x40, 0x20};
constexpr std::array<uint8_t, 2> kTimerEnableBit = {0x04, 0x08};  // in 45h
constexpr std::array<uint8_t, 2> kTimerStatusBit = {kTimer1Status, kTimer2Status};
constexpr std::array<uint8_t, 2> kTimerMaskBit = {0x40, 0x20};

bool IsWordRegister(uint8_t reg) {
  switch (reg & 0x7F) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x09: case 0x0A: case 0x0B:
    case 0x42: case 0x43:
      return true;
    default:
      return false;
  }
}

// The PC interrupt line of an IRQ latch code (bits 2-0).
int LineOfLatch(uint8_t code) {
  constexpr std::array<int, 8> kLines = {0, 2, 5, 3, 7, 11, 12, 15};
  return kLines[code & 7];
}

uint32_t WithHigh(uint32_t position, uint16_t value) {
  return (position & 0xFFFF) | (static_cast<uint32_t>(value & 0x1FFF) << 16);
}
uint32_t WithLow(uint32_t position, uint16_t value) { return (position & ~0xFFFFu) | value; }

// A control write (voice 00h, ramp 0Dh): bit 7 clear clears the pending
// interrupt, bits 5 and 7 together force it; the stop command sets the
// stopped status at once.
uint8_t ControlWrite(uint8_t old, uint16_t value) {
  uint8_t pending = old & 0x80;
  if ((value & 0x80) == 0) {
    pending = 0;
  } else if (value & 0x20) {
    pending = 0x80;
  }
  uint8_t control = static_cast<uint8_t>((value & 0x7F) | pending);
  if (control & 0x02) control |= 0x01;
  return control;
}

// Linear gains: the 12-bit volume e×256+m as (1 + m/256)·2^(e−16), 0 silent;
// equal-power pan, position 0 full left.
struct GainTables {
  std::array<float, 4096> volume;
  std::array<float, 16> left, right;
};

const GainTables& Gains() {
  static const GainTables tables = [] {
    GainTables t{};
    for (int v = 1; v < 4096; ++v)
      t.volume[v] = static_cast<float>((1.0 + (v & 0xFF) / 256.0) * std::ldexp(1.0, (v >> 8) - 16));
    for (int p = 0; p < 16; ++p) {
      t.left[p] = static_cast<float>(std::sqrt((15 - p) / 15.0));
      t.right[p] = static_cast<float>(std::sqrt(p / 15.0));
    }
    return t;
  }();
  return tables;
}

// The 8-bit signed sample at a 20.9 position, interpolated between the byte
// there and the next one (the last byte's next is the first, which the byte
// after the card memory repeats): ±128 × 512 at full scale.
inline int SampleAt(const uint8_t* memory, uint32_t position) {
  const uint32_t address = position >> 9;
  const int fraction = static_cast<int>(position & 0x1FF);
  const int s0 = static_cast<int8_t>(memory[address]);
  const int s1 = static_cast<int8_t>(memory[address + 1]);
  return s0 * 512 + (s1 - s0) * fraction;
}

// A sample value at full scale is ±128 × 512 (interpolated); the host takes
// ±32768.
constexpr float kSampleScale = 0.5f;

}  // namespace

UltraSoundCard::UltraSoundCard(const UltraSoundConfig& config, Scheduler& scheduler, PortBus& bus, Pic& pic,
                               Host& host)
    : config_(config),
      scheduler_(scheduler),
      pic_(pic),
      host_(host),
      memory_(kCardMemoryBytes + 1, 0),
      rate_hz_(kGf1ClockHz / kMinVoices),
      mix_left_(kChunkFrames),
      mix_right_(kChunkFrames) {
  pending_.reserve(2 * kMaxPendingFrames + 2 * kChunkFrames);
  auto read = [this](uint16_t port) { return Read(port); };
  auto write = [this](uint16_t port, uint8_t value) { Write(port, value); };
  const uint16_t base = config.port;
  claims_.push_back(bus.Register(base + kMixControl, 1, nullptr, write));
  claims_.push_back(bus.Register(base + kInterruptStatus, 1, read, nullptr));
  claims_.push_back(bus.Register(base + kTimerIndex, 2, read, write));
  claims_.push_back(bus.Register(base + kLatch, 1, nullptr, write));
  claims_.push_back(bus.Register(base + kMidiControl, 8, read, write));
  // Data low is a true 16-bit port: a word access carries a whole register.
  bus.RegisterWord(
      base + kDataLow, [this](uint16_t) { return ReadWord(); }, [this](uint16_t, uint16_t value) { WriteWord(value); });
}

UltraSoundCard::~UltraSoundCard() { scheduler_.CancelOwner(this); }

void UltraSoundCard::Flush() {
  RenderUpToNow();
  HandOver();
}

// ---- Ports --------------------------------------------------------------------

uint8_t UltraSoundCard::Read(uint16_t port) {
  switch (static_cast<uint16_t>(port - config_.port)) {
    case kInterruptStatus:
      RenderUpToNow();
      return InterruptStatus();
    case kTimerIndex:
      return static_cast<uint8_t>(timer_expired_ | (timer_expired_ ? 0x80 : 0));
    case kMidiControl:
      return 0x02;  // ready to send, nothing received
    case kMidiData:
      return 0x00;
    case kVoiceSelect:
      return voice_select_;
    case kRegisterSelect:
      return register_select_;
    case kDataLow:
      RenderUpToNow();
      return static_cast<uint8_t>(ReadRegister(register_select_, false));
    case kDataHigh:
      RenderUpToNow();
      return static_cast<uint8_t>(ReadRegister(register_select_, true) >> 8);
    case kMemoryData:
      return memory_[memory_address_];
    default:
      return 0xFF;
  }
}

void UltraSoundCard::Write(uint16_t port, uint8_t value) {
  switch (static_cast<uint16_t>(port - config_.port)) {
    case kMixControl:
      RenderUpToNow();
      mix_control_ = value;
      CheckIrq();
      break;
    case kTimerIndex:
      adlib_index_ = value;
      break;
    case kTimerData:
      if (adlib_index_ == kAdlibTimerControl) WriteTimerControl(value);
      break;
    case kLatch:
      if (mix_control_ & kSelectIrqLatch) {
        irq_latch_ = value;
      } else {
        dma_latch_ = value;
      }
      CheckIrq();
      break;
    case kVoiceSelect:
      voice_select_ = value & 0x1F;
      break;
    case kRegisterSelect:
      register_select_ = value;
      break;
    case kDataLow:
      data_low_ = value;
      break;
    case kDataHigh:
      WriteRegister(register_select_,
                    IsWordRegister(register_select_) ? static_cast<uint16_t>(data_low_ | (value << 8)) : value);
      break;
    case kMemoryData:
      RenderUpToNow();
      memory_[memory_address_] = value;
      if (memory_address_ == 0) memory_[kCardMemoryBytes] = value;
      break;
    default:  // the MIDI UART is not modelled: its writes are accepted and dropped
      break;
  }
}

uint16_t UltraSoundCard::ReadWord() {
  RenderUpToNow();
  return ReadRegister(register_select_, true);
}

void UltraSoundCard::WriteWord(uint16_t value) {
  data_low_ = static_cast<uint8_t>(value);
  WriteRegister(register_select_, IsWordRegister(register_select_) ? value : static_cast<uint16_t>(value >> 8));
}

// ---- Registers ----------------------------------------------------------------

uint16_t UltraSoundCard::ReadRegister(uint8_t reg, bool acknowledge) {
  const Voice& v = voices_[voice_select_];
  uint16_t byte = 0;  // 8-bit registers read in the high byte
  switch (reg) {
    case 0x80: byte = v.control; break;
    case 0x81: return v.frequency;
    case 0x82: return static_cast<uint16_t>((v.start >> 16) & 0x1FFF);
    case 0x83: return static_cast<uint16_t>(v.start);
    case 0x84: return static_cast<uint16_t>((v.end >> 16) & 0x1FFF);
    case 0x85: return static_cast<uint16_t>(v.end);
    case 0x86: byte = v.ramp_rate; break;
    case 0x87: byte = v.ramp_start; break;
    case 0x88: byte = v.ramp_end; break;
    case 0x89: return static_cast<uint16_t>(v.volume << 4);
    case 0x8A: return static_cast<uint16_t>((v.position >> 16) & 0x1FFF);
    case 0x8B: return static_cast<uint16_t>(v.position);
    case 0x8C: byte = v.pan; break;
    case 0x8D: byte = v.ramp_control; break;
    case 0x8E: byte = static_cast<uint8_t>(0xC0 | (active_voices_ - 1)); break;
    case 0x8F:
      byte = NextVoiceInterrupt(acknowledge);
      if (acknowledge) {
        CheckIrq();
        ScheduleVoiceInterrupt();
      }
      break;
    case 0x41: byte = memory_dma_control_ & 0xBF; break;  // no transfer, so no terminal count
    case 0x42: return memory_dma_address_;
    case 0x45: byte = timer_control_; break;
    case 0x49: byte = sampling_control_ & 0xBF; break;
    case 0x4C: byte = reset_; break;
    default: break;
  }
  return static_cast<uint16_t>(byte << 8);
}

void UltraSoundCard::WriteRegister(uint8_t reg, uint16_t value) {
  RenderUpToNow();
  Voice& v = voices_[voice_select_];
  const uint8_t byte = static_cast<uint8_t>(value);
  // Only the control registers, the timer enables and the reset change a
  // source of the interrupt line; every voice register can move the next
  // voice interrupt.
  bool sources_changed = false;
  switch (reg) {
    case 0x00:
      v.control = ControlWrite(v.control, value);
      sources_changed = true;
      break;
    case 0x01: v.frequency = value; break;
    case 0x02: v.start = WithHigh(v.start, value); break;
    case 0x03: v.start = WithLow(v.start, value); break;
    case 0x04: v.end = WithHigh(v.end, value); break;
    case 0x05: v.end = WithLow(v.end, value); break;
    case 0x06: v.ramp_rate = byte; break;
    case 0x07: v.ramp_start = byte; break;
    case 0x08: v.ramp_end = byte; break;
    case 0x09: v.volume = static_cast<uint16_t>(value >> 4); break;
    case 0x0A: v.position = WithHigh(v.position, value); break;
    case 0x0B: v.position = WithLow(v.position, value); break;
    case 0x0C: v.pan = byte & 0x0F; break;
    case 0x0D:
      v.ramp_control = ControlWrite(v.ramp_control, value);
      v.ramp_phase = 0;
      sources_changed = true;
      break;
    case 0x0E:
      SetActiveVoices(std::clamp((byte & 0x1F) + 1, kMinVoices, kVoices));
      break;
    case 0x41: memory_dma_control_ = byte; return;
    case 0x42: memory_dma_address_ = value; return;
    case 0x43: memory_address_ = (memory_address_ & 0xF0000) | value; return;
    case 0x44: memory_address_ = (memory_address_ & 0x0FFFF) | (static_cast<uint32_t>(byte & 0x0F) << 16); return;
    case 0x45:
      // Clearing a timer's enable bit clears its status bit (the same bit).
      timer_control_ = byte;
      timer_status_ &= byte & (kTimer1Status | kTimer2Status);
      sources_changed = true;
      break;
    case 0x46: timer_value_[0] = byte; return;
    case 0x47: timer_value_[1] = byte; return;
    case 0x49: sampling_control_ = byte; return;
    case 0x4C:
      WriteReset(byte);
      sources_changed = true;
      break;
    default: return;
  }
  if (sources_changed) CheckIrq();
  ScheduleVoiceInterrupt();
}

void UltraSoundCard::WriteReset(uint8_t value) {
  if ((value & kRun) == 0) {
    // Held in reset: voices and ramps stop, interrupts clear, timers stop.
    // The card memory and the board's mix control and latches are kept.
    for (Voice& v : voices_) {
      v.control = kStopped | kStop;
      v.ramp_control = kStopped | kStop;
      v.volume = 0;
      v.pan = 7;
    }
    for (int t = 0; t < 2; ++t) {
      if (timer_running_[t]) scheduler_.Cancel(timer_event_[t]);
      timer_running_[t] = false;
    }
    timer_control_ = 0;
    timer_status_ = 0;
    timer_expired_ = 0;
    memory_dma_control_ = 0;
    sampling_control_ = 0;
    SetActiveVoices(kMinVoices);
    reset_ = 0;
    return;
  }
  if (!streaming_) {
    streaming_ = true;
    clock_origin_ = scheduler_.Now();
    frames_done_ = 0;
    ScheduleEdge();
  }
  reset_ = value & (kRun | kOutputOn | kVoiceIrqsOn);
}

void UltraSoundCard::SetActiveVoices(int count) {
  if (count == active_voices_) return;
  if (streaming_) {
    RenderUpToNow();
    HandOver();
    clock_origin_ = FrameTime(frames_done_);
    frames_done_ = 0;
  }
  active_voices_ = count;
  rate_hz_ = kGf1ClockHz / count;
}

// ---- Timers and interrupts -------------------------------------------------------

void UltraSoundCard::WriteTimerControl(uint8_t value) {
  if (value & kResetExpiry) {
    timer_expired_ = 0;
    return;
  }
  for (int t = 0; t < 2; ++t) {
    timer_masked_[t] = (value & kTimerMaskBit[t]) != 0;
    const bool run = (value & (1 << t)) != 0;
    if (run && !timer_running_[t]) {
      StartTimer(t);
    } else if (!run && timer_running_[t]) {
      scheduler_.Cancel(timer_event_[t]);
      timer_running_[t] = false;
    }
  }
}

void UltraSoundCard::StartTimer(int timer) {
  timer_running_[timer] = true;
  const Nanos period = (256 - timer_value_[timer]) * kTimerUnit[timer];
  timer_event_[timer] = scheduler_.Schedule(scheduler_.Now() + period, this, [this, timer] { TimerExpired(timer); });
}

// The counter overflowed: it reloads from its start value and counts on.
void UltraSoundCard::TimerExpired(int timer) {
  if (!timer_masked_[timer]) timer_expired_ |= kTimerExpiredBit[timer];
  if (timer_control_ & kTimerEnableBit[timer]) timer_status_ |= kTimerStatusBit[timer];
  CheckIrq();
  StartTimer(timer);
}

uint8_t UltraSoundCard::InterruptStatus() const {
  uint8_t wave = 0, ramp = 0;
  for (const Voice& v : voices_) {
    wave |= v.control;
    ramp |= v.ramp_control;
  }
  return static_cast<uint8_t>(timer_status_ | ((wave & kIrqPending) ? kWaveStatus : 0) |
                              ((ramp & kIrqPending) ? kRampStatus : 0));
}

// 8Fh: the lowest voice with a pending interrupt, whose pending bits an
// acknowledging read clears; bits 7 and 6 clear for a wave and a ramp
// interrupt, both set when none is pending.
uint8_t UltraSoundCard::NextVoiceInterrupt(bool acknowledge) {
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    const bool wave = (v.control & kIrqPending) != 0;
    const bool ramp = (v.ramp_control & kIrqPending) != 0;
    if (!wave && !ramp) continue;
    if (acknowledge) {
      v.control &= ~kIrqPending;
      v.ramp_control &= ~kIrqPending;
    }
    return static_cast<uint8_t>(0x20 | i | (wave ? 0 : 0x80) | (ramp ? 0 : 0x40));
  }
  return 0xE0;
}

// The one place the interrupt line is driven: the OR of the pending sources
// (voice sources only with voice interrupts on), through the latched line
// while the latches are on.
void UltraSoundCard::CheckIrq() {
  const int line = LineOfLatch(irq_latch_);
  // The voices are scanned only when their sources decide the level.
  const bool level = (mix_control_ & kLatchesOn) && line != 0 &&
                     (timer_status_ != 0 ||
                      ((reset_ & kVoiceIrqsOn) && (InterruptStatus() & (kWaveStatus | kRampStatus))));
  if (line != driven_line_) {
    if (driven_line_ != 0 && line_level_) pic_.SetLine(driven_line_, false);
    driven_line_ = line;
    line_level_ = false;
  }
  if (driven_line_ != 0 && level != line_level_) {
    pic_.SetLine(driven_line_, level);
    line_level_ = level;
  }
}

// ---- Rendering ------------------------------------------------------------------

Nanos UltraSoundCard::FrameTime(int64_t frame) const {
  return clock_origin_ + frame * kNanosPerSecond / rate_hz_;
}

void UltraSoundCard::RenderUpToNow() {
  if (!streaming_) return;
  const Nanos elapsed = scheduler_.Now() - clock_origin_;
  const int64_t due = ((elapsed + 1) * rate_hz_ + kNanosPerSecond - 1) / kNanosPerSecond;
  if (due <= frames_done_) return;
  RenderFrames(due - frames_done_);
  CheckIrq();
  ScheduleVoiceInterrupt();
}

void UltraSoundCard::RenderFrames(int64_t count) {
  float* left = mix_left_.data();
  float* right = mix_right_.data();
  while (count > 0) {
    const int frames = static_cast<int>(std::min<int64_t>(count, kChunkFrames));
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    if (reset_ & kRun)
      for (int i = 0; i < active_voices_; ++i) RenderVoice(voices_[i], left, right, frames);
    const bool audible = (reset_ & (kRun | kOutputOn)) == (kRun | kOutputOn) && !(mix_control_ & kLineOutOff);
    if (pending_.empty()) pending_first_frame_ = frames_done_;
    const size_t first = pending_.size();
    pending_.resize(first + 2 * static_cast<size_t>(frames));
    if (audible) {
      int16_t* out = pending_.data() + first;
      for (int f = 0; f < frames; ++f) {
        out[2 * f] = static_cast<int16_t>(std::clamp(left[f], -32768.0f, 32767.0f));
        out[2 * f + 1] = static_cast<int16_t>(std::clamp(right[f], -32768.0f, 32767.0f));
      }
    }
    frames_done_ += frames;
    count -= frames;
    if (pending_.size() / 2 >= kMaxPendingFrames) HandOver();
  }
}

// Frames from a voice's current state whose position step cannot reach the
// end (or start, going down) and whose ramp step is not yet due: nothing
// happens on them but the sample and the step.
int64_t UltraSoundCard::PlainFrames(const Voice& voice, bool running, bool ramping, uint32_t ramp_period) {
  int64_t frames = std::numeric_limits<int64_t>::max();
  if (running) {
    const uint32_t step = voice.frequency >> 1;
    // Steps that stay below the end (above the start): no mask wraps them.
    const uint32_t room = (voice.control & kDecreasing) ? (voice.position > voice.start ? voice.position - voice.start : 0)
                                                        : (voice.end > voice.position ? voice.end - voice.position : 0);
    if (room == 0) return 0;
    if (step != 0) frames = (room - 1) / step;
  }
  if (ramping) frames = std::min<int64_t>(frames, ramp_period > voice.ramp_phase + 1 ? ramp_period - voice.ramp_phase - 1 : 0);
  return frames;
}

namespace {

// `frames` frames of one voice that needs no test on any of them: the
// sample at each position times the gains, then the step (`delta`, the
// signed step as it wraps in 32 bits). Returns the position after them.
uint32_t MixPlainFrames(const uint8_t* memory, uint32_t position, uint32_t delta, float gain_left, float gain_right,
                        float* left, float* right, int frames) {
  // The two bytes that each frame interpolates between, in one load a frame
  // (the byte at the address low, the next one high), kept in 32 bits so
  // that the interpolations, conversions and sums after them run in 32-bit
  // lanes, several frames to an instruction.
  static_assert(std::endian::native == std::endian::little);
  std::array<uint32_t, kChunkFrames> pairs;
  uint32_t at = position;
#pragma GCC unroll 4
  for (int f = 0; f < frames; ++f) {
    uint16_t pair;
    std::memcpy(&pair, memory + (at >> 9), sizeof(pair));
    pairs[f] = pair;
    at += delta;
  }
  for (int f = 0; f < frames; ++f) {
    const int fraction = static_cast<int>(position & 0x1FF);
    position += delta;
    // The low and the high byte, sign-extended by shifts in the lane.
    const int s0 = static_cast<int32_t>(pairs[f] << 24) >> 24;
    const int s1 = static_cast<int32_t>(pairs[f] << 16) >> 24;
    // s0 × 512 + (s1 − s0) × fraction: every term is an integer below 2^24, so
    // the float sums are exact.
    const float sample = static_cast<float>(s0) * 512.0f + static_cast<float>(s1 - s0) * static_cast<float>(fraction);
    left[f] += sample * gain_left;
    right[f] += sample * gain_right;
  }
  return at;
}

}  // namespace

// One voice over `frames` output frames: the sample at the current position
// times volume and pan, then the position step, then the ramp step. Runs of
// frames on which neither step can reach a limit are mixed without testing.
void UltraSoundCard::RenderVoice(Voice& voice, float* left, float* right, int frames) {
  const GainTables& gains = Gains();
  bool running = (voice.control & (kStopped | kStop)) == 0;
  bool ramping = (voice.ramp_control & (kStopped | kStop)) == 0;
  if (!running && (voice.control & kIrqEnable)) {
    // A stopped voice left on its boundary raises its interrupt again.
    const bool at_boundary = (voice.control & kDecreasing) ? voice.position <= voice.start
                                                           : voice.position >= voice.end;
    if (at_boundary) voice.control |= kIrqPending;
  }
  const auto gain = [&gains, &voice](const std::array<float, 16>& pan) {
    return gains.volume[voice.volume] * pan[voice.pan] * kSampleScale;
  };
  const uint8_t* memory = memory_.data();
  if (!running && !ramping) {
    // A stopped voice keeps sounding the sample where it stopped. A silent
    // one adds only zeros, which change no sum (at most the sign of a zero,
    // which makes the same output sample).
    const int stopped_at = SampleAt(memory, voice.position);
    if (voice.volume == 0 || stopped_at == 0) return;
    const auto sample = static_cast<float>(stopped_at);
    const float gain_left = gain(gains.left), gain_right = gain(gains.right);
    for (int f = 0; f < frames; ++f) {
      left[f] += sample * gain_left;
      right[f] += sample * gain_right;
    }
    return;
  }
  float gain_left = gain(gains.left), gain_right = gain(gains.right);
  const uint32_t step = voice.frequency >> 1;
  const uint32_t ramp_period = 1u << (3 * (voice.ramp_rate >> 6));
  bool decreasing = (voice.control & kDecreasing) != 0;
  int f = 0;
  while (f < frames) {
    const int plain = static_cast<int>(std::min<int64_t>(PlainFrames(voice, running, ramping, ramp_period), frames - f));
    if (plain > 0) {
      const uint32_t delta = !running ? 0 : decreasing ? 0u - step : step;
      voice.position = MixPlainFrames(memory, voice.position, delta, gain_left, gain_right, left + f, right + f, plain);
      if (ramping) voice.ramp_phase += static_cast<uint32_t>(plain);
      f += plain;
      if (f == frames) break;
    }
    // A frame whose step reaches a limit, or may.
    const auto sample = static_cast<float>(SampleAt(memory, voice.position));
    left[f] += sample * gain_left;
    right[f] += sample * gain_right;
    if (running) {
      if (!decreasing) {
        const uint32_t position = (voice.position + step) & kPositionMask;
        voice.position = position;
        if (position >= voice.end) {
          running = ReachBoundary(voice, position, position - voice.end);
          decreasing = (voice.control & kDecreasing) != 0;
        }
      } else {
        const uint32_t position = (voice.position - step) & kPositionMask;
        voice.position = position;
        if (position <= voice.start) {
          running = ReachBoundary(voice, position, voice.start - position);
          decreasing = (voice.control & kDecreasing) != 0;
        }
      }
    }
    if (ramping && ++voice.ramp_phase >= ramp_period) {
      voice.ramp_phase = 0;
      StepRamp(voice);
      ramping = (voice.ramp_control & (kStopped | kStop)) == 0;
      gain_left = gain(gains.left);
      gain_right = gain(gains.right);
    }
    ++f;
  }
}

// The position has passed the end (or start, going down) by `overshoot`:
// the wave interrupt, then loop, turn, roll over or stop. Returns whether the
// voice still runs; the new position is in the voice.
bool UltraSoundCard::ReachBoundary(Voice& voice, uint32_t position, uint32_t overshoot) {
  const bool decreasing = (voice.control & kDecreasing) != 0;
  voice.position = position;
  if (voice.control & kIrqEnable) voice.control |= kIrqPending;
  if (voice.control & kLoop) {
    if (voice.control & kBidirectional) {
      voice.control ^= kDecreasing;
      voice.position = decreasing ? voice.start + overshoot : voice.end - overshoot;
    } else {
      voice.position = decreasing ? voice.end - overshoot : voice.start + overshoot;
    }
    voice.position &= kPositionMask;
    return true;
  }
  if (voice.ramp_control & kRollover) return true;
  voice.control |= kStopped;
  voice.position = decreasing ? voice.start : voice.end;
  return false;
}

// One ramp step of the increment toward the end (or start) limit.
void UltraSoundCard::StepRamp(Voice& voice) {
  const int increment = voice.ramp_rate & 0x3F;
  const int low = voice.ramp_start * 16;
  const int high = voice.ramp_end * 16;
  const bool decreasing = (voice.ramp_control & kDecreasing) != 0;
  int volume = voice.volume;
  int overshoot;
  if (!decreasing) {
    volume += increment;
    overshoot = volume - high;
  } else {
    volume -= increment;
    overshoot = low - volume;
  }
  if (overshoot >= 0) {
    if (voice.ramp_control & kIrqEnable) voice.ramp_control |= kIrqPending;
    if (voice.ramp_control & kLoop) {
      if (voice.ramp_control & kBidirectional) {
        voice.ramp_control ^= kDecreasing;
        volume = decreasing ? low + overshoot : high - overshoot;
      } else {
        volume = decreasing ? high - overshoot : low + overshoot;
      }
    } else {
      voice.ramp_control |= kStopped;
      volume = decreasing ? low : high;
    }
  }
  voice.volume = static_cast<uint16_t>(std::clamp(volume, 0, 4095));
}

void UltraSoundCard::HandOver() {
  if (pending_.empty()) return;
  host_.Audio(AudioBlock{AudioSource::kUltraSound, rate_hz_, 2, pending_.data(), pending_.size() / 2,
                         FrameTime(pending_first_frame_)});
  pending_.clear();
}

void UltraSoundCard::ScheduleEdge() {
  scheduler_.Schedule(scheduler_.Now() + kEdgePeriod, this, [this] {
    Flush();
    ScheduleEdge();
  });
}

// Frames until the frame whose step raises this voice's next interrupt, if
// it has one enabled.
std::optional<int64_t> UltraSoundCard::FramesToVoiceInterrupt(const Voice& voice) const {
  std::optional<int64_t> frames;
  auto earliest = [&frames](int64_t n) { frames = frames ? std::min(*frames, n) : n; };
  const bool decreasing = (voice.control & kDecreasing) != 0;
  if ((voice.control & (kIrqEnable | kIrqPending)) == kIrqEnable) {
    const int64_t distance = decreasing ? static_cast<int64_t>(voice.position) - voice.start
                                        : static_cast<int64_t>(voice.end) - voice.position;
    const int64_t step = voice.frequency >> 1;
    if (distance <= 0) {
      earliest(1);
    } else if ((voice.control & (kStopped | kStop)) == 0 && step > 0) {
      earliest((distance + step - 1) / step);
    }
  }
  if ((voice.ramp_control & (kIrqEnable | kIrqPending | kStopped | kStop)) == kIrqEnable) {
    const bool down = (voice.ramp_control & kDecreasing) != 0;
    const int64_t distance = down ? voice.volume - voice.ramp_start * 16 : voice.ramp_end * 16 - voice.volume;
    const int64_t increment = voice.ramp_rate & 0x3F;
    const int64_t period = int64_t{1} << (3 * (voice.ramp_rate >> 6));
    const int64_t first = std::max<int64_t>(1, period - voice.ramp_phase);
    if (distance <= increment) {
      earliest(first);
    } else if (increment > 0) {
      earliest(first + ((distance + increment - 1) / increment - 1) * period);
    }
  }
  return frames;
}

// Renders at the frame that raises the next voice interrupt, so that it is
// delivered on time.
void UltraSoundCard::ScheduleVoiceInterrupt() {
  std::optional<int64_t> frames;
  if (streaming_ && (reset_ & kRun)) {
    // Mostly no voice has an interrupt enabled, which one pass over the
    // control bytes shows.
    uint8_t enabled = 0;
    for (int i = 0; i < active_voices_; ++i) enabled |= voices_[i].control | voices_[i].ramp_control;
    if (enabled & kIrqEnable) {
      for (int i = 0; i < active_voices_; ++i) {
        if (std::optional<int64_t> n = FramesToVoiceInterrupt(voices_[i])) frames = frames ? std::min(*frames, *n) : *n;
      }
    }
  }
  if (voice_irq_scheduled_) scheduler_.Cancel(voice_irq_event_);
  voice_irq_scheduled_ = false;
  if (!frames) return;
  voice_irq_event_ = scheduler_.Schedule(FrameTime(frames_done_ + *frames - 1), this, [this] {
    voice_irq_scheduled_ = false;
    RenderUpToNow();
  });
  voice_irq_scheduled_ = true;
}

}  // namespace pc
