// The stand-in Sound Blaster playing 8-bit blocks pulled through the DMA
// controller at 20,000 Hz, reported as seconds of audio per second of host
// time (× real time).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/discarding_host.h"
#include "pc/dma.h"
#include "pc/pic.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/sound_blaster_card.h"

namespace {

constexpr uint16_t kBase = 0x220;
constexpr uint32_t kBuffer = 0x20000;  // one 64 KB page
constexpr uint16_t kBlock = 20000;     // one second at 20,000 Hz

class Card {
 public:
  Card()
      : memory(1 << 20),
        dma(bus, memory.data(), static_cast<uint32_t>(memory.size())),
        card(pc::SoundBlasterConfig{true, kBase, 7, 1}, scheduler, bus, pic, dma, host) {
    for (uint32_t i = 0; i < kBlock; ++i) memory[kBuffer + i] = static_cast<uint8_t>(128 + (i % 200) - 100);
    bus.Write(kBase + 0x6, 1);
    bus.Write(kBase + 0x6, 0);
    Command(0xD1);
    Command(0x40);
    Command(206);  // 1,000,000 / (256 − 206) = 20,000 Hz
  }

  void Command(uint8_t value) { bus.Write(kBase + 0xC, value); }

  // The channel over the buffer, then the DSP's block of the same length.
  void PlayBlock() {
    bus.Write(0x0A, 0x05);
    bus.Write(0x0C, 0);
    bus.Write(0x0B, 0x49);
    bus.Write(0x02, static_cast<uint8_t>(kBuffer));
    bus.Write(0x02, static_cast<uint8_t>(kBuffer >> 8));
    bus.Write(0x83, static_cast<uint8_t>(kBuffer >> 16));
    bus.Write(0x03, static_cast<uint8_t>(kBlock - 1));
    bus.Write(0x03, static_cast<uint8_t>((kBlock - 1) >> 8));
    bus.Write(0x0A, 0x01);
    Command(0x14);
    Command(static_cast<uint8_t>(kBlock - 1));
    Command(static_cast<uint8_t>((kBlock - 1) >> 8));
  }

  std::vector<uint8_t> memory;
  pc::Scheduler scheduler;
  pc::PortBus bus;
  pc::Pic pic;
  pc::DmaController dma;
  DiscardingHost host;
  pc::SoundBlasterCard card;
};

void BM_SoundBlasterBlocks(benchmark::State& state) {
  Card card;
  for (auto _ : state) {
    // One second of audio, handed to the host in the card's 10 ms batches.
    card.PlayBlock();
    card.scheduler.AdvanceTo(card.scheduler.Now() + pc::kNanosPerSecond);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundBlasterBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace
