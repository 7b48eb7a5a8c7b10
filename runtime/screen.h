// Frame presentation and the palette operations shared by the scenes.
#pragma once

#include <cstdint>

// Frames presented since start-up (for the timeline's frame counts).
extern uint32_t PresentedFrames;

// Copies BackBuffer's 64,000 displayed bytes to video memory. The copy ends
// at the machine's frame charge (the next retrace on a retrace-paced machine).
void PresentFrame();

// Fills BackBuffer with colour 0.
void ClearFrame();

// Sets `count` DAC colours from colour `first` on, from 6-bit red, green,
// blue triples (the write index advances by itself after each blue byte).
void WriteDacColours(int first, int count, const uint8_t* rgb);

// Colours 3..255 of the DAC become black; 0, 1 and 2 keep their values.
// DacPalette is not changed.
void BlackoutUpperColours();

// One step of the sine fade-in of colours 3..255 toward DacPalette, at fade
// angle `angle` in angle units (0..1440): every component becomes
// (DacPalette value × SineTable[angle / 16]) >> 10.
void FadeUpperColours(int32_t angle);
