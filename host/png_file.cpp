#include "host/png_file.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace {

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
