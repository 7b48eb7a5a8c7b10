// The software mixer of the Sound Blaster path: one pattern row at a time,
// every channel is rendered into 16-bit accumulators in a MixBuffer of PC
// memory and the row is then converted in place to 8-bit unsigned mono bytes
// through OutputTable. Two buffers alternate: the DSP plays one by DMA while
// the next row is mixed into the other.
#pragma once

#include <cstdint>

inline constexpr int kOutputTableSize = 3055;

// Accumulator value → output byte; accumulator 0 maps to entry OutputCentre.
extern uint8_t OutputTable[kOutputTableSize];
extern uint16_t OutputCentre;

// Row timing at MixRate: ⌊60 × MixRate / (24 × tempo)⌋ samples per tick,
// speed × that per row.
extern uint16_t SamplesPerTick;
extern uint16_t SamplesPerRow;
// The longest row the module can produce, which sizes the buffers.
extern uint32_t LongestRow;
// Segments of MixBuffer A and B.
extern uint16_t MixBufferSegment[2];

// After loading: scans the patterns for the largest speed and the smallest
// tempo, allocates the two buffers for the longest row (rejecting a module
// whose rows exceed 32,767 samples), sets the row timing and builds
// OutputTable; the buffers are handed to the Sound Blaster's playback.
void PrepareMixer();

// OutputTable for a master volume (low 7 bits, at least 17): a linear ramp
// of width ⌊32768 / m⌋ around the centre, clipped to 0 and 255.
void BuildOutputTable(uint8_t master_volume);

// Samples per tick and per row from the engine's speed and tempo.
void UpdateRowTiming();

// Reads the next row and renders it into buffer CurrentMixBuffer; sets the
// playback's samples_per_row.
void MixNextRow();
