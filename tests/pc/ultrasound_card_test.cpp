/*
 * Drives the wavetable card through its ports and checks registers, interrupts and rendered audio
 * against the scheduler's clock. The fixture brings the card to a known state at time 0; helpers
 * then select a register and pass its data, and advancing the scheduler by whole output frames
 * lets the card run. Port accesses take no time here, so a group of register writes falls between
 * two frames. The last part compares the card's audio, frame by frame, with a simple model voice
 * that starts from the same registers and the same sample memory.
 */
#include "pc/ultrasound_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tests/support/test_host.h"

namespace {

constexpr uint16_t kBase = 0x240;
constexpr uint16_t kMixControl = kBase;
constexpr uint16_t kStatus = kBase + 0x6;
constexpr uint16_t kTimerIndex = kBase + 0x8;
constexpr uint16_t kTimerData = kBase + 0x9;
constexpr uint16_t kLatch = kBase + 0xB;
constexpr uint16_t kVoiceSelect = kBase + 0x102;
constexpr uint16_t kRegisterSelect = kBase + 0x103;
constexpr uint16_t kDataLow = kBase + 0x104;
constexpr uint16_t kDataHigh = kBase + 0x105;
constexpr uint16_t kMemoryData = kBase + 0x107;
constexpr int kIrq = 5;
constexpr pc::Nanos kUs = pc::kNanosPerMicrosecond;
constexpr int kRate = 44100;  // 14 active voices

// Addresses in the voice registers' 20.9 form.
constexpr uint32_t At(uint32_t sample) { return sample << 9; }

class UltraSoundCardTest : public ::testing::Test {
 protected:
  UltraSoundCardTest() : card(pc::UltraSoundConfig{true, kBase, kIrq, 3}, scheduler, bus, pic, host) {}

  // Starts the chip at time 0 with output on, 14 voices, the latches on and
  // the card's interrupt on line 5. Frame n is then due at n / 44,100 s.
  void SetUp() override {
    // Bit 6 of the mix control chooses which latch the latch port reaches. It is clear for the
    // first latch write and set for the second, which carries the interrupt line, so the order of
    // these writes matters.
    bus.Write(kMixControl, 0x08);
    bus.Write(kLatch, 0x00);
    bus.Write(kMixControl, 0x48);
    bus.Write(kLatch, 0x42);  // line 5, shared with MIDI
    bus.Write(kMixControl, 0x09);
    // The chip is taken out of reset before the voice count is written. CDh holds the count less
    // one in its low bits: 0Dh stands for 14 voices.
    WriteByte(0x4C, 0x07);
    WriteByte(0x0E, 0xCD);
  }

  // Integer division rounds down: frame 1 is due after 22,675.7 ns and this gives 22,675.
  static pc::Nanos FrameTime(int64_t frame) { return frame * pc::kNanosPerSecond / kRate; }

  void Select(uint8_t voice) { bus.Write(kVoiceSelect, voice); }
  // Byte registers go through the high data port, 16-bit registers through one word access at the
  // low data port.
  void WriteByte(uint8_t reg, uint8_t value) {
    bus.Write(kRegisterSelect, reg);
    bus.Write(kDataHigh, value);
  }
  void WriteWord(uint8_t reg, uint16_t value) {
    bus.Write(kRegisterSelect, reg);
    bus.WriteWord(kDataLow, value);
  }
  uint8_t ReadByte(uint8_t reg) {
    bus.Write(kRegisterSelect, reg);
    return bus.Read(kDataHigh);
  }
  uint16_t ReadWord(uint8_t reg) {
    bus.Write(kRegisterSelect, reg);
    return bus.ReadWord(kDataLow);
  }
  // The upper half goes to the given register and the lower half to the next one: At(0xF0000) is
  // 1E000000h, written as 1E00h and 0000h.
  void WriteAddress(uint8_t high_reg, uint32_t address) {
    WriteWord(high_reg, static_cast<uint16_t>(address >> 16));
    WriteWord(static_cast<uint8_t>(high_reg + 1), static_cast<uint16_t>(address));
  }
  // It does not matter which half is read first: each ReadWord selects its own register, and the
  // clock stands still between the two.
  uint32_t Position() { return (static_cast<uint32_t>(ReadWord(0x8A)) << 16) | ReadWord(0x8B); }
  // Card memory is reached through a 20-bit address, the low 16 bits in 43h and the upper four in
  // 44h. Both are set again for each byte, so the helper does not depend on an earlier address.
  void Poke(uint32_t address, uint8_t value) {
    WriteWord(0x43, static_cast<uint16_t>(address));
    WriteByte(0x44, static_cast<uint8_t>(address >> 16));
    bus.Write(kMemoryData, value);
  }

