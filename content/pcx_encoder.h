// PCX pictures for the data file: version 5, 8 bits per pixel, one plane,
// run-length encoded, each row encoded on its own, then the 0Ch marker and the
// 256-colour palette with 8-bit components.
//
// A chunk of the data file has a fixed size, so the encoder fills it exactly:
// it encodes as compactly as it can and then spends more code bytes (a C1h pair
// for a single pixel, shorter runs) until the file has the size asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/art_canvas.h"

namespace content {

inline constexpr size_t kPcxHeaderBytes = 128;
inline constexpr uint8_t kPcxPaletteMarker = 0x0C;
inline constexpr size_t kPcxPaletteBytes = 768;
// Header, marker and palette around the run-length body.
inline constexpr size_t kPcxFrameBytes = kPcxHeaderBytes + 1 + kPcxPaletteBytes;

// Smallest PCX file that holds the picture.
size_t MinimumPcxSize(const Picture& picture);

// The PCX file of the picture, exactly file_bytes long. Throws
// std::runtime_error naming the picture and its minimum size when the picture
// does not fit, or when no encoding has exactly that length.
std::vector<uint8_t> EncodePcx(const Picture& picture, size_t file_bytes);

}  // namespace content
