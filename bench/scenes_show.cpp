// The whole show headless on each sound path, as `fluxor --headless` runs it
// (the retrace-paced machine, no capture), and where its time goes: for each
// scene and section, the machine time, the frames (as its timeline counts
// them) and the wall time, taken at the scene starts. One iteration is one
// whole show.
//
// Counters: x_realtime (machine seconds per wall second) and, per scene in
// running order, sNN_<name>_machine_s, sNN_<name>_frames and sNN_<name>_ms,
// averaged over the iterations; s00_start-up is the time before the first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/show_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frame counts of a run's timeline, {"ev":"frames","scene":…,"count":N}.
std::map<std::string, double> FrameCounts(const std::filesystem::path& timeline) {
  std::map<std::string, double> counts;
  std::ifstream in(timeline);
  const std::string scene_key = "\"ev\":\"frames\",\"scene\":\"", count_key = "\",\"count\":";
  for (std::string line; std::getline(in, line);) {
    const size_t scene = line.find(scene_key);
    if (scene == std::string::npos) continue;
    const size_t name = scene + scene_key.size();
    const size_t count = line.find(count_key, name);
    if (count == std::string::npos) continue;
    counts[line.substr(name, count - name)] += std::stod(line.substr(count + count_key.size()));
  }
  return counts;
}

struct SceneCost {
  std::string name;
  double machine_s = 0;
  double frames = 0;
  double wall_ms = 0;
};

void WholeShow(benchmark::State& state, const char* keys) {
  const std::filesystem::path timeline =
      std::filesystem::temp_directory_path() / ("fluxor-bench-" + std::to_string(::getpid()) + ".jsonl");
  std::vector<SceneCost> scenes;
  double machine_s = 0, wall_s = 0;
  for (auto _ : state) {
    std::vector<SceneCost> run{{"start-up"}};
    Clock::time_point wall = Clock::now();
    const Clock::time_point started = wall;
    pc::Nanos machine = 0;
    const auto close_scene = [&](pc::Nanos now) {
      const Clock::time_point wall_now = Clock::now();
      run.back().machine_s += static_cast<double>(now - machine) / 1e9;
      run.back().wall_ms += std::chrono::duration<double, std::milli>(wall_now - wall).count();
      wall = wall_now;
      machine = now;
    };
    const pc::Nanos end = show_run::RunShow(
        keys, std::nullopt,
        [&](pc::Nanos time, std::string_view name) {
          close_scene(time);
          run.push_back({std::string(name)});
        },
        timeline.string());
    close_scene(end);
    const std::map<std::string, double> frames = FrameCounts(timeline);
    for (SceneCost& scene : run) {
      if (const auto found = frames.find(scene.name); found != frames.end()) scene.frames = found->second;
    }
    machine_s += static_cast<double>(end) / 1e9;
    wall_s += std::chrono::duration<double>(Clock::now() - started).count();
    if (scenes.empty()) scenes.resize(run.size());
    for (size_t i = 0; i < run.size() && i < scenes.size(); ++i) {
      scenes[i].name = run[i].name;
      scenes[i].machine_s += run[i].machine_s;
      scenes[i].frames += run[i].frames;
      scenes[i].wall_ms += run[i].wall_ms;
    }
  }
  std::filesystem::remove(timeline);
  state.counters["x_realtime"] = machine_s / wall_s;
  for (size_t i = 0; i < scenes.size(); ++i) {
    const std::string key = (i < 10 ? "s0" : "s") + std::to_string(i) + "_" + scenes[i].name;
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters[key + "_machine_s"] = benchmark::Counter(scenes[i].machine_s, average);
    state.counters[key + "_frames"] = benchmark::Counter(scenes[i].frames, average);
    state.counters[key + "_ms"] = benchmark::Counter(scenes[i].wall_ms, average);
  }
}

}  // namespace

BENCHMARK_CAPTURE(WholeShow, none, show_run::kNoSound)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeShow, sb_20000, show_run::kSoundBlaster20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WholeShow, gus, show_run::kUltraSound)->Unit(benchmark::kMillisecond);
