/*
 * Builds viewable PNG files from the data chunks. Most previews are first made as an indexed
 * Picture by a helper that copies or plots into it, then WritePngPreview enlarges it and turns
 * indexes into RGB; the palette sheet fills its RGB buffer directly. Both routes pass colours
 * through PutRgb, which applies the DAC's rounding, and end in WriteRgbPng, which alone talks to
 * libpng. Failures surface as exceptions, so one bad preview stops the ones after it.
 */
#include "content/png_preview.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "content/art_ball.h"
#include "content/art_title.h"
#include "content/art_tunnel.h"

namespace content {
namespace {

// What a 6-bit DAC makes of an 8-bit component, widened back to 8 bits.
uint8_t DacLevel(uint8_t component) {
  // The top two of the six bits are repeated at the low end, so 0 stays 0 and 255 stays 255
  // instead of falling to 252. A component of 200 gives 50, then 200 | 3 = 203.
  const int six = component >> 2;
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}

// Deleter for unique_ptr, so the file is closed on the throwing paths as well as on success.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// rgb: width * height pixels of red, green, blue.
void WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot write preview " + path);
  // No error callbacks are given, so libpng reports a failure by jumping to the png_jmpbuf set
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // The destroy call accepts null pointers, so this covers a failure of either create call.
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot start the PNG writer for " + path);
  }
  // Control comes back here when a later libpng call fails. The file, png and info are all set up
  // before this point and not reassigned afterwards, so they are still valid for the cleanup; keep
  // objects with destructors out of the stretch the jump crosses.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write preview " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // The cast comes first so that the row offset is computed in size_t and not in int.
    png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

void PutRgb(std::vector<uint8_t>& rgb, size_t pixel, Rgb c) {
  rgb[pixel * 3 + 0] = DacLevel(c.r);
  rgb[pixel * 3 + 1] = DacLevel(c.g);
  rgb[pixel * 3 + 2] = DacLevel(c.b);
}

// Needs at least 768 bytes, stored as red, green, blue for each of the 256 entries.
Palette PaletteFromBytes(const std::vector<uint8_t>& bytes) {
  Palette p{};
  for (int i = 0; i < 256; ++i) p[i] = {bytes[i * 3], bytes[i * 3 + 1], bytes[i * 3 + 2]};
  return p;
}

// Returns a reference into chunks, which must outlive it. The first picture with the name wins.
const Picture& PictureNamed(const DataChunks& chunks, const std::string& name) {
  for (const Picture& p : chunks.pictures) {
    if (p.name == name) return p;
  }
  throw std::logic_error("no picture named " + name);
}

// The intro's magnified window: 80 x 50 pixels of the title from (x0, y0),
// four times enlarged.
Picture TitleZoom(const Picture& title, int x0, int y0) {
  Picture zoom("title-zoom", title.width, title.height);
  zoom.palette = title.palette;
  for (int y = 0; y < zoom.height; ++y) {
    // Integer division repeats each source pixel four times both ways. From (120, 75), an output
    // of 320 x 200 reads columns 120 to 199 and rows 75 to 124.
    for (int x = 0; x < zoom.width; ++x) zoom.At(x, y) = title.At(x0 + x / 4, y0 + y / 4);
  }
  return zoom;
}

// The title with colours 3..255 black, as the intro first shows it.
Picture TitleBlackout(const Picture& title) {
  Picture dark = title;
  dark.name = "title-blackout";
  // Only the palette changes; the pixel indexes stay as they are.
  for (int c = 3; c < 256; ++c) dark.palette[c] = {};
  return dark;
}

// One pass of the credits: the five pictures side by side at their distances
// while they scroll.
Picture CreditPass(const DataChunks& chunks, int pass) {
  struct Slot {
    const char* picture;
    int x;
  };
  static const Slot kPasses[3][5] = {
      {{"credits-code", 400}, {"credits-dots", 720}, {"credits-dots", 1028}, {"credits-name-left", 1340},
       {"credits-name-right", 1624}},
      {{"credits-graphics-left", 400}, {"credits-graphics-right", 684}, {"credits-dots", 968},
       {"credits-name-left", 1280}, {"credits-name-right", 1564}},
      {{"credits-music-left", 348}, {"credits-music-right", 632}, {"credits-dots", 920},
       {"credits-name-left", 1232}, {"credits-name-right", 1516}}};
  const Slot* slots = kPasses[pass];
  const int origin = slots[0].x;
  // The strip starts at the first picture's x and allows 284 columns for the last one: the first
  // pass is 1624 + 284 - 400 = 1508 pixels wide.
  const int width = slots[4].x + 284 - origin;
  Picture strip("credits-pass-" + std::to_string(pass + 1), width, 74);
  for (int s = 0; s < 5; ++s) {
    const Picture& p = PictureNamed(chunks, slots[s].picture);
    // The strip has a single palette and the last picture's stays, so the five must agree on the
    // colours they use.
    strip.palette = p.palette;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) strip.At(slots[s].x - origin + x, y) = p.At(x, y);
    }
  }
  return strip;
}

