/*
 * Drives the UltraSound code against a simulated PC and checks the program's global settings as
 * well as the card's registers, memory and audio output. A test boots a machine with a chosen
 * environment, then follows the order the code needs: ReadUltrasndVariable() fills in the base,
 * DMA channels and lines, and InitUltraSound() probes and sets up the card at that base. These
 * settings are globals that outlive a machine, so the fixture clears them after every test.
 */
#include "sound/device.h"
#include "sound/ultrasound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform.h"
#include "sound/irq.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;

class UltraSoundDevice : public MachineFixture {
 protected:
  UltraSoundDevice() { config.sound_blaster.installed = false; }

  // Boots with `environment` as the host's variables.
  void BootWith(std::vector<std::string> environment) {
    config.host_environment = std::move(environment);
    Boot();
    // Taken again after each boot, because Boot() replaces the machine the old segment belonged
    // to.
    ProgramPrefixSegment = Pc().PspSegment();
  }

  void SetUp() override { BootWith({}); }

  void TearDown() override {
    UltraSoundPresent = false;
    UltraSoundHandlerInstalled = false;
    UltraSoundBase = UltraSoundPlaybackDma = UltraSoundRecordDma = UltraSoundIrq = UltraSoundMidiIrq = 0;
    MachineFixture::TearDown();
  }
};

struct VariableCase {
  const char* name;
  std::vector<std::string> environment;
  uint16_t base, playback_dma, record_dma, irq, midi_irq;
  // Unequal channels or lines take three bits each: playback 5 and record 6 give 0x1C, code 3
  // above code 4. Equal ones are combined under bit 6, so 3 and 3 give 0x42.
  uint8_t dma_latch, irq_latch;
};

// The value is read by fixed positions: two hexadecimal digits of the base,
// one digit per DMA channel, one or "1" and a digit per line. A character
// past the end of the entry reads as "0", never as the next entry's.
TEST_F(UltraSoundDevice, ReadsTheVariableByFixedPositions) {
  const VariableCase cases[] = {
      {"combined", {"PATH=C:\\DOS", "ULTRASND=240,3,3,5,5"}, 0x240, 3, 3, 5, 5, 0x42, 0x42},
      {"two-digit first line", {"ULTRASND=220,1,1,11,7", "PROMPT=$P$G"}, 0x220, 1, 1, 11, 7, 0x41, 0x25},
      {"two two-digit lines", {"A=1", "ULTRASND=260,5,6,12,15"}, 0x260, 5, 6, 12, 15, 0x1C, 0x3E},
      {"hexadecimal base digit", {"ULTRASND=2A0,7,1,3,2"}, 0x2A0, 7, 1, 3, 2, 0x29, 0x0B},
      {"short value", {"ULTRASND=24", "Z=9,9,9,9,9"}, 0x240, 0, 0, 0, 0, 0x00, 0x40},
      {"lower-case digit", {"ULTRASND=2a0,3,3,5,5"}, 0x4A0, 3, 3, 5, 5, 0x42, 0x42},
      {"line 1 then comma", {"ULTRASND=240,3,3,1,5"}, 0x240, 3, 3, 6, 0, 0x42, 0x40},
  };
  for (const VariableCase& c : cases) {
    BootWith(c.environment);
    // The globals are not cleared between rows, so a field the parser failed to write would show
    // the previous row's value.
    ASSERT_TRUE(ReadUltrasndVariable()) << c.name;
    EXPECT_EQ(UltraSoundBase, c.base) << c.name;
    EXPECT_EQ(UltraSoundPlaybackDma, c.playback_dma) << c.name;
    EXPECT_EQ(UltraSoundRecordDma, c.record_dma) << c.name;
    EXPECT_EQ(UltraSoundIrq, c.irq) << c.name;
    EXPECT_EQ(UltraSoundMidiIrq, c.midi_irq) << c.name;
    EXPECT_EQ(UltraSoundDmaLatch(), c.dma_latch) << c.name;
    EXPECT_EQ(UltraSoundIrqLatch(), c.irq_latch) << c.name;
  }
}

TEST_F(UltraSoundDevice, VariableNotFound) {
  config.ultrasound.installed = false;  // no boot configuration entry either
  const std::vector<std::vector<std::string>> environments = {
      {}, {"PATH=C:\\"}, {"ultrasnd=240,3,3,5,5"}, {"ULTRASNDX=240,3,3,5,5"}, {"ULTRASND"}, {"ULTRA=1"}};
  for (const auto& environment : environments) {
    BootWith(environment);
    EXPECT_FALSE(ReadUltrasndVariable()) << (environment.empty() ? "" : environment.front());
  }
}

int TimerInterrupts = 0;

// The card's timer 2 handler, acknowledging as the player does.
void TimerHandler() {
  In(static_cast<uint16_t>(UltraSoundBase + 0x6));
  // Dropping and setting bit 3 clears the pending timer 2 interrupt and enables the next one.
  GusWriteByte(0x45, 0x00);
  GusWriteByte(0x45, 0x08);
  ++TimerInterrupts;
  Out(0xA0, 0x20);
  Out(0x20, 0x20);
}

class UltraSoundLine : public UltraSoundDevice, public ::testing::WithParamInterface<int> {};

