/*
 * Gathers the music layer's global state, spread over the engine, the card player, the loader and
 * others, into one table that can be restored in a single call.
 */
#include "music/cells.h"

#include "music/engine.h"
#include "music/gus_player.h"
#include "music/loader.h"
#include "music/mixer.h"
#include "music/voices.h"
#include "runtime/cells.h"

namespace {
const LoadedCells kMusicCells(Channels, OrderCounter, PatternActive, Speed, Tempo, CurrentPattern,
                              PatternReadPosition, RowsLeft, RowsProcessed, PatternsStarted, LatestComeRound,
                              TickCountdown, RowTick, ModuleOffset, OrdNum, InsNum, PatNum, InitialSpeed,
                              InitialTempo, MasterVolume, ChannelCount, OrderListSegment, InstrumentSegment,
                              PatternTableSegment, PatternsLoaded, ActiveVoices, NextCardAddress, OutputTable,
                              OutputCentre, SamplesPerTick, SamplesPerRow, LongestRow, MixBufferSegment, MusicVoices);
}  // namespace

void RestoreMusicCells() {
  kMusicCells.Restore();
  // The pattern lengths are not in the table. DecodeRow indexes them by CurrentPattern, so they
  // must be filled again before a row is read.
  PatternBytes.clear();
}
