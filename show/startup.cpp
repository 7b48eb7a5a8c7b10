#include "show/startup.h"

#include "music/cells.h"
#include "music/loader.h"
#include "render/cells.h"
#include "runtime/cells.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/cells.h"
#include "show/setup.h"
#include "sound/cells.h"

uint8_t SavedPicMask = 0;
bool SetupFailed = false;
std::span<const SceneEntry> SceneChain;

namespace {

// The scene chain is set by whoever assembles the program: not a cell.
const LoadedCells kShowCells(SavedPicMask, SetupFailed);

constexpr uint16_t kMasterMaskPort = 0x21;
constexpr uint8_t kKeyboardLineBit = 0x02;
constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kGraphicsMode = 0x13;

// Thrown by Shutdown and caught only by the program entry: everything running
// in between is abandoned.
struct UnwindToEntry {};

// Shutdown's first steps, registered as ShutdownHook while the entry runs.
[[noreturn]] void UnwindShow() {
  if (TimerInstalled) StopTimer();
  throw UnwindToEntry{};
}

// Shutdown's steps after the unwinding.
[[noreturn]] void FinishShutdown() {
  if (!SetupFailed) {
    Pc().SetVideoMode(kTextMode);
    Cli();
    Out(kMasterMaskPort, static_cast<uint8_t>(SavedPicMask & ~kKeyboardLineBit));
    Sti();
  }
  StopMusic();
  Pc().Terminate(SetupFailed ? 1 : 0);
}

void EnterGraphicsMode() {
  Pc().SetVideoMode(kGraphicsMode);
  Cli();
  SavedPicMask = In(kMasterMaskPort);
  Out(kMasterMaskPort, static_cast<uint8_t>(SavedPicMask | kKeyboardLineBit));
  Sti();
}

}  // namespace

void ProgramEntry() {
  // Every cell as the program is loaded, also when a process runs it more than once.
  RestoreRuntimeCells();
  RestoreSoundCells();
  RestoreMusicCells();
  RestoreRenderCells();
  RestoreSceneCells();
  kShowCells.Restore();
  ProgramPrefixSegment = Pc().PspSegment();
  const char entry_frame = 0;
  SavedStackPointer = &entry_frame;
  ShutdownHook = &UnwindShow;
  try {
    BuildTrigTables();
    if (!SoundSetup()) Shutdown();
    EnterGraphicsMode();
    for (SceneEntry scene : SceneChain) scene();
    Shutdown();
  } catch (const UnwindToEntry&) {
    SavedStackPointer = nullptr;
    ShutdownHook = nullptr;
  }
  FinishShutdown();
}
