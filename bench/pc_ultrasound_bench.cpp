// The stand-in UltraSound rendering 14 looping voices at 44,100 Hz, reported
// as seconds of audio per second of host time (× real time).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/discarding_host.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/ultrasound_card.h"

namespace {

constexpr uint16_t kBase = 0x240;

class Card {
 public:
  // Selects 14 voices before any is set up; the register takes the count less one, and 617,400 /
  // 14 gives the 44,100 Hz output rate.
  Card() : card(pc::UltraSoundConfig{true, kBase, 5, 3}, scheduler, bus, pic, host) {
    bus.Write(kBase, 0x09);
    WriteByte(0x4C, 0x07);
    WriteByte(0x0E, 0xC0 | 13);
    // Registers 43h and 44h set the card memory address for each byte written. The 64 KB filled
    // cover every voice, as the last ends below 14 * 4096 = 57,344.
    for (uint32_t i = 0; i < 0x10000; ++i) {
      WriteWord(0x43, static_cast<uint16_t>(i));
      WriteByte(0x44, 0);
      bus.Write(kBase + 0x107, static_cast<uint8_t>(static_cast<int8_t>(std::lround(90 * std::sin(i * 0.01)))));
    }
    for (uint8_t voice = 0; voice < 14; ++voice) {
      bus.Write(kBase + 0x102, voice);
      const uint32_t start = voice * 4096u;
      WriteWord(0x01, static_cast<uint16_t>(400 + voice * 97));  // steps of 0.39 to 1.6 samples
      // Addresses are shifted left by 9 fraction bits and split into two words: voice 1 ends at
      // 8096, so 3F4000h goes out as 003Fh and 4000h.
      WriteWord(0x02, static_cast<uint16_t>((start << 9) >> 16));
      WriteWord(0x03, static_cast<uint16_t>(start << 9));
      WriteWord(0x04, static_cast<uint16_t>(((start + 4000) << 9) >> 16));
      WriteWord(0x05, static_cast<uint16_t>((start + 4000) << 9));
      WriteWord(0x0A, static_cast<uint16_t>((start << 9) >> 16));
      WriteWord(0x0B, static_cast<uint16_t>(start << 9));
      WriteWord(0x09, static_cast<uint16_t>(0xE000 + voice * 0x100));
      WriteByte(0x0C, static_cast<uint8_t>(voice));
      // Written last, since clearing the stop bits starts the voice; bit 3 makes it loop, so it
      // still sounds in every later iteration.
      WriteByte(0x00, 0x08);
    }
  }

  void WriteByte(uint8_t reg, uint8_t value) {
    bus.Write(kBase + 0x103, reg);
    bus.Write(kBase + 0x105, value);
  }
  void WriteWord(uint8_t reg, uint16_t value) {
    bus.Write(kBase + 0x103, reg);
    bus.WriteWord(kBase + 0x104, value);
  }

  pc::Scheduler scheduler;
  pc::PortBus bus;
  pc::Pic pic;
  DiscardingHost host;
  // Declared last because its constructor takes the members above, which must exist first and
  // outlive it.
  pc::UltraSoundCard card;
};

void BM_UltraSound14Voices(benchmark::State& state) {
  Card card;
  for (auto _ : state) {
    // One second of audio, in the 10 ms blocks the card hands to the host.
    card.scheduler.AdvanceTo(card.scheduler.Now() + pc::kNanosPerSecond);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UltraSound14Voices)->Unit(benchmark::kMillisecond);

}  // namespace
