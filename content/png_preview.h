// PNG previews of the art, for looking at what the builder made.
#pragma once

#include <string>

#include "content/art_canvas.h"
#include "content/datafile.h"

namespace content {

// Writes the picture as an RGB PNG in the colours the VGA shows (the palette's
// 8-bit components cut to the DAC's 6 bits), each pixel enlarged to a
// scale x scale block. Throws std::runtime_error when the file cannot be
// written.
void WritePngPreview(const std::string& path, const Picture& picture, int scale = 1);

// Writes into the existing directory dir: every picture (NAME.png), the title
// as the intro shows it magnified four times and during the blackout, the
// three passes of the credits as they scroll, the ball, the palettes and the
// tunnel path.
void WritePreviews(const std::string& dir, const DataChunks& chunks);

// Writes the program's icon, size x size pixels: the F of the title picture
// with the stars around it, enlarged without smoothing.
void WriteIcon(const std::string& path, const DataChunks& chunks, int size = 256);

}  // namespace content