  // Voice 0 from `start` towards `end` (samples) at frequency value `fc`.
  void StartVoice(uint32_t start, uint32_t end, uint16_t fc, uint8_t control) {
    Select(0);
    WriteWord(0x01, fc);
    WriteAddress(0x02, At(start));
    WriteAddress(0x04, At(end));
    WriteAddress(0x0A, At(start));
    // Written last, because it can set the voice running; by then the frequency, both boundaries
    // and the position are in place.
    WriteByte(0x00, control);
  }

  bool LineRequested() const { return (pic.Requests() & (1 << kIrq)) != 0; }

  pc::Scheduler scheduler;
  pc::PortBus bus;
  pc::Pic pic;
  TestHost host;
  pc::UltraSoundCard card;
};

// 00000h and 10000h have equal low words, so only the upper address bits in 44h keep them apart.
// FFFFFh is the last byte the 20-bit address can reach.
TEST_F(UltraSoundCardTest, CardMemoryReadsBackWhatWasWritten) {
  Poke(0x00000, 0xAA);
  Poke(0x10000, 0x55);
  Poke(0xFFFFF, 0x12);
  const std::array<std::pair<uint32_t, uint8_t>, 3> expected = {{{0x00000, 0xAA}, {0x10000, 0x55}, {0xFFFFF, 0x12}}};
  for (auto [address, value] : expected) {
    WriteWord(0x43, static_cast<uint16_t>(address));
    WriteByte(0x44, static_cast<uint8_t>(address >> 16));
    EXPECT_EQ(bus.Read(kMemoryData), value) << std::hex << address;
  }
}

// The active voice count sets the output rate to 617,400 / N, the rate the
// module player takes from its table.
TEST_F(UltraSoundCardTest, ActiveVoicesSetTheOutputRate) {
  // Indexed by the voice count less 14, with fractions dropped: 16 voices give 617,400 / 16 =
  // 38,587.5, listed as 38587.
  constexpr std::array<int, 19> kVoiceRateTable = {44100, 41160, 38587, 36317, 34300, 32494, 30870,
                                                   29400, 28063, 26843, 25725, 24696, 23746, 22866,
                                                   22050, 21289, 20580, 19916, 19293};
  for (int voices = 14; voices <= 32; ++voices) {
    WriteByte(0x0E, static_cast<uint8_t>(0xC0 | (voices - 1)));
    EXPECT_EQ(card.OutputRateHz(), kVoiceRateTable[voices - 14]) << voices << " voices";
    EXPECT_EQ(ReadByte(0x8E) & 0x1F, voices - 1);
  }
  WriteByte(0x0E, 0xC0 | 3);
  EXPECT_EQ(card.OutputRateHz(), 44100) << "fewer than 14 voices run as 14";
}

// Each output frame a running voice moves FC / 1024 samples.
TEST_F(UltraSoundCardTest, VoiceAdvancesFrequencyOver1024SamplesPerFrame) {
  // Positions have nine fraction bits, so a frame adds FC >> 1: 1024 adds 512, one whole sample,
  // and 194 adds 97, about 0.19 of a sample.
  const std::array<uint16_t, 4> kFrequencies = {1024, 512, 194, 3000};
  for (size_t i = 0; i < kFrequencies.size(); ++i) {
    const int64_t first = 1000 * static_cast<int64_t>(i + 1);
    scheduler.AdvanceTo(FrameTime(first));
    // Frame `first` is already past when the voice starts, so exactly 441 steps follow. The end
    // lies far enough away not to be reached.
    StartVoice(0, 0xF0000, kFrequencies[i], 0x00);
    scheduler.AdvanceTo(FrameTime(first + 441));
    EXPECT_EQ(Position(), 441u * (kFrequencies[i] >> 1)) << "FC " << kFrequencies[i];
  }
}

// One voice started at sample 10 with its end at 100, and the state it must have after the given
// number of frames.
struct BoundaryCase {
  const char* name;
  uint8_t control;
  uint16_t fc;
  int frames;
  uint32_t position;  // 20.9 after `frames`
  uint8_t status;     // voice control bits 0 (stopped) and 6 (decreasing)
};

class UltraSoundBoundaryTest : public UltraSoundCardTest, public ::testing::WithParamInterface<BoundaryCase> {};

// From 10 towards the end at 100: a plain voice stops on its end, a looped one
// wraps to its loop start keeping the overshoot, a bidirectional one turns.
TEST_P(UltraSoundBoundaryTest, EndStopsOrLoops) {
  const BoundaryCase& c = GetParam();
  StartVoice(10, 100, c.fc, c.control);
  scheduler.AdvanceTo(FrameTime(c.frames));
  EXPECT_EQ(Position(), c.position);
  EXPECT_EQ(ReadByte(0x80) & 0x41, c.status);
}

INSTANTIATE_TEST_SUITE_P(Voices, UltraSoundBoundaryTest,
                         ::testing::Values(BoundaryCase{"Stop", 0x00, 1024, 150, At(100), 0x01},
                                           BoundaryCase{"Loop", 0x08, 1024, 150, At(70), 0x00},
                                           BoundaryCase{"LoopKeepsOvershoot", 0x08, 1792, 101, At(96) + 384, 0x00},
                                           BoundaryCase{"Bidirectional", 0x18, 1024, 150, At(40), 0x40}),
                         [](const auto& info) { return info.param.name; });

// A voice with its interrupt enabled raises the card's line on the frame that
// reaches its end; 8Fh names the voice and clears it; a stopped voice left on
// its end raises it again until its interrupt is disabled.
TEST_F(UltraSoundCardTest, WaveInterruptArrivesOnTheBoundaryFrame) {
  // Control 20h enables the wave interrupt without looping, so at one sample per frame the voice
  // stops on its end at frame 100.
  StartVoice(0, 100, 1024, 0x20);
  scheduler.AdvanceTo(FrameTime(99));
  EXPECT_FALSE(LineRequested());
  scheduler.AdvanceTo(FrameTime(100));
  EXPECT_TRUE(LineRequested());
  EXPECT_EQ(bus.Read(kStatus) & 0x60, 0x20);
  // Pending flags in 8Fh are active low: bit 7 is clear for the wave interrupt. The read also
  // removes the entry, so the second read finds both flag bits set.
  EXPECT_EQ(ReadByte(0x8F), 0x60) << "voice 0, wave interrupt";
  EXPECT_EQ(ReadByte(0x8F), 0xE0) << "nothing more pending";
  EXPECT_FALSE(LineRequested());
  scheduler.AdvanceTo(FrameTime(101));
  EXPECT_TRUE(LineRequested()) << "raised again while it sits on its end";
  // Clears the interrupt enable and keeps both stop bits set, which drops the line at once and
  // ends the repetition.
  WriteByte(0x00, 0x03);
  EXPECT_FALSE(LineRequested());
  scheduler.AdvanceTo(FrameTime(200));
  EXPECT_FALSE(LineRequested());
}

// The rate byte holds the increment in its low six bits; its top two bits select a step every 1,
// 8, 64 or 512 frames.
struct RampCase {
  const char* name;
  uint8_t rate;
  uint8_t control;
  uint16_t from;  // 12-bit volume
  uint16_t to;
  int frames;  // ceil(distance / increment) × 8^rate bits
};

class UltraSoundRampTest : public UltraSoundCardTest, public ::testing::WithParamInterface<RampCase> {};

// Between limits 10h and F0h (volumes 256 and 3840) a ramp takes as many
// frames as its rate gives, moving the read-back volume as it goes.
TEST_P(UltraSoundRampTest, RampTakesTheTimeItsRateGives) {
  const RampCase& c = GetParam();
  Select(0);
  // The volume register carries the 12-bit volume in its upper bits, hence the shift by four here
  // and in the read-back.
  WriteWord(0x09, static_cast<uint16_t>(c.from << 4));
  WriteByte(0x06, c.rate);
  WriteByte(0x07, 0x10);
  WriteByte(0x08, 0xF0);
  // Comes last, since clear stop bits start the ramp and the limits must be set by then.
  WriteByte(0x0D, c.control);
  scheduler.AdvanceTo(FrameTime(c.frames / 2));
  const int moved = (ReadWord(0x89) >> 4) - c.from;
  // The tolerance allows for coarse steps: in the 8-frame case 228 frames hold 28 steps of 63, a
  // change of 1764 against the ideal 1792.
  EXPECT_NEAR(std::abs(moved), std::abs(c.to - c.from) / 2, 64);
  scheduler.AdvanceTo(FrameTime(c.frames - 1));
  EXPECT_EQ(ReadByte(0x8D) & 0x01, 0) << "still ramping one frame before";
  scheduler.AdvanceTo(FrameTime(c.frames));
  EXPECT_EQ(ReadByte(0x8D) & 0x01, 0x01);
  // The ramp ends on the limit itself even when the last step would pass it, as 57 × 63 = 3591
  // does for a distance of 3584.
  EXPECT_EQ(ReadWord(0x89), c.to << 4);
}

// The distance is 3840 - 256 = 3584. An increment of 16 needs 224 steps; an increment of 63 needs
// 56.9, rounded up to 57, with eight frames for each.
INSTANTIATE_TEST_SUITE_P(Ramps, UltraSoundRampTest,
                         ::testing::Values(RampCase{"UpEveryFrame", 0x10, 0x00, 256, 3840, 224},
                                           RampCase{"UpEvery8thFrame", 0x7F, 0x00, 256, 3840, 57 * 8},
                                           RampCase{"Down", 0x10, 0x40, 3840, 256, 224}),
                         [](const auto& info) { return info.param.name; });

struct PanCase {
  uint8_t pan;
  bool left, right;
};

class UltraSoundPanTest : public UltraSoundCardTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(UltraSoundPanTest, PanSplitsBetweenLeftAndRight) {
  // Byte 16, at the loop end, is filled too, so interpolation near the end sees the same constant
  // and the output level stays steady.
  for (uint32_t i = 0; i <= 16; ++i) Poke(i, 0x40);
  StartVoice(0, 16, 1024, 0x08);
  WriteWord(0x09, 0xFF00);
  WriteByte(0x0C, GetParam().pan);
  scheduler.AdvanceTo(FrameTime(100));
  card.Flush();
  const std::vector<int16_t> samples = host.AudioSamples(pc::AudioSource::kUltraSound);
  ASSERT_GE(samples.size(), 200u);
  // Stereo samples are interleaved, left first, so the last two values are the final frame.
  const int16_t left = samples[samples.size() - 2];
  const int16_t right = samples.back();
  // A sample of 64 at volume FF0h gives about 15,872 on a side with full pan. Position 7 gives
  // about 11,590 left and 10,840 right, so 8000 separates an audible side from a silent one.
  EXPECT_EQ(left > 8000, GetParam().left) << left;
  EXPECT_EQ(right > 8000, GetParam().right) << right;
  EXPECT_EQ(left == 0, !GetParam().left);
  EXPECT_EQ(right == 0, !GetParam().right);
}

INSTANTIATE_TEST_SUITE_P(Positions, UltraSoundPanTest,
                         ::testing::Values(PanCase{0, true, false}, PanCase{7, true, true}, PanCase{15, false, true}));

struct TimerCase {
  int timer;
  uint8_t value;
  pc::Nanos period;  // (256 - value) × 80 µs or 320 µs
};

class UltraSoundTimerTest : public UltraSoundCardTest, public ::testing::WithParamInterface<TimerCase> {};

// A running timer interrupts once per period; the handler's acknowledgement
// (its enable bit off and on in 45h) drops the line for the next one.
TEST_P(UltraSoundTimerTest, TimerInterruptsEveryPeriod) {
  const TimerCase& c = GetParam();
  // The same bit enables the timer's interrupt in 45h and reports it in the status port, so this
  // value serves both the writes and the later comparison.
  const uint8_t enable = c.timer == 1 ? 0x04 : 0x08;
  WriteByte(c.timer == 1 ? 0x46 : 0x47, c.value);
  WriteByte(0x45, enable);
  // Index 04h selects the timer control register, and the data write then starts the chosen timer.
  // The index stays selected for the 80h write at the end of the test.
  bus.Write(kTimerIndex, 0x04);
  bus.Write(kTimerData, c.timer == 1 ? 0x01 : 0x02);
  const pc::Nanos start = scheduler.Now();
  for (int n = 1; n <= 3; ++n) {
    // One nanosecond before the expiry the line must still be low. Measuring each expiry from the
    // common start also catches a drift that adds up.
    scheduler.AdvanceTo(start + n * c.period - 1);
    EXPECT_FALSE(LineRequested()) << "before expiry " << n;
    scheduler.AdvanceTo(start + n * c.period);
    ASSERT_TRUE(LineRequested()) << "expiry " << n;
    EXPECT_EQ(bus.Read(kStatus) & 0x0C, enable);
    WriteByte(0x45, 0x00);
    WriteByte(0x45, enable);
    EXPECT_FALSE(LineRequested());
  }
  // These flags are separate from the enable bits: they survive the off and on in 45h and are
  // cleared by writing 80h. Bit 7 is set together with bit 6 for timer 1 or bit 5 for timer 2.
  EXPECT_EQ(bus.Read(kTimerIndex), c.timer == 1 ? 0xC0 : 0xA0);
  bus.Write(kTimerData, 0x80);
  EXPECT_EQ(bus.Read(kTimerIndex), 0x00);
}

// The timer counts up from its value to 256, so a smaller value means a longer period: 192 leaves
// 64 ticks of 320 µs, or 20.48 ms, and 0 leaves the maximum of 256.
INSTANTIATE_TEST_SUITE_P(Timers, UltraSoundTimerTest,
                         ::testing::Values(TimerCase{2, 192, 64 * 320 * kUs}, TimerCase{2, 0, 256 * 320 * kUs},
                                           TimerCase{2, 253, 3 * 320 * kUs}, TimerCase{1, 0xF0, 16 * 80 * kUs}));

TEST_F(UltraSoundCardTest, ResetStopsVoicesAndTimers) {
  StartVoice(0, 0xF0000, 1024, 0x00);
  // Value FFh is the shortest period, 320 µs. A timer that outlived the reset would expire over
  // 300 times in the tenth of a second below.
  WriteByte(0x47, 0xFF);
  WriteByte(0x45, 0x08);
  bus.Write(kTimerIndex, 0x04);
  bus.Write(kTimerData, 0x02);
  WriteByte(0x4C, 0x00);
  scheduler.AdvanceTo(pc::kNanosPerSecond / 10);
  EXPECT_FALSE(LineRequested());
  EXPECT_EQ(ReadByte(0x4C), 0x00);
  Select(0);
  EXPECT_EQ(ReadByte(0x80) & 0x03, 0x03);
  EXPECT_EQ(ReadByte(0x45), 0x00);
}

// A sine of 100 samples looped at FC 2048 (two samples per frame) is an
// 882 Hz tone at 44,100 frames per second; with the line output disabled the
// card plays silence.
TEST_F(UltraSoundCardTest, ToneReachesTheHostWithItsFrequencyAndLength) {
  const double kPi = std::acos(-1.0);
  // The half-sample offset keeps the sine off zero, so sign changes are clear. Entry 100 repeats
  // entry 0, which lets the waveform continue across the loop end.
  for (uint32_t i = 0; i <= 100; ++i)
    Poke(i, static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * kPi * (i % 100 + 0.5) / 100)))));
  StartVoice(0, 100, 2048, 0x08);
  WriteWord(0x09, 0xFF00);
  const pc::Nanos half_second = pc::kNanosPerSecond / 2;
  scheduler.AdvanceTo(half_second);
  // Differs from the value set at the start in bit 1 alone, which disables the line output while
  // the voice goes on running.
  bus.Write(kMixControl, 0x0B);
  scheduler.AdvanceTo(2 * half_second);
  card.Flush();

  std::vector<int16_t> stereo = host.AudioSamples(pc::AudioSource::kUltraSound);
  // One second holds frame 0 and 44,100 more, with two values per frame.
  ASSERT_EQ(stereo.size(), 2u * (kRate + 1));
  EXPECT_EQ(host.audio.front().rate_hz, kRate);
  EXPECT_EQ(host.audio.front().channels, 2);
  const size_t audible = kRate / 2 + 1;
  int crossings = 0;
  // Starts by comparing frames 1 and 2, leaving out frame 0, which was rendered before the voice
  // was set up. That makes audible - 2 intervals, the number used for the duration.
  for (size_t i = 2; i < audible; ++i) crossings += (stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0);
  EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(audible - 2) / kRate), 882, 3);
  for (size_t i = audible; i < stereo.size() / 2; ++i) ASSERT_EQ(stereo[2 * i], 0) << "frame " << i;

  int64_t frames_before = 0;
  for (const TestHost::RecordedAudio& block : host.audio) {
    // The start is computed from the total frame count, not from the previous block, so rounding
    // does not build up.
    EXPECT_EQ(block.start, FrameTime(frames_before)) << "blocks follow each other without gaps";
    frames_before += static_cast<int64_t>(block.samples.size() / 2);
  }
}

