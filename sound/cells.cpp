/*
 * Gathers the sound layer's variables into one list, so that a repeated program run can start from
 * their load-time values.
 */
#include "sound/cells.h"

#include "runtime/cells.h"
#include "sound/device.h"
#include "sound/irq.h"
#include "sound/sound_blaster.h"
#include "sound/ultrasound.h"

namespace {
const LoadedCells kSoundCells = [] {
  LoadedCells cells(SoundDevice, MixRate, SavedVector, SoundBlasterMixer, CurrentMixBuffer, SoundBlasterPresent,
                    SoundBlasterBase, SoundBlasterIrq, TimeConstant, UltraSoundBase, UltraSoundPlaybackDma,
                    UltraSoundRecordDma, UltraSoundIrq, UltraSoundMidiIrq, UltraSoundPresent,
                    UltraSoundHandlerInstalled);
  // These two add variables that are private to the device files and cannot be named here.
  KeepSoundBlasterCells(cells);
  KeepUltraSoundCells(cells);
  return cells;
}();
}  // namespace

void RestoreSoundCells() { kSoundCells.Restore(); }
