#include "sound/device.h"
#include "sound/sound_blaster.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runtime/platform.h"
#include "sound/irq.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr std::array<int, 4> kProbeLines = {2, 3, 5, 7};
constexpr pc::Nanos kMillisecond = 1'000'000;

pc::FarPtr Marker(int line) { return pc::MakeFarPtr(0xF000, static_cast<uint16_t>(0x1200 + line)); }

// The row source the tests play: row n fills the current buffer with
// n × 16 + 40 (never the silent 80h) and is `kRowSamples` long.
constexpr uint16_t kRowSamples = 2400;
constexpr std::array<uint32_t, 2> kBuffers = {0x20000, 0x30000};
int RowsMixed = 0;
std::vector<int> BuffersMixed;
std::vector<bool> MixedWithInterruptsOn;

void MixTestRow() {
  const uint8_t value = static_cast<uint8_t>(RowsMixed * 16 + 40);
  for (uint16_t i = 0; i < kRowSamples; ++i) *Pc().Linear(kBuffers[CurrentMixBuffer] + i) = value;
  SoundBlasterMixer.samples_per_row = kRowSamples;
  BuffersMixed.push_back(CurrentMixBuffer);
  MixedWithInterruptsOn.push_back(Pc().InterruptFlag());
  ++RowsMixed;
}

class SoundBlasterDevice : public MachineFixture {
 protected:
  SoundBlasterDevice() {
    config.ultrasound.installed = false;
    MixRate = 16129;
  }

  void TearDown() override {
    SoundBlasterPresent = false;
    SoundBlasterIrq = 0;
    CurrentMixBuffer = 0;
    SoundBlasterMixer = {};
    RowsMixed = 0;
    BuffersMixed.clear();
    MixedWithInterruptsOn.clear();
    MachineFixture::TearDown();
  }

  // Marks the probe lines' vectors so that their restoration shows.
  void MarkProbeLines() {
    for (int line : kProbeLines) Pc().SetVector(IrqVector(line), Marker(line));
  }

  void ExpectProbeLinesRestored(uint8_t mask_before, int except_line) {
    for (int line : kProbeLines) {
      if (line == except_line) continue;
      EXPECT_EQ(Pc().Vector(IrqVector(line)), Marker(line)) << "line " << line;
      EXPECT_EQ(In(0x21) & (1 << line), mask_before & (1 << line)) << "line " << line;
    }
  }
};

