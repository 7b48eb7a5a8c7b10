#include "app/program.h"

#include "runtime/platform.h"
#include "show/startup.h"
#include "show/chain.h"

AttachedMachine::AttachedMachine(pc::Machine& machine) { AttachMachine(&machine); }

AttachedMachine::~AttachedMachine() { AttachMachine(nullptr); }

int RunProgram(pc::Machine& machine) {
  SceneChain = ShowScenes();
  int code = 0;
  try {
    ProgramEntry();
  } catch (const pc::ProcessEnded& ended) {
    code = ended.code;
  }
  machine.FlushAudio();
  return code;
}

std::string StartAtText(const StartAt& start_at) {
  if (!start_at.scene.empty()) return start_at.scene;
  std::string fraction = std::to_string(start_at.time % pc::kNanosPerSecond + pc::kNanosPerSecond).substr(1);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return std::to_string(start_at.time / pc::kNanosPerSecond) + (fraction.empty() ? "" : "." + fraction) + " s";
}