// ---- The voice loop against a frame-by-frame model -----------------------------

// One voice's registers as the model keeps them.
struct ModelVoice {
  // Bits 0 and 1 stop the voice, bit 3 loops it, bit 4 makes the loop turn around and bit 6 runs
  // it downwards. ramp_control uses the same bits for the volume, and its bit 2 lets the position
  // run on past the end instead of stopping.
  uint8_t control;
  uint16_t frequency;
  uint32_t start, end, position;  // 20.9
  // The limits count in units of 16 volume steps: F0h stands for 3840.
  uint8_t ramp_rate, ramp_start, ramp_end;
  uint16_t volume;  // 12-bit
  uint8_t pan;
  uint8_t ramp_control;
  // Frames counted since the last volume step. The test cases leave it out, so it starts at zero.
  uint32_t ramp_phase = 0;
};

// The GF1 voice as plainly as it can be said: on every frame the
// interpolated sample times volume and pan, then the position step with its
// boundary, then the ramp step with its limit.
class VoiceModel {
 public:
  // Keeps a reference to the memory, which must outlive the model, but its own copy of the voice,
  // so the test case stays unchanged.
  VoiceModel(const std::vector<uint8_t>& memory, ModelVoice voice) : memory_(memory), v_(voice) {}

  // The output uses the state from before this frame's steps, so the first call returns the sample
  // at the starting position and volume.
  std::array<int16_t, 2> Frame() {
    const uint32_t address = v_.position >> 9;
    const int fraction = static_cast<int>(v_.position & 0x1FF);
    const int s0 = static_cast<int8_t>(memory_[address & 0xFFFFF]);
    // The address wraps at 1 MB, so the last byte is interpolated with byte 0.
    const int s1 = static_cast<int8_t>(memory_[(address + 1) & 0xFFFFF]);
    // Scales an 8-bit sample by 512 while interpolating: halfway between 10 and 20, a fraction of
    // 256 gives 5120 + 2560 = 7680, which is 15 × 512.
    const auto sample = static_cast<float>(s0 * 512 + (s1 - s0) * fraction);
    // The upper four bits of the volume are an exponent and the lower eight a mantissa: FA0h gives
    // 1.625 × 2^-1 = 0.8125. Zero is a case of its own because the formula would give 2^-16
    // instead of silence.
    const float volume =
        v_.volume == 0 ? 0.0f
                       : static_cast<float>((1.0 + (v_.volume & 0xFF) / 256.0) * std::ldexp(1.0, (v_.volume >> 8) - 16));
    // The test compares for exact equality, so the grouping of these float products matters:
    // another order can round differently and move a truncated sample by one.
    const float left = 0.0f + sample * (volume * static_cast<float>(std::sqrt((15 - v_.pan) / 15.0)) * 0.5f);
    const float right = 0.0f + sample * (volume * static_cast<float>(std::sqrt(v_.pan / 15.0)) * 0.5f);
    if ((v_.control & 0x03) == 0) Step();
    // The phase advances only while both stop bits are clear. The threshold is 8 to the power of
    // the rate's top two bits: 83h gives 64 frames.
    if ((v_.ramp_control & 0x03) == 0 && ++v_.ramp_phase >= (1u << (3 * (v_.ramp_rate >> 6)))) {
      v_.ramp_phase = 0;
      Ramp();
    }
    // Clamping has to come before the cast, because converting a float outside the int16_t range
    // is undefined. The cast itself drops the fraction towards zero.
    return {static_cast<int16_t>(std::clamp(left, -32768.0f, 32767.0f)),
            static_cast<int16_t>(std::clamp(right, -32768.0f, 32767.0f))};
  }