// The bases are probed from 220h up; a DSP at 240h answers the third probe.
TEST_F(SoundBlasterDevice, FindsTheDspAtTheThirdBase) {
  config.sound_blaster.port = 0x240;
  Boot();
  std::array<std::vector<uint8_t>, 3> resets;  // writes seen at 226h, 236h, 256h
  std::vector<pc::PortBus::Claim> spies;
  for (size_t i = 0; i < resets.size(); ++i) {
    const uint16_t port = i < 2 ? static_cast<uint16_t>(0x226 + 0x10 * i) : 0x256;
    spies.push_back(machine().bus().Register(port, 1, nullptr,
                                             [&resets, i](uint16_t, uint8_t value) { resets[i].push_back(value); }));
  }
  ASSERT_TRUE(DetectSoundBlaster());
  EXPECT_EQ(SoundBlasterBase, 0x240);
  EXPECT_EQ(resets[0], (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(resets[1], (std::vector<uint8_t>{1, 0}));
  EXPECT_TRUE(resets[2].empty());
  EXPECT_EQ(TimeConstant, 194);
  EXPECT_TRUE(SoundBlasterPresent);
  Out(0x24C, 0xD8);
  EXPECT_EQ(In(0x24A), 0xFF) << "speaker on";
}

TEST_F(SoundBlasterDevice, TimeConstantOfEachRate) {
  const std::array<std::pair<int, int>, 4> cases = {{{8000, 131}, {10000, 156}, {16129, 194}, {20000, 206}}};
  for (auto [rate, constant] : cases) EXPECT_EQ(ComputeTimeConstant(rate), constant) << rate;
}

class SoundBlasterLine : public SoundBlasterDevice, public ::testing::WithParamInterface<int> {};

// Only the probe handler of the card's line records; the other probe lines
// end with their vectors and masks, and the card's line carries the playback
// handler, unmasked.
TEST_P(SoundBlasterLine, OnlyTheCardsLineRecords) {
  config.sound_blaster.irq = GetParam();
  Boot();
  MarkProbeLines();
  const uint8_t mask_before = In(0x21);
  ASSERT_TRUE(DetectSoundBlaster());
  EXPECT_EQ(SoundBlasterIrq, GetParam());
  ExpectProbeLinesRestored(mask_before, GetParam());
  const pc::FarPtr playback = Pc().Vector(IrqVector(GetParam()));
  EXPECT_NE(playback, Marker(GetParam()));
  EXPECT_EQ(playback >> 16, Pc().CodeAddress([] {}) >> 16) << "a handler of the program";
  EXPECT_EQ(In(0x21) & (1 << GetParam()), 0);
}

// A card set to line 2 drives line 9, which the BIOS hands on to the line-2 vector.
INSTANTIATE_TEST_SUITE_P(Lines, SoundBlasterLine, ::testing::Values(2, 3, 5, 7));

// Without a card, or with a card on a line that is not probed, detection
// fails and every probe handler is gone.
TEST_F(SoundBlasterDevice, FailedDetectionRemovesEveryProbeHandler) {
  const struct {
    const char* name;
    bool installed;
    int irq;
  } cases[] = {{"no card", false, 7}, {"no interrupt on 2, 3, 5 or 7", true, 10}};
  for (const auto& c : cases) {
    config.sound_blaster.installed = c.installed;
    config.sound_blaster.irq = c.irq;
    Boot();
    MarkProbeLines();
    const uint8_t mask_before = In(0x21);
    EXPECT_FALSE(DetectSoundBlaster()) << c.name;
    EXPECT_FALSE(SoundBlasterPresent) << c.name;
    ExpectProbeLinesRestored(mask_before, 0);
  }
}

// Each end-of-block interrupt starts the row mixed last (2400 samples: DMA
// count and DSP length 2399) and mixes the next into the other buffer with
// interrupts enabled. Stopping removes the handler and silences the card.
TEST_F(SoundBlasterDevice, PlaysOneRowPerBlockFromAlternatingBuffers) {
  MixRate = 20000;  // 50 µs per sample
  Boot();
  MarkProbeLines();
  const uint8_t mask_before = In(0x21);
  ASSERT_TRUE(DetectSoundBlaster());
  SoundBlasterMixer = {MixTestRow, {kBuffers[0], kBuffers[1]}, 0};
  StartSoundBlaster();
  RunUntil(Pc().Now() + 500 * kMillisecond);

  // 500 ms hold four whole rows of 120 ms and the fifth begun.
  EXPECT_EQ(RowsMixed, 6);
  EXPECT_EQ(BuffersMixed, (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(MixedWithInterruptsOn, (std::vector<bool>{true, true, true, true, true, true}));
  EXPECT_EQ(In(0x08) & 0x02, 0x02) << "the last block ended in the channel's terminal count";

  StopSoundBlaster();
  ExpectProbeLinesRestored(mask_before, 0);
  RunUntil(Pc().Now() + 500 * kMillisecond);
  EXPECT_EQ(RowsMixed, 6);

  std::vector<int16_t> samples = host.AudioSamples(pc::AudioSource::kSoundBlaster);
  std::vector<std::pair<int16_t, size_t>> runs;  // value, length
  for (int16_t sample : samples) {
    if (runs.empty() || runs.back().first != sample) runs.push_back({sample, 0});
    ++runs.back().second;
  }
  ASSERT_GE(runs.size(), 5u);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(runs[row].first, (row * 16 + 40 - 128) * 256) << "row " << row;
    EXPECT_EQ(runs[row].second, kRowSamples + 1)
        << "row " << row << ": the DSP idles for one sample between blocks, holding the row's last sample";
  }
  EXPECT_EQ(host.audio.back().start + static_cast<pc::Nanos>(host.audio.back().samples.size()) * 50'000,
            host.audio.front().start + static_cast<pc::Nanos>(samples.size()) * 50'000)
      << "one continuous stream";
}

TEST_F(SoundBlasterDevice, StartAndStopDoNothingWithoutACard) {
  MarkProbeLines();
  StartSoundBlaster();
  StopSoundBlaster();
  ExpectProbeLinesRestored(In(0x21), 0);
  EXPECT_TRUE(host.audio.empty());
}

}  // namespace
