// Running the whole show headless inside a benchmark program, as fluxor
// --headless does: the data file the build made, keys typed into the setup
// screen, optionally ESC at a given moment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/headless.h"
#include "pc/machine.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "show/chain.h"
#include "show/startup.h"

namespace show_run {

// The setup screen's answers for each sound path.
inline constexpr char kNoSound[] = "2";
inline constexpr char kSoundBlaster20000[] = "03";
inline constexpr char kUltraSound[] = "1";

// Called at each scene's or section's start with the machine time.
using SceneStart = std::function<void(pc::Nanos time, std::string_view name)>;

// Runs the show with `keys` answering the setup, up to ESC at `stop` or to
// its end, and returns the machine time it ended at. The program's state is
// left as the run left it. With a `timeline` path, the run's timeline is
// written there.
inline pc::Nanos RunShow(const char* keys, std::optional<pc::Nanos> stop, const SceneStart& scene_start,
                         const std::string& timeline = {}) {
  HeadlessOptions options;
  options.keys = keys;
  options.esc_at = stop;
  options.keep_audio = false;
  HeadlessHost host(options);
  const std::filesystem::path data_file = FLUXOR_DATA_FILE;
  pc::MachineConfig config;
  config.current_directory = data_file.parent_path();
  config.file_overrides[DataFileName] = data_file;
  pc::Machine machine(config, host);
  if (scene_start) machine.timeline().WatchScenes(scene_start);
  if (!timeline.empty()) machine.timeline().Open(timeline);
  AttachMachine(&machine);
  SceneChain = ShowScenes();
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded&) {
  }
  const pc::Nanos end = machine.Now();
  machine.timeline().Close();
  AttachMachine(nullptr);
  return end;
}

}  // namespace show_run