// After InitUltraSound the card is reset for 32 voices with output and
// interrupts on, and its timer reaches the program on the line the latches
// name.
TEST_P(UltraSoundLine, InitProgramsTheCardAndItsLine) {
  // With no host variable, the boot configuration's entry carries this line to
  // ReadUltrasndVariable().
  config.ultrasound.irq = GetParam();
  BootWith({});
  ASSERT_TRUE(ReadUltrasndVariable());
  ASSERT_TRUE(InitUltraSound());
  EXPECT_TRUE(UltraSoundPresent);
  EXPECT_TRUE(Pc().InterruptFlag());
  EXPECT_EQ(GusReadByte(0x4C), 0x07);
  EXPECT_EQ(GusReadByte(0x8E) & 0x1F, 31);
  GusSelectVoice(20);
  EXPECT_EQ(GusReadByte(0x80) & 0x03, 0x03);
  EXPECT_EQ(GusReadByte(0x8C), 7);
  EXPECT_EQ(GusReadWord(0x81), 0x0400);

  TimerInterrupts = 0;
  InstallIrqHandler(UltraSoundIrq, TimerHandler);
  GusWriteByte(0x47, 192);  // 64 × 320 µs
  GusWriteByte(0x45, 0x08);
  Out(static_cast<uint16_t>(UltraSoundBase + 0x8), 0x04);
  Out(static_cast<uint16_t>(UltraSoundBase + 0x9), 0x02);
  // The count runs from 192 up to 256. The fourth interrupt falls at 81.92 ms and the fifth would
  // come at 102.4 ms, just outside the window.
  RunUntil(Pc().Now() + 100 * kMillisecond);
  EXPECT_EQ(TimerInterrupts, 4) << "one per 20.48 ms";
  // The card is reset first, so its timer cannot raise the line once the handler is gone.
  ResetUltraSound();
  RemoveIrqHandler(UltraSoundIrq);
}

INSTANTIATE_TEST_SUITE_P(Lines, UltraSoundLine, ::testing::Values(5, 7, 11));

TEST_F(UltraSoundDevice, ProbeFailsAtAWrongBase) {
  BootWith({"ULTRASND=250,3,3,5,5"});
  // Reading succeeds because the variable is not checked against the hardware; only the probe
  // notices.
  ASSERT_TRUE(ReadUltrasndVariable());
  EXPECT_FALSE(InitUltraSound());
  EXPECT_FALSE(UltraSoundPresent);
  EXPECT_TRUE(Pc().InterruptFlag()) << "interrupts come back on after the failed probe";
}

TEST_F(UltraSoundDevice, CardMemoryAcrossABankBoundary) {
  ASSERT_TRUE(ReadUltrasndVariable());
  ASSERT_TRUE(InitUltraSound());
  GusPokeByte(0x0FFFF, 0x11);
  GusPokeByte(0x10000, 0x22);
  // 0x10000 and 0xF0000 both have zero low 16 bits. If the bank were dropped, these writes would
  // land on address 0 and replace the probe byte checked last.
  GusPokeByte(0xF0000, 0x33);
  EXPECT_EQ(GusPeekByte(0x0FFFF), 0x11);
  EXPECT_EQ(GusPeekByte(0x10000), 0x22);
  EXPECT_EQ(GusPeekByte(0xF0000), 0x33);
  EXPECT_EQ(GusPeekByte(0x00000), 0xAA) << "the probe byte";
}

// Stopping resets the card, removes the handler playback installed and turns
// the output off; without the card it does nothing.
TEST_F(UltraSoundDevice, StopRemovesTheHandlerAndSilencesTheCard) {
  const pc::FarPtr before = Pc().Vector(0x0D);
  StopUltraSound();
  EXPECT_EQ(Pc().Vector(0x0D), before);

  ASSERT_TRUE(ReadUltrasndVariable());
  ASSERT_TRUE(InitUltraSound());
  for (uint32_t i = 0; i <= 16; ++i) GusPokeByte(i, 0x40);
  GusSelectVoice(0);
  GusWriteWord(0x01, 1024);
  GusWriteWord(0x04, 0);
  // The position's low word holds the address from bit 9 up, so this ends the loop at byte 16.
  GusWriteWord(0x05, 16 << 9);
  GusWriteWord(0x09, 0xFF00);
  GusWriteByte(0x00, 0x08);
  InstallIrqHandler(UltraSoundIrq, TimerHandler);
  // Set by hand because the test installs the handler itself instead of starting playback.
  UltraSoundHandlerInstalled = true;
  RunUntil(Pc().Now() + 20 * kMillisecond);
  const size_t audio_blocks = host.audio.size();

  StopUltraSound();
  EXPECT_FALSE(UltraSoundHandlerInstalled);
  EXPECT_EQ(Pc().Vector(0x0D), before);
  EXPECT_NE(In(0x21) & 0x20, 0) << "line 5 masked again";
  RunUntil(Pc().Now() + 50 * kMillisecond);
  bool sounded = false;
  for (size_t i = 0; i < audio_blocks; ++i)
    for (int16_t sample : host.audio[i].samples) sounded |= sample != 0;
  EXPECT_TRUE(sounded);
  // Requires two blocks after the stop, since the first may still contain sound from before it;
  // only the newest must be silent.
  ASSERT_GT(host.audio.size(), audio_blocks + 1);
  for (int16_t sample : host.audio.back().samples) ASSERT_EQ(sample, 0);
}

}  // namespace
