#include "runtime/cells.h"

#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timer.h"
#include "runtime/trig.h"

namespace {
// The machine the program is attached to is wiring, not a cell: it stays.
const LoadedCells kRuntimeCells(BackBuffer, DacPalette, LoadBuffer, PictureBuffer, ChunkSize, ProgramPrefixSegment,
                                PresentedFrames, SavedStackPointer, ShutdownHook, SavedTimerVector, TickAccumulators,
                                TickCounter, TimerInstalled, TrigTables);
}  // namespace

void RestoreRuntimeCells() { kRuntimeCells.Restore(); }
