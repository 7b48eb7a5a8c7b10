#include "host/png_file.h"

#include <png.h>

#include <array>
#include <stdexcept>
#include <string>

#include "host/screen_image.h"

namespace {

void AppendColour(std::vector<uint8_t>& palette, Rgb c) { palette.insert(palette.end(), {c.r, c.g, c.b}); }

void Write(const std::filesystem::path& path, png_image& png, const void* pixels, const void* colormap) {
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, colormap)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
  }
}

}  // namespace

void WritePngFile(const std::filesystem::path& path, const RgbImage& image) {
  png_image png{};
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  Write(path, png, image.rgb.data(), nullptr);
}

void WritePngFile(const std::filesystem::path& path, const IndexedImage& image) {
  png_image png{};
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = static_cast<png_uint_32>(image.palette.size() / 3);
  Write(path, png, image.indices.data(), image.palette.data());
}

IndexedImage ScanOutImage(const pc::ScanOut& scan_out) {
  IndexedImage image;
  std::vector<uint32_t> indices;
  if (scan_out.graphics) {
    for (int i = 0; i < 256; ++i) AppendColour(image.palette, DacColour(scan_out.dac, i));
    image.width = kFrameWidth;
    image.height = kFrameHeight;
    image.indices.assign(scan_out.pixels, scan_out.pixels + kFrameWidth * kFrameHeight);
    return image;
  }
  // The screen is drawn with each colour's number as its packed value.
  std::array<uint32_t, 16> numbers;
  for (uint32_t i = 0; i < 16; ++i) {
    numbers[i] = i;
    AppendColour(image.palette, TextColour(static_cast<int>(i)));
  }
  image.width = kTextWidth;
  image.height = kTextHeight;
  indices.resize(kTextWidth * kTextHeight);
  DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, TextBlinkAt(scan_out.time), numbers,
                 indices.data(), kTextWidth);
  image.indices.assign(indices.begin(), indices.end());
  return image;
}
