// Writing RGB pictures as PNG files (libpng), the same bytes for the same
// picture on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// An RGB picture, 8 bits per component, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width × height × 3
};

// Throws std::runtime_error naming the file when it cannot be written.
void WritePngFile(const std::filesystem::path& path, const RgbImage& image);
