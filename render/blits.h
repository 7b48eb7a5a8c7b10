// Resampling copies of the 320 × 200 picture in PictureBuffer into
// BackBuffer, nearest neighbour with 22.10 fixed-point steps.
#pragma once

#include <cstdint>

// Fills the whole of BackBuffer with the picture magnified so that its
// 320 × 200 pixels would span width × height (at least 320 × 200); the
// top-left pixel shows source pixel (source_x, source_y), 0..319 and 0..199.
// A destination row whose source row is that of the row above is a copy of
// the row above. Source columns past 319 read column 319 of the same row;
// rows whose source row would be 200 or more keep what they held.
void ZoomBlit(int32_t width, int32_t height, int32_t source_x, int32_t source_y);

// Draws the whole picture reduced to about width × height pixels with its
// top-left corner at (x0, y0), both 0 or more, clipped at the right and
// bottom edges; the rest of BackBuffer is left alone.
void ScaleBlit(int32_t width, int32_t height, int32_t x0, int32_t y0);