 private:
  void Step() {
    const uint32_t step = v_.frequency >> 1;
    const bool down = (v_.control & 0x40) != 0;
    // The 29-bit mask makes the position circular. From At(3), steps of 1023 down give 513 and
    // then -510, which becomes an address just below the top of memory.
    const uint32_t position = (down ? v_.position - step : v_.position + step) & ((1u << 29) - 1);
    v_.position = position;
    // Landing exactly on a boundary counts as reaching it, with an overshoot of zero.
    if (down ? position > v_.start : position < v_.end) return;
    const uint32_t overshoot = down ? v_.start - position : position - v_.end;
    if (v_.control & 0x08) {
      if (v_.control & 0x10) {
        // Turning reflects the overshoot: with the end at 100, a step to 101.75 continues
        // downwards from 98.25.
        v_.control ^= 0x40;
        v_.position = down ? v_.start + overshoot : v_.end - overshoot;
      } else {
        v_.position = down ? v_.end - overshoot : v_.start + overshoot;
      }
      // A wrap or reflection can leave the 29-bit range too, so the result is masked again.
      v_.position &= (1u << 29) - 1;
    } else if ((v_.ramp_control & 0x04) == 0) {
      // A stopped voice rests exactly on its boundary, and the overshoot is dropped. With the
      // roll-over bit set neither branch runs, and the position keeps the value stored above.
      v_.control |= 0x01;
      v_.position = down ? v_.start : v_.end;
    }
  }

