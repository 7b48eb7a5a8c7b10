/*
 * Builds a machine's configuration from the options and runs the program on it; an AttachedMachine
 * must exist before RunProgram, because ProgramEntry takes no machine.
 */
#include "app/program.h"

#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "show/startup.h"
#include "show/chain.h"

pc::MachineConfig MachineConfigOf(const Options& options, bool real_time, const MachinePlace& place) {
  pc::MachineConfig config;
  config.real_time = real_time;
  config.pacing = options.pacing;
  config.fps = options.fps;
  config.conventional_kb = options.conventional_kb;
  config.host_environment = place.environment;
  config.current_directory = place.current_directory;
  config.file_overrides[DataFileName] = place.data_file;
  config.sound_blaster = options.sound_blaster;
  config.ultrasound = options.ultrasound;
  return config;
}

AttachedMachine::AttachedMachine(pc::Machine& machine) { AttachMachine(&machine); }

AttachedMachine::~AttachedMachine() { AttachMachine(nullptr); }

int RunProgram(pc::Machine& machine) {
  SceneChain = ShowScenes();
  int code = 0;
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded& ended) {
    // An exit by exception still reaches the flush below; other exceptions pass through and skip
    // it.
    code = ended.code;
  }
  machine.FlushAudio();
  return code;
}

std::string StartAtText(const StartAt& start_at) {
  if (!start_at.scene.empty()) return start_at.scene;
  // The added second keeps leading zeros: 50000000 ns becomes 1050000000, then 050000000 without
  // its first digit.
  std::string fraction = std::to_string(start_at.time % pc::kNanosPerSecond + pc::kNanosPerSecond).substr(1);
  // Leaves 05 of 050000000; when all are zeros, npos + 1 wraps to 0 and everything is erased.
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return std::to_string(start_at.time / pc::kNanosPerSecond) + (fraction.empty() ? "" : "." + fraction) + " s";
}
