// Writing pictures as PNG files (libpng), the same bytes for the same picture
// on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "pc/host.h"

// An RGB picture, 8 bits per component, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width × height × 3
};

// A picture of at most 256 colours: indices into a palette of red, green, blue.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 1..256 colours × red, green, blue
  std::vector<uint8_t> indices;  // width × height, rows top to bottom
};

// Both throw std::runtime_error naming the file when it cannot be written.
void WritePngFile(const std::filesystem::path& path, const RgbImage& image);
void WritePngFile(const std::filesystem::path& path, const IndexedImage& image);

// What the monitor shows for a scan-out, at the show's own size: the frame at
// 320×200 in the DAC's colours, the text screen at 640×400 in the sixteen
// text colours.
IndexedImage ScanOutImage(const pc::ScanOut& scan_out);