  void Ramp() {
    const int increment = v_.ramp_rate & 0x3F;
    const int low = v_.ramp_start * 16, high = v_.ramp_end * 16;
    const bool down = (v_.ramp_control & 0x40) != 0;
    // Computed as int, so a step below zero stays negative and the comparison with the limit
    // holds.
    int volume = down ? v_.volume - increment : v_.volume + increment;
    // Zero or more means that the limit is reached. It is the distance past the limit in the
    // current direction, and the loop branches carry it over to the other limit or reflect it.
    const int overshoot = down ? low - volume : volume - high;
    if (overshoot >= 0) {
      if (v_.ramp_control & 0x08) {
        if (v_.ramp_control & 0x10) {
          v_.ramp_control ^= 0x40;
          volume = down ? low + overshoot : high - overshoot;
        } else {
          volume = down ? high - overshoot : low + overshoot;
        }
      } else {
        v_.ramp_control |= 0x01;
        volume = down ? low : high;
      }
    }
    // A volume that starts far outside its limits can be reflected beyond 12 bits; clamping keeps
    // the exponent within the range Frame expects.
    v_.volume = static_cast<uint16_t>(std::clamp(volume, 0, 4095));
  }

  const std::vector<uint8_t>& memory_;
  ModelVoice v_;
};

