// The software mixer's speed on the show's module at the four mixing rates,
// beside two established module players rendering the same module in the
// same run (mono, the same rate, one thread): libopenmpt with its default
// interpolation and libxmp with nearest-sample interpolation, its fastest.
// Each reports x_realtime: seconds of music rendered per second of CPU time.
// The UltraSound path is measured whole: the player driving the stand-in
// card, which renders 14 voices at 44,100 Hz, in virtual time.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>
#include <xmp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "content/composition.h"
#include "music/engine.h"
#include "music/gus_player.h"
#include "music/loader.h"
#include "music/mixer.h"
#include "pc/machine.h"
#include "pc/silent_host.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "sound/ultrasound.h"

namespace {

const int kRates[] = {8000, 10000, 16129, 20000};

const std::vector<uint8_t>& ShowModule() {
  static const std::vector<uint8_t> module = content::BuildShowModule();
  return module;
}

// A stand-in PC with the show's module in the current directory, attached
// as the program's machine.
class LoadedMachine {
 public:
  LoadedMachine() {
    directory_ = std::filesystem::temp_directory_path() / ("fluxor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    std::ofstream(directory_ / "MUSIC.S3M", std::ios::binary)
        .write(reinterpret_cast<const char*>(ShowModule().data()), static_cast<std::streamsize>(ShowModule().size()));
    config_.current_directory = directory_;
    machine_ = std::make_unique<pc::Machine>(config_, host_);
    AttachMachine(machine_.get());
  }
  ~LoadedMachine() {
    AttachMachine(nullptr);
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  pc::Machine& machine() { return *machine_; }
  uint16_t OpenModule() { return *machine_->OpenFile("MUSIC.S3M"); }

 private:
  std::filesystem::path directory_;
  pc::MachineConfig config_;
  pc::SilentHost host_;
  std::unique_ptr<pc::Machine> machine_;
};

void MixNextRowBenchmark(benchmark::State& state) {
  LoadedMachine loaded;
  SoundDevice = kSoundBlaster;
  MixRate = static_cast<uint32_t>(state.range(0));
  ModuleOffset = 0;
  LoadModule(loaded.OpenModule());
  uint64_t samples = 0;
  for (auto _ : state) {
    MixNextRow();
    samples += SamplesPerRow;
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / MixRate, benchmark::Counter::kIsRate);
}

// One iteration renders the samples of one row at speed 6, tempo 125.
int RowSamples(int rate) { return 6 * (60 * rate / (24 * 125)); }

void LibOpenMptBenchmark(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  openmpt_module* module = openmpt_module_create_from_memory2(ShowModule().data(), ShowModule().size(), nullptr,
                                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (module == nullptr) {
    state.SkipWithError("libopenmpt refused the module");
    return;
  }
  openmpt_module_set_repeat_count(module, -1);
  std::vector<int16_t> buffer(RowSamples(rate));
  uint64_t samples = 0;
  for (auto _ : state) {
    samples += openmpt_module_read_mono(module, rate, buffer.size(), buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  openmpt_module_destroy(module);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}

void LibXmpBenchmark(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, ShowModule().data(), static_cast<long>(ShowModule().size())) != 0 ||
      xmp_start_player(context, rate, XMP_FORMAT_MONO) != 0) {
    state.SkipWithError("libxmp refused the module");
    xmp_free_context(context);
    return;
  }
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  std::vector<int16_t> buffer(RowSamples(rate));
  uint64_t samples = 0;
  for (auto _ : state) {
    xmp_play_buffer(context, buffer.data(), static_cast<int>(buffer.size() * sizeof(int16_t)), 0);
    samples += buffer.size();
    benchmark::DoNotOptimize(buffer.data());
  }
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(samples) / rate, benchmark::Counter::kIsRate);
}

// The UltraSound path: one iteration plays one second of machine time, the
// card rendering every voice the player starts.
void UltraSoundPlaybackBenchmark(benchmark::State& state) {
  LoadedMachine loaded;
  SoundDevice = kUltraSound;
  ModuleOffset = 0;
  ProgramPrefixSegment = loaded.machine().PspSegment();
  if (!ReadUltrasndVariable() || !InitUltraSound()) {
    state.SkipWithError("the stand-in UltraSound does not answer");
    return;
  }
  LoadModule(loaded.OpenModule());
  StartUltraSound();
  pc::Nanos until = loaded.machine().Now();
  for (auto _ : state) {
    until += pc::kNanosPerSecond;
    while (loaded.machine().Now() < until) Halt();
  }
  StopUltraSound();
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["voices"] = ActiveVoices;
  state.counters["rate_hz"] = MixRate;
}

void Rates(benchmark::internal::Benchmark* benchmark) {
  for (int rate : kRates) benchmark->Arg(rate);
}

}  // namespace

BENCHMARK(MixNextRowBenchmark)->Apply(Rates)->Name("MixNextRow");
BENCHMARK(LibXmpBenchmark)->Apply(Rates)->Name("libxmp_nearest");
BENCHMARK(LibOpenMptBenchmark)->Apply(Rates)->Name("libopenmpt_default");
BENCHMARK(UltraSoundPlaybackBenchmark)->Name("UltraSoundPlayback")->Unit(benchmark::kMillisecond);