// The ball of chunk 3 in its 14 x 12 cell, from its colour map and rows.
Picture BallPicture(const std::vector<uint8_t>& tga) {
  Picture ball("ball", kBallCellWidth, kBallRows);
  const size_t map = kTgaHeaderBytes;
  // The colour map stores blue, green, red, hence the reversed offsets.
  for (int c = 0; c < 256; ++c) ball.palette[c] = {tga[map + c * 3 + 2], tga[map + c * 3 + 1], tga[map + c * 3]};
  size_t at = map + 768;
  // Each row is a count byte followed by that many pixels, and a count of 0 ends the ball. A row
  // of 10 is centred in the 14 columns by starting at column 2.
  for (int y = 0; tga[at] != 0; ++y) {
    const int n = tga[at++];
    for (int i = 0; i < n; ++i) ball.At((kBallCellWidth - n) / 2 + i, y) = tga[at++];
  }
  return ball;
}

void WritePaletteSheet(const std::string& path, const DataChunks& chunks) {
  const int kinds[] = {1, 2, 4, 13};
  constexpr int kStrip = 24;
  constexpr int kCell = 3;
  const int width = 256 * kCell;
  const int height = 4 * kStrip;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0);
  for (int s = 0; s < 4; ++s) {
    const Palette p = PaletteFromBytes(chunks.bytes[kinds[s]]);
    // Each palette fills 20 of its 24 rows; the other 4 stay black and separate the bands.
    for (int y = s * kStrip; y < (s + 1) * kStrip - 4; ++y) {
      for (int x = 0; x < width; ++x) PutRgb(rgb, static_cast<size_t>(y) * width + x, p[x / kCell]);
    }
  }
  WriteRgbPng(path, width, height, rgb);
}

// The tunnel path on the screen: the stored centre line in grey, and the
// centres the tunnel shows (each record seen against the one seven before it)
// in the tunnel's colours.
Picture TunnelPathPicture(const DataChunks& chunks) {
  Picture plot("tunnel-path", 320, 200);
  plot.palette = PaletteFromBytes(chunks.bytes[13]);
  // Borrows the last palette entry for the centre line.
  plot.palette[255] = {120, 120, 120};
  const std::vector<uint8_t>& bytes = chunks.bytes[14];
  // Reads a signed little-endian word from a 6-byte record: field 1 of record 2 is at byte 14, and
  // FFFFh reads as -1.
  auto value = [&](int record, int field) {
    const size_t at = static_cast<size_t>(record) * 6 + field * 2;
    return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
  };
  for (int e = 0; e < kTunnelPathRecords; ++e) plot.Plot(value(e, 0), value(e, 1), 255);
  for (int e = 7; e < kTunnelPathRecords; ++e) {
    // The same as the tunnel centre plus the movement over seven records: going from 150 to 170
    // puts the point 20 to the right of the centre.
    const int x = value(e, 0) - (value(e - 7, 0) - kTunnelCentreX);
    const int y = value(e, 1) - (value(e - 7, 1) - kTunnelCentreY);
    // Runs from 1 up to at most 100 along the path, so it cannot collide with the grey at 255.
    plot.Plot(x, y, static_cast<uint8_t>(1 + e * 100 / kTunnelPathRecords));
  }
  return plot;
}

}  // namespace

void WritePngPreview(const std::string& path, const Picture& picture, int scale) {
  // Keeps the divisions by scale below from dividing by zero.
  if (scale < 1) scale = 1;
  const int width = picture.width * scale;
  const int height = picture.height * scale;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      PutRgb(rgb, static_cast<size_t>(y) * width + x, picture.palette[picture.At(x / scale, y / scale)]);
    }
  }
  WriteRgbPng(path, width, height, rgb);
}

void WritePreviews(const std::string& dir, const DataChunks& chunks) {
  for (const Picture& p : chunks.pictures) WritePngPreview(dir + "/" + p.name + ".png", p);
  const Picture& title = PictureNamed(chunks, "title");
  WritePngPreview(dir + "/title-zoom.png", TitleZoom(title, 120, 75));
  WritePngPreview(dir + "/title-blackout.png", TitleBlackout(title));
  for (int pass = 0; pass < 3; ++pass) {
    const Picture strip = CreditPass(chunks, pass);
    WritePngPreview(dir + "/" + strip.name + ".png", strip);
  }
  WritePngPreview(dir + "/ball.png", BallPicture(chunks.bytes[3]), 12);
  WritePaletteSheet(dir + "/palettes.png", chunks);
  WritePngPreview(dir + "/tunnel-path.png", TunnelPathPicture(chunks), 2);
}

void WriteIcon(const std::string& path, const DataChunks& chunks, int size) {
  // The square of the title around its first letter.
  constexpr int kLeft = 2, kTop = 30, kSide = 104;
  // Samples the nearest title pixel: with size 256, x = 255 gives 2 + 103 = column 105, the last
  // one of the square.
  const Picture& title = PictureNamed(chunks, "title");
  Picture icon("icon", size, size);
  icon.palette = title.palette;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) icon.At(x, y) = title.At(kLeft + x * kSide / size, kTop + y * kSide / size);
  WritePngPreview(path, icon);
}

}  // namespace content