struct VoiceLoopCase {
  const char* name;
  ModelVoice voice;
};

class UltraSoundVoiceLoopTest : public UltraSoundCardTest, public ::testing::WithParamInterface<VoiceLoopCase> {};

// The card renders a voice in runs between the frames where something can
// happen; whatever the voice does and however the rendering is cut up, every
// frame it hands over is the model's.
TEST_P(UltraSoundVoiceLoopTest, EveryFrameIsTheFrameByFrameModels) {
  std::vector<uint8_t> memory(pc::UltraSoundCard::kCardMemoryBytes);
  // A fixed seed makes each run use the same data. The unsigned multiplication wraps modulo 2^32,
  // which is well defined.
  uint32_t seed = 12345;
  auto fill = [&](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a) {
      seed = seed * 1103515245 + 12345;
      memory[a] = static_cast<uint8_t>(seed >> 16);
      // The card and the model's memory receive the same byte, so a difference in the output
      // cannot come from the samples. The two filled ranges are the bottom and the top 4 KB.
      Poke(a, memory[a]);
    }
  };
  fill(0, 0x1000);
  fill(0xFF000, 0x100000);
  const ModelVoice& v = GetParam().voice;
  Select(0);
  WriteWord(0x01, v.frequency);
  WriteAddress(0x02, v.start);
  WriteAddress(0x04, v.end);
  WriteAddress(0x0A, v.position);
  WriteWord(0x09, static_cast<uint16_t>(v.volume << 4));
  WriteByte(0x06, v.ramp_rate);
  WriteByte(0x07, v.ramp_start);
  WriteByte(0x08, v.ramp_end);
  WriteByte(0x0C, v.pan);
  WriteByte(0x0D, v.ramp_control);
  WriteByte(0x00, v.control);
  card.Flush();
  // Counts what was rendered before the voice started, so the comparison begins with the voice's
  // first frame.
  const size_t before = host.AudioSamples(pc::AudioSource::kUltraSound).size();

  // Uneven pieces cut the rendering at changing places. Two rounds cover 3,996 frames, enough for
  // the slow ramp down from 3584 to 256: 476 steps of 7, eight frames apart, take 3,808.
  constexpr std::array<int64_t, 7> kPieces = {1, 7, 300, 2, 513, 64, 1111};
  int64_t frame = 1;  // frame 0 was rendered at the start
  for (int i = 0; i < 14; ++i) {
    frame += kPieces[i % kPieces.size()];
    // FrameTime rounds down, so the extra nanosecond puts the clock past the frame's exact due
    // time.
    scheduler.AdvanceTo(FrameTime(frame) + 1);
  }
  card.Flush();
  const std::vector<int16_t> stereo = host.AudioSamples(pc::AudioSource::kUltraSound);
  ASSERT_GE(stereo.size(), before + 2 * 3900);
  VoiceModel model(memory, v);
  // The index counts frames, two values each. The model keeps its state from call to call, so it
  // must be asked for each frame once and in order.
  for (size_t f = before / 2; f < stereo.size() / 2; ++f) {
    const std::array<int16_t, 2> expected = model.Frame();
    ASSERT_EQ(stereo[2 * f], expected[0]) << "left of frame " << f;
    ASSERT_EQ(stereo[2 * f + 1], expected[1]) << "right of frame " << f;
  }
}

