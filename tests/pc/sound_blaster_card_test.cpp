/*
 * Runs the sound card against a real scheduler, port bus, interrupt controller and DMA controller,
 * with a test host that records the audio. A test fills PC memory, resets the DSP, programs DMA
 * channel 1 and then starts a block, in that order, because the block draws its bytes through the
 * channel. Moving the scheduler forward plays the block; the interrupt line, the DMA mask and the
 * recorded samples then show what happened. Audio is flushed before the recording is read.
 */
#include "pc/sound_blaster_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/test_host.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr uint16_t kReset = kBase + 0x6;
constexpr uint16_t kReadData = kBase + 0xA;
constexpr uint16_t kWrite = kBase + 0xC;
constexpr uint16_t kReadStatus = kBase + 0xE;
constexpr int kIrq = 7;
constexpr pc::Nanos kUs = pc::kNanosPerMicrosecond;

class SoundBlasterCardTest : public ::testing::Test {
 protected:
  SoundBlasterCardTest()
      : memory(1 << 20),
        dma(bus, memory.data(), static_cast<uint32_t>(memory.size())),
        card(pc::SoundBlasterConfig{true, kBase, kIrq, 1}, scheduler, bus, pic, dma, host) {}

  // Port accesses cost 1 µs each, as on the machine.
  void Out(uint16_t port, uint8_t value) {
    // The access happens first and the clock moves afterwards, so its effect is timed from the
    // moment before the 1 µs.
    bus.Write(port, value);
    scheduler.AdvanceTo(scheduler.Now() + kUs);
  }
  uint8_t In(uint16_t port) {
    const uint8_t value = bus.Read(port);
    scheduler.AdvanceTo(scheduler.Now() + kUs);
    return value;
  }

  void Reset() {
    Out(kReset, 1);
    Out(kReset, 0);
    // Takes the AAh answer out of the queue; otherwise it would come first among the answers of a
    // later command.
    In(kReadData);
  }

  // DMA channel 1 for count + 1 bytes at `address`, as a driver programs it.
  void ProgramDma(uint32_t address, uint16_t count) {
    // The channel is masked while its address and count change and unmasked by the last write.
    // Clearing the byte flip-flop next makes each following pair go low byte first. Address 24000h
    // is written as 00h, 40h and page 02h.
    Out(0x0A, 0x05);
    Out(0x0C, 0);
    Out(0x0B, 0x49);
    Out(0x02, static_cast<uint8_t>(address));
    Out(0x02, static_cast<uint8_t>(address >> 8));
    Out(0x03, static_cast<uint8_t>(count));
    Out(0x03, static_cast<uint8_t>(count >> 8));
    Out(0x83, static_cast<uint8_t>(address >> 16));
    Out(0x0A, 0x01);
  }

  // Time constant, then 14h with the length - 1; returns the time of the
  // last command byte.
  pc::Nanos PlayBlock(uint8_t time_constant, uint16_t count) {
    Out(kWrite, 0x40);
    Out(kWrite, time_constant);
    Out(kWrite, 0x14);
    Out(kWrite, static_cast<uint8_t>(count));
    // Taken before the last byte is written, since Out writes first and advances the clock
    // afterwards.
    const pc::Nanos start = scheduler.Now();
    Out(kWrite, static_cast<uint8_t>(count >> 8));
    return start;
  }

  bool LineRequested() const { return (pic.Requests() & (1 << kIrq)) != 0; }

  // The DMA controller is built from the bus and the memory, and the card from the other members,
  // so both must stay declared after what they use.
  std::vector<uint8_t> memory;
  pc::Scheduler scheduler;
  pc::PortBus bus;
  pc::Pic pic;
  TestHost host;
  pc::DmaController dma;
  pc::SoundBlasterCard card;
};

TEST_F(SoundBlasterCardTest, ResetAnswersAaAfterOneThenZero) {
  Out(kReset, 0);
  EXPECT_EQ(In(kReadStatus) & 0x80, 0) << "no answer without the 1 -> 0 transition";
  Out(kReset, 1);
  Out(kReset, 0);
  EXPECT_EQ(In(kReadStatus) & 0x80, 0x80);
  EXPECT_EQ(In(kReadData), 0xAA);
  EXPECT_EQ(In(kReadStatus) & 0x80, 0);
  EXPECT_EQ(In(kWrite) & 0x80, 0) << "always ready for a write";
}

