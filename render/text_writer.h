// The falling letters of the opening texts: each letter is one tile of the
// GlyphBank that drops from above the top edge along a sine curve to the
// middle of the screen and rises back out of sight.
#pragma once

#include <cstdint>

// A letter under way: its angle in angle units (0..5759), or kLetterFinished
// once it has risen out of sight. Set up with the start angle in degrees × 16.
using LetterSlot = uint16_t;
inline constexpr LetterSlot kLetterFinished = 0xFFFF;

// Draws tile `tile` (0..15) into BackBuffer with its left edge at `column`
// (0..309) and its top row at (SineTable[angle / 16] × 95) >> 10, rows above
// the screen cut off; then moves the letter on by `ticks` and returns the
// slot's next value: the advanced angle, wrapped at 5760, or kLetterFinished
// when the advanced angle lies in 3200..4480 (200 to 280 degrees).
LetterSlot DrawLetter(LetterSlot angle, int32_t column, int tile, uint16_t ticks);
