// Presenting and clearing the frame, beside copying and filling its 64,000
// bytes. PresentFrame is measured on a machine that charges nothing for a
// frame (the copy and its bookkeeping) and on the show's retrace-paced
// machine, where each present also runs the machine up to the next retrace.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "bench/floors.h"
#include "pc/machine.h"
#include "runtime/buffers.h"
#include "runtime/platform.h"
#include "runtime/screen.h"

namespace {

// A monitor and speakers that take everything and show nothing.
class NullHost : public pc::Host {
 public:
  void Present(const pc::ScanOut& scan_out) override { benchmark::DoNotOptimize(scan_out.pixels); }
  void Audio(const pc::AudioBlock&) override {}
  void Pace(pc::Nanos) override {}
  std::optional<pc::KeyEvent> PollKey(pc::Nanos) override { return std::nullopt; }
};

// A machine in mode 13h attached as the program's, for the benchmark's length.
class GraphicsMachine {
 public:
  explicit GraphicsMachine(pc::FramePacing pacing) {
    pc::MachineConfig config;
    config.pacing = pacing;
    machine_ = std::make_unique<pc::Machine>(config, host_);
    AttachMachine(machine_.get());
    machine_->SetVideoMode(0x13);
  }
  ~GraphicsMachine() { AttachMachine(nullptr); }

 private:
  NullHost host_;
  std::unique_ptr<pc::Machine> machine_;
};

void PresentFrameCase(benchmark::State& state, pc::FramePacing pacing) {
  GraphicsMachine machine(pacing);
  for (auto _ : state) {
    PresentFrame();
    benchmark::ClobberMemory();
  }
  if (pacing == pc::FramePacing::kUnlimited) floors::CompareWith(state, "memcpy", kFrameBytes);
}

void BM_ClearFrame(benchmark::State& state) {
  for (auto _ : state) {
    ClearFrame();
    benchmark::ClobberMemory();
  }
  floors::CompareWith(state, "memset", kFrameBytes);
}

}  // namespace

BENCHMARK(floors::MemsetBytes)->Name("floor_memset")->Arg(floors::kFrameBytes);
BENCHMARK(floors::MemcpyBytes)->Name("floor_memcpy")->Arg(floors::kFrameBytes);
BENCHMARK_CAPTURE(PresentFrameCase, unpaced, pc::FramePacing::kUnlimited)->Name("PresentFrame");
BENCHMARK_CAPTURE(PresentFrameCase, retrace, pc::FramePacing::kRetrace)->Name("PresentFrame/retrace_paced");
BENCHMARK(BM_ClearFrame)->Name("ClearFrame");
