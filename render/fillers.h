// Flat and colour-ramp triangle fillers drawing into BackBuffer.
#pragma once

#include <cstdint>

// A vertex in screen coordinates: column and row, possibly far off screen.
struct ScreenPoint {
  int32_t x;
  int32_t y;
};

// Colour of the next fill. For FillTriangle the palette index in both bytes
// (index 5 is 0x0505); for FillRampTriangle the base index of a 16-entry ramp.
extern uint16_t FillColour;

// Off: spans cover their two edge columns and are clipped at column 318.
// On: spans reach two pixels further right and are clipped at column 316.
// Column 319 is never written either way.
extern bool WideSpanMode;

// Fills the triangle a, b, c with FillColour, clipped to rows 0..199 and to
// columns 0 up to the clip limit. The bottom row of a triangle is not filled.
void FillTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c);

// Fills the triangle a, b, c with spans that run through the 16-entry ramp at
// FillColour from left to right, clipped to rows 0..199 only: callers keep
// these triangles inside columns 0..319.
void FillRampTriangle(ScreenPoint a, ScreenPoint b, ScreenPoint c);