// Both stop bits are set, so the volume stays where it was written.
constexpr uint8_t kRampStopped = 0x03;

// Several cases aim at one edge. Control 07h in "RollsOverItsEnd" is a stopped ramp plus the
// roll-over bit. "StartsPastItsEnd" begins at 400 with the end at 310: the first step reaches 401,
// an overshoot of 91, and wraps to 391, which is still past the end, so it wraps again on the next
// frame. "StepsOverTheLastByte" interpolates between the last byte of memory and the first.
INSTANTIATE_TEST_SUITE_P(
    Voices, UltraSoundVoiceLoopTest,
    ::testing::Values(
        VoiceLoopCase{"LoopsManyTimes", {0x08, 1700, At(100), At(137), At(100), 0, 0, 0, 0xFA0, 3, kRampStopped}},
        VoiceLoopCase{"TurnsAtBothEnds", {0x18, 2900, At(40), At(52) + 17, At(45), 0, 0, 0, 0xF00, 12, kRampStopped}},
        VoiceLoopCase{"StopsAtItsEndAndHolds", {0x00, 900, At(0), At(700) + 5, At(10), 0, 0, 0, 0xF80, 7, kRampStopped}},
        VoiceLoopCase{"RollsOverItsEnd", {0x00, 1500, At(0), At(600), At(100), 0, 0, 0, 0xF80, 7, 0x07}},
        VoiceLoopCase{"StartsPastItsEnd", {0x08, 1024, At(300), At(310), At(400), 0, 0, 0, 0xF80, 7, kRampStopped}},
        VoiceLoopCase{"StepsDownBelowAddressZero",
                      {0x40, 2047, At(0xFF800), At(0xFFFFF), At(3), 0, 0, 0, 0xF80, 9, kRampStopped}},
        VoiceLoopCase{"StepsOverTheLastByte", {0x08, 700, At(0xFFF00), At(0xFFFFF) + 300, At(0xFFFF0), 0, 0, 0, 0xF80, 4,
                                               kRampStopped}},
        VoiceLoopCase{"RampsEveryFrameBackAndForth",
                      {0x08, 1300, At(200), At(260), At(200), 0x05, 0x40, 0xF0, 0x800, 7, 0x18}},
        VoiceLoopCase{"RampsEvery64thFrameWhileTurning",
                      {0x18, 800, At(200), At(230), At(210), 0x83, 0x20, 0xE0, 0xD00, 11, 0x08}},
        VoiceLoopCase{"RampsAStoppedVoice", {0x03, 1024, At(50), At(60), At(55), 0x0A, 0x10, 0xF0, 0x200, 5, 0x00}},
        VoiceLoopCase{"RampsToItsLimitAndStops",
                      {0x08, 3000, At(0), At(1000), At(0), 0x47, 0x10, 0xF0, 0xE00, 6, 0x40}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