// Bytes sent to a freshly reset DSP and the complete list of answers expected; an extra answer
// fails the case as much as a missing one.
struct CommandCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> answers;
};

class SoundBlasterCommandTest : public SoundBlasterCardTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SoundBlasterCommandTest, Answers) {
  Reset();
  for (uint8_t byte : GetParam().bytes) Out(kWrite, byte);
  std::vector<uint8_t> answers;
  while (In(kReadStatus) & 0x80) answers.push_back(In(kReadData));
  EXPECT_EQ(answers, GetParam().answers);
}

// Identify returns its argument inverted: C6h becomes 39h. Version answers the major number before
// the minor. The speaker cases end with D8h, which reads the speaker state back.
INSTANTIATE_TEST_SUITE_P(
    Dsp, SoundBlasterCommandTest,
    ::testing::Values(CommandCase{"Identify", {0xE0, 0xC6}, {0x39}}, CommandCase{"Version", {0xE1}, {0x02, 0x01}},
                      CommandCase{"SpeakerOn", {0xD1, 0xD8}, {0xFF}},
                      CommandCase{"SpeakerOff", {0xD1, 0xD3, 0xD8}, {0x00}},
                      CommandCase{"ResetLeavesSpeakerOff", {0xD8}, {0x00}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SoundBlasterCardTest, ForcedInterruptHoldsTheLineUntilReadStatus) {
  Reset();
  Out(kWrite, 0xF2);
  EXPECT_TRUE(LineRequested());
  In(kReadStatus);
  EXPECT_FALSE(LineRequested());
}

// A block of n + 1 bytes plays one byte per sample period from PC memory
// and raises the interrupt once, (n + 1) periods after it started.
TEST_F(SoundBlasterCardTest, BlockLastsLengthPeriodsAndEndsInOneInterrupt) {
  // Values run from 20 to 218 without repeating, so a skipped or doubled byte shows up, and they
  // lie on both sides of the midpoint 128.
  for (int i = 0; i < 100; ++i) memory[0x24000 + i] = static_cast<uint8_t>(i * 2 + 20);
  Reset();
  // Turns the speaker on; a reset leaves it off and the samples would be zero.
  Out(kWrite, 0xD1);
  ProgramDma(0x24000, 99);
  // The time constant gives a period of 256 - 206 = 50 µs. Both counts of 99 stand for 100 bytes.
  const pc::Nanos start = PlayBlock(206, 99);  // 50 µs per sample
  const pc::Nanos duration = 100 * 50 * kUs;

  // The line is checked one sample period before and one after the block's end, so the interrupt
  // may move by less than a period.
  scheduler.AdvanceTo(start + duration - 50 * kUs);
  EXPECT_FALSE(LineRequested());
  scheduler.AdvanceTo(start + duration + 50 * kUs);
  EXPECT_TRUE(LineRequested());
  In(kReadStatus);
  scheduler.AdvanceTo(start + 10 * duration);
  EXPECT_FALSE(LineRequested()) << "one interrupt per block";

  card.Flush();
  std::vector<int16_t> samples = host.AudioSamples(pc::AudioSource::kSoundBlaster);
  ASSERT_GE(samples.size(), 100u);
  // Unsigned bytes centred on 128 become signed 16-bit samples: 20 gives -27,648 and 128 would
  // give 0.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(samples[i], (memory[0x24000 + i] - 128) * 256) << "sample " << i;
  for (size_t i = 100; i < samples.size(); ++i)
    ASSERT_EQ(samples[i], samples[99]) << "the DAC holds the last sample after the block, sample " << i;
  EXPECT_EQ(host.audio.front().rate_hz, 20000);
  EXPECT_EQ(host.audio.front().channels, 1);
}

TEST_F(SoundBlasterCardTest, SpeakerOffSilencesButStillInterrupts) {
  // With the speaker on, F0h would come out as 28,672, so zero samples prove the muting.
  for (int i = 0; i < 50; ++i) memory[0x30000 + i] = 0xF0;
  Reset();
  ProgramDma(0x30000, 49);
  const pc::Nanos start = PlayBlock(156, 49);  // 100 µs per sample
  scheduler.AdvanceTo(start + 51 * 100 * kUs);
  EXPECT_TRUE(LineRequested());
  card.Flush();
  for (int16_t sample : host.AudioSamples(pc::AudioSource::kSoundBlaster)) ASSERT_EQ(sample, 0);
}

// The DMA channel supplies 10 bytes for a block of 20. It masks itself when its count runs out,
// and the block waits for bytes that do not come.
TEST_F(SoundBlasterCardTest, DmaCountShorterThanBlockNeverInterrupts) {
  Reset();
  ProgramDma(0x30000, 9);
  const pc::Nanos start = PlayBlock(206, 19);
  scheduler.AdvanceTo(start + 100 * 50 * kUs);
  EXPECT_FALSE(LineRequested());
  EXPECT_TRUE(dma.Masked(1));
}

// A 1 kHz sine played at 20 kHz: what reaches the host has that frequency
// and length, and the stream's blocks follow each other without gaps.
TEST_F(SoundBlasterCardTest, ToneReachesTheHostWithItsFrequencyAndLength) {
  constexpr int kRate = 20000, kFrequency = 1000, kLength = 8000;
  const double kPi = std::acos(-1.0);
  // The half-sample offset keeps the sine off zero: the smallest value is about 16 from the
  // midpoint, so each cycle has clear sign changes to count.
  for (int i = 0; i < kLength; ++i)
    memory[0x40000 + i] = static_cast<uint8_t>(128 + std::lround(100 * std::sin(2 * kPi * kFrequency * (i + 0.5) / kRate)));
  Reset();
  Out(kWrite, 0xD1);
  ProgramDma(0x40000, kLength - 1);
  const pc::Nanos start = PlayBlock(206, kLength - 1);
  scheduler.AdvanceTo(start + pc::kNanosPerSecond / 2);
  card.Flush();

  std::vector<int16_t> samples = host.AudioSamples(pc::AudioSource::kSoundBlaster);
  // One sample at the start and one after each of the 10,000 periods of 50 µs.
  EXPECT_EQ(samples.size(), static_cast<size_t>(pc::kNanosPerSecond / 2 / (50 * kUs) + 1));
  const size_t played = kLength;
  for (size_t i = 0; i < played; ++i) ASSERT_EQ(samples[i], (memory[0x40000 + i] - 128) * 256) << i;
  // Two sign changes make a cycle. The 400 cycles give 799 changes in 0.4 s, or 998.75 Hz, inside
  // the tolerance of 5.
  int crossings = 0;
  for (size_t i = 1; i < played; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(played) / kRate), kFrequency, 5);

  for (size_t i = 1; i < host.audio.size(); ++i) {
    const TestHost::RecordedAudio& previous = host.audio[i - 1];
    EXPECT_EQ(host.audio[i].start, previous.start + static_cast<pc::Nanos>(previous.samples.size()) * 50 * kUs);
  }
}

// The reset that ends playback stops the transfer in the middle of a block:
// the held level falls to mid-level in a straight line over 5 ms instead of
// in one step, and the output ends there.
TEST_F(SoundBlasterCardTest, ResetFadesTheHeldLevelOut) {
  // A constant byte gives a constant level of 24,576, so the first sample that differs marks the
  // start of the fade.
  for (int i = 0; i < 1000; ++i) memory[0x24000 + i] = 0xE0;
  Reset();
  Out(kWrite, 0xD1);
  ProgramDma(0x24000, 999);
  const pc::Nanos start = PlayBlock(156, 999);  // 100 µs per sample
  // Half of the 1000 samples have played when the reset comes.
  scheduler.AdvanceTo(start + 500 * 100 * kUs);
  Out(kReset, 1);
  Out(kReset, 0);
  scheduler.AdvanceTo(start + pc::kNanosPerSecond);
  card.Flush();

  const std::vector<int16_t> samples = host.AudioSamples(pc::AudioSource::kSoundBlaster);
  const int16_t level = (0xE0 - 128) * 256;
  size_t held = 0;
  while (held < samples.size() && samples[held] == level) ++held;
  ASSERT_GE(held, 500u);
  ASSERT_EQ(samples.size() - held, 50u) << "5 ms at 10,000 Hz";
  for (size_t i = held; i < samples.size(); ++i) {
    EXPECT_LT(samples[i], samples[i - 1]) << i;
    // A straight line from 24,576 to 0 in 50 steps falls by about 491.5 each time; the bound of
    // 492 leaves room for rounding but not for a jump.
    EXPECT_LE(samples[i - 1] - samples[i], level / 50 + 1) << i;
  }
  EXPECT_EQ(samples.back(), 0);
}

}  // namespace
