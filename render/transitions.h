// The two full-screen transitions around the show's first picture: a frame
// painted from its four edges toward the centre in 161 steps, one per
// vertical retrace, with the ESC test between steps.
#pragma once

#include <cstdint>

// Paints `destination` (a 320 × 200 frame;
// in the show, video memory) with
// colour 0 from the edges inwards.
void WipeToBlack(uint8_t* destination);

// Copies `source` onto `destination` from the edges inwards.
void WipeIn(const uint8_t* source, uint8_t* destination);
