// Safe-point dispatch and halts of the stand-in PC, per million calls.
#include <benchmark/benchmark.h>

#include "pc/machine.h"
#include "pc/silent_host.h"

namespace {

// The machines run on a host that looks at nothing: the cost measured is the
// machine's own.
constexpr int kCalls = 1'000'000;

// A port read with nothing due: the path every polling loop takes.
void BM_PortReadSafePoint(benchmark::State& state) {
  pc::SilentHost host;
  pc::Machine machine(pc::MachineConfig{}, host);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(machine.In(0x3DA));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PortReadSafePoint)->Unit(benchmark::kMillisecond);

// Port writes to the DAC with the timer interrupt running at about 1 kHz
// through the BIOS handler: dispatch with events and deliveries mixed in.
void BM_PortWriteWithTimerInterrupts(benchmark::State& state) {
  pc::SilentHost host;
  pc::Machine machine(pc::MachineConfig{}, host);
  machine.Out(0x43, 0x36);
  machine.Out(0x40, 0xA9);
  machine.Out(0x40, 0x04);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) machine.Out(0x3C9, static_cast<uint8_t>(i));
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PortWriteWithTimerInterrupts)->Unit(benchmark::kMillisecond);

// Halts: each goes to the next event (timer ticks, retrace edges) and runs it.
void BM_Halt(benchmark::State& state) {
  pc::SilentHost host;
  pc::Machine machine(pc::MachineConfig{}, host);
  machine.Out(0x43, 0x36);
  machine.Out(0x40, 0xA9);
  machine.Out(0x40, 0x04);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) machine.Halt();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Halt)->Unit(benchmark::kMillisecond);

}  // namespace
