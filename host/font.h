// The text-mode font: 8×16 character cells in the style of a VGA card's
// code page 437 font, drawn for this program.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// One glyph: a byte per pixel row, top to bottom; bit 7 is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// The glyph of a character code. Every printable ASCII character (20h-7Eh)
// has its code page 437 shape; 00h and FFh are blank as in code page 437; any
// other code shows as a hollow box, so that a character without a drawn
// glyph is visible on the screen rather than silently blank.
const Glyph& GlyphOf(uint8_t code);
