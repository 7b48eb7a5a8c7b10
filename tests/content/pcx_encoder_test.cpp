#include "content/pcx_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace content {
namespace {

// The show's decoding rules: from byte 128 up to the marker in front of the
// palette; 00h..C0h are pixels, C1h..FFh repeat the next byte (code - C0h)
// times. Also checks that no run crosses the end of a row, as PCX readers
// other than the show's expect.
struct Decoded {
  std::vector<uint8_t> pixels;
  bool rows_kept = true;
  bool stopped_at_marker = true;
};

Decoded Decode(const std::vector<uint8_t>& file, int width) {
  Decoded out;
  const size_t marker = file.size() - kPcxPaletteBytes - 1;
  size_t at = kPcxHeaderBytes;
  while (at < marker) {
    const uint8_t code = file[at];
    if (code <= 0xC0) {
      out.pixels.push_back(code);
      at += 1;
      continue;
    }
    const int count = code - 0xC0;
    const size_t row_left = width - out.pixels.size() % width;
    if (static_cast<size_t>(count) > row_left) out.rows_kept = false;
    out.pixels.insert(out.pixels.end(), count, file[at + 1]);
    at += 2;
  }
  out.stopped_at_marker = at == marker;
  return out;
}

int Word(const std::vector<uint8_t>& file, size_t at) { return file[at] | (file[at + 1] << 8); }

// Runs shorter and longer than 63, single pixels, and values that need a
// count byte (C0h and up).
Picture Sample() {
  Picture p("sample", 80, 4);
  for (int x = 0; x < 80; ++x) {
    p.At(x, 0) = x < 70 ? 0 : 7;               // a run longer than 63
    p.At(x, 1) = static_cast<uint8_t>(x % 5 == 0 ? 0xC0 : x % 3);
    p.At(x, 2) = static_cast<uint8_t>(x < 40 ? 0xFF : 0xC1);
    p.At(x, 3) = static_cast<uint8_t>(x * 3);  // no two alike
  }
  for (int c = 0; c < 256; ++c) p.palette[c] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 17};
  return p;
}

TEST(PcxEncoder, FillsEverySizeFromTheMinimumToTheMost) {
  const Picture p = Sample();
  const size_t minimum = MinimumPcxSize(p);
  const size_t most = kPcxFrameBytes + 2 * p.pixels.size();
  for (size_t size = minimum; size <= most; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::vector<uint8_t> file = EncodePcx(p, size);
    ASSERT_EQ(file.size(), size);
    const Decoded d = Decode(file, p.width);
    EXPECT_EQ(d.pixels, p.pixels);
    EXPECT_TRUE(d.rows_kept);
    EXPECT_TRUE(d.stopped_at_marker);
    EXPECT_EQ(file[size - kPcxPaletteBytes - 1], kPcxPaletteMarker);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - kPcxPaletteBytes, file.end()), PaletteBytes(p.palette));
  }
}

TEST(PcxEncoder, WritesAVersion5Header) {
  const Picture p = Sample();
  const std::vector<uint8_t> file = EncodePcx(p, MinimumPcxSize(p) + 100);
  EXPECT_EQ(file[0], 0x0A);  // ZSoft
  EXPECT_EQ(file[1], 5);     // version
  EXPECT_EQ(file[2], 1);     // run-length encoded
  EXPECT_EQ(file[3], 8);     // bits per pixel
  EXPECT_EQ(Word(file, 4), 0);
  EXPECT_EQ(Word(file, 6), 0);
  EXPECT_EQ(Word(file, 8), 79);  // last column
  EXPECT_EQ(Word(file, 10), 3);  // last row
  EXPECT_EQ(file[65], 1);        // planes
  EXPECT_EQ(Word(file, 66), 80);  // bytes per line
  EXPECT_EQ(Word(file, 68), 1);   // colour palette
}

TEST(PcxEncoder, MinimumSizesOfSingleRows) {
  struct Case {
    uint8_t value;
    int length;
    size_t body;
  };
  const Case cases[] = {
      {5, 1, 1},       // a bare pixel
      {0xC0, 1, 2},    // C0h needs a count in front
      {0xFF, 1, 2},    //
      {5, 2, 2},       // one run
      {5, 63, 2},      //
      {5, 64, 3},      // a full run and a bare pixel
      {0xC5, 64, 4},   // a full run and a run of one
      {5, 320, 12},    // a screen row of one colour: five runs of 63 and one of 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + " length " + std::to_string(c.length));
    Picture p("row", c.length + c.length % 2, 1);
    for (int x = 0; x < c.length; ++x) p.At(x, 0) = c.value;
    size_t body = c.body;
    if (c.length % 2) body += 1;  // the padding pixel of colour 0 that makes the row even
    EXPECT_EQ(MinimumPcxSize(p), kPcxFrameBytes + body);
    const Decoded d = Decode(EncodePcx(p, MinimumPcxSize(p)), p.width);
    EXPECT_EQ(d.pixels, p.pixels);
  }
}

TEST(PcxEncoder, RefusesAPictureTooLargeForItsChunkNamingItsMinimum) {
  const Picture p = Sample();
  const size_t minimum = MinimumPcxSize(p);
  try {
    EncodePcx(p, minimum - 1);
    FAIL() << "a chunk one byte short was filled";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("'sample'"));
    EXPECT_THAT(e.what(), testing::HasSubstr(std::to_string(minimum)));
  }
}

TEST(PcxEncoder, PicturesOnlyInHighColoursPadInPairs) {
  // Every pixel needs a count byte, so the size grows two bytes at a time.
  Picture p("high", 8, 2);
  for (uint8_t& px : p.pixels) px = 0xD0;
  const size_t minimum = MinimumPcxSize(p);
  EXPECT_EQ(EncodePcx(p, minimum + 2).size(), minimum + 2);
  EXPECT_THAT([&] { EncodePcx(p, minimum + 1); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("exactly")));
}

}  // namespace
}  // namespace content
