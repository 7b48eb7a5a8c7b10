/*
 * Builds the data file's chunks, joins them with a module and checks the result byte by byte and
 * as the show would read it. The fixture builds chunks and file once for its tests, which then
 * only read them. The layout tests compare the file with offsets written out here, while the
 * content tests decode single chunks (pictures, palettes, the ball image, the tunnel path) with
 * the small readers at the top. Those readers do no bounds checks, so they count on chunks of the
 * right size. The final test needs no fixture and feeds the assembly bad input.
 */
#include "content/datafile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/art_credits.h"

namespace content {
namespace {

// The show's picture decoding: from byte 128 to the marker, 00h..C0h a pixel,
// C1h..FFh a run of the next byte.
struct Decoded {
  std::vector<uint8_t> pixels;
  // True only when decoding ended exactly on the marker. A run code in the last byte before it
  // would take the marker as its value and step past it.
  bool stopped_at_marker = false;
};

Decoded DecodePicture(const std::vector<uint8_t>& chunk) {
  Decoded out;
  // The chunk ends with one marker byte and a palette of 256 x 3 = 768 bytes, 769 in all.
  const size_t marker = chunk.size() - 769;
  size_t at = 128;
  while (at < marker) {
    const uint8_t code = chunk[at];
    if (code <= 0xC0) {
      out.pixels.push_back(code);
      at += 1;
    } else {
      // Runs are 1 to 63 pixels long: C5h 07h gives five pixels of 7. Pixels above C0h can only be
      // stored as runs, so a single FFh is C1h FFh.
      out.pixels.insert(out.pixels.end(), code - 0xC0, chunk[at + 1]);
      at += 2;
    }
  }
  out.stopped_at_marker = at == marker;
  return out;
}

int Word(const std::vector<uint8_t>& bytes, size_t at) { return bytes[at] | (bytes[at + 1] << 8); }
// Word gives 0 to 65535; narrowing it to 16 bits brings back the sign, so FEh FFh is -2 and not
// 65534.
int16_t SignedWord(const std::vector<uint8_t>& bytes, size_t at) { return static_cast<int16_t>(Word(bytes, at)); }

struct Colour {
  int r, g, b;
  // The plain sum of the components, 0 to 765 for palette bytes. It serves only to compare colours
  // and is not weighted for the eye.
  int Brightness() const { return r + g + b; }
};

Colour PaletteEntry(const std::vector<uint8_t>& palette, int index) {
  return {palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2]};
}

std::vector<uint8_t> PaletteOfPicture(const std::vector<uint8_t>& chunk) {
  return {chunk.end() - 768, chunk.end()};
}

// No component jumps by more than `step` between neighbouring entries.
void ExpectSmooth(const std::vector<uint8_t>& palette, int first, int last, int step) {
  for (int i = first; i < last; ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(palette[i * 3 + c] - palette[(i + 1) * 3 + c]), step) << "entry " << i;
    }
  }
}

class DataFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The file is assembled from the chunks, so they must be built first.
    chunks_ = std::make_unique<DataChunks>(BuildChunks());
    file_ = std::make_unique<std::vector<uint8_t>>(AssembleDataFile(chunks_->bytes, FakeModule()));
  }
  static void TearDownTestSuite() {
    chunks_.reset();
    file_.reset();
  }
  static std::vector<uint8_t> FakeModule() {
    std::vector<uint8_t> module(5000);
    // A pattern of 3, 10, 17 and so on, modulo 256: neighbouring bytes differ, so a module placed
    // a byte too early or too late does not compare equal.
    for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7 + 3);
    return module;
  }
  static const std::vector<uint8_t>& Chunk(int i) { return chunks_->bytes[i]; }
  static const Picture& PictureNamed(const std::string& name) {
    for (const Picture& p : chunks_->pictures) {
      if (p.name == name) return p;
    }
    // A misspelt name ends the test with an exception. The reference returned above points into
    // the shared chunks and is valid until the suite is torn down.
    throw std::logic_error("no picture " + name);
  }

  static std::unique_ptr<DataChunks> chunks_;
  static std::unique_ptr<std::vector<uint8_t>> file_;
};

std::unique_ptr<DataChunks> DataFileTest::chunks_;
std::unique_ptr<std::vector<uint8_t>> DataFileTest::file_;

TEST_F(DataFileTest, ChunksLieAtTheirAbsoluteOffsetsWithTheirSizes) {
  struct Expected {
    uint32_t offset;
    uint32_t size;
  };
  // Written out as numbers, and not taken from kChunkDirectory, so that a change to that directory
  // is noticed. The chunks lie without gaps: 0x7F6C + 19137 = 0xCA2D, and the last, 0x1C7BE +
  // 14796, ends at 0x2018A, where the module starts. Changing one size therefore moves everything
  // behind it.
  const Expected directory[kChunkCount] = {
      {0x7F6C, 19137}, {0xCA2D, 768},   {0xCD2D, 768},   {0xD02D, 935},   {0xD3D4, 768},   {0xD6D4, 9508},
      {0xFBF8, 2700},  {0x10684, 9621}, {0x12C19, 6136}, {0x14411, 10236}, {0x16C0D, 8305}, {0x18C7E, 9337},
      {0x1B0F7, 3833}, {0x1BFF0, 768},  {0x1C2F0, 1230}, {0x1C7BE, 14796}};
  const std::vector<uint8_t>& file = *file_;
  for (int i = 0; i < kChunkCount; ++i) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    EXPECT_EQ(kChunkDirectory[i].offset, directory[i].offset);
    ASSERT_EQ(Chunk(i).size(), directory[i].size);
    EXPECT_TRUE(std::equal(Chunk(i).begin(), Chunk(i).end(), file.begin() + directory[i].offset));
  }
  const std::vector<uint8_t> module = FakeModule();
  ASSERT_EQ(file.size(), 0x2018Au + module.size());
  EXPECT_TRUE(std::equal(module.begin(), module.end(), file.begin() + 0x2018A));
}

TEST_F(DataFileTest, StartsWithItsOwnHeaderThenZerosUpToTheChunks) {
  const std::vector<uint8_t>& file = *file_;
  const std::string header = FileHeaderText();
  EXPECT_EQ(std::string(file.begin(), file.begin() + 16), "FLUXOR data file");
  // "MZ" is the signature of a DOS executable, which this file must not be mistaken for.
  EXPECT_NE(std::string(file.begin(), file.begin() + 2), "MZ");
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + header.size(), file.begin() + 0x7F6C, [](uint8_t b) { return b == 0; }));
}

TEST_F(DataFileTest, EveryPictureDecodesToExactlyItsPixels) {
  for (int i = 0; i < kChunkCount; ++i) {
    const ChunkEntry& entry = kChunkDirectory[i];
    if (entry.kind != ChunkKind::kPicture) continue;
    SCOPED_TRACE(entry.name);
    const std::vector<uint8_t>& chunk = Chunk(i);
    // The PCX header: its signature, version 5 (which has the 256-colour palette at the end),
    // run-length encoding and 8 bits per pixel.
    EXPECT_EQ(chunk[0], 0x0A);
    EXPECT_EQ(chunk[1], 5);
    EXPECT_EQ(chunk[2], 1);
    EXPECT_EQ(chunk[3], 8);
    // PCX stores the last column and row, not the size, so a width of 320 is stored as 319.
    EXPECT_EQ(Word(chunk, 8) + 1, entry.width);
    EXPECT_EQ(Word(chunk, 10) + 1, entry.height);
    // One plane and lines of exactly the picture's width: with no padding bytes, the decoded
    // pixels must number width times height.
    EXPECT_EQ(chunk[65], 1);
    EXPECT_EQ(Word(chunk, 66), entry.width);
    EXPECT_EQ(chunk[chunk.size() - 769], 0x0C);
    const Decoded d = DecodePicture(chunk);
    EXPECT_TRUE(d.stopped_at_marker);
    EXPECT_EQ(d.pixels.size(), static_cast<size_t>(entry.width) * entry.height);
    EXPECT_EQ(d.pixels, PictureNamed(entry.name).pixels);
    EXPECT_EQ(PaletteOfPicture(chunk), PaletteBytes(PictureNamed(entry.name).palette));
  }
}

TEST_F(DataFileTest, CreditPicturesShareOnePaletteOnBlackAndEndInBackground) {
  // Chunk 12 serves as the reference for the others; the loop compares it with itself as well,
  // which does no harm.
  const std::vector<uint8_t> shared = PaletteOfPicture(Chunk(12));
  EXPECT_EQ(PaletteEntry(shared, 0).Brightness(), 0);
  for (int i = 5; i <= 12; ++i) {
    SCOPED_TRACE(kChunkDirectory[i].name);
    EXPECT_EQ(PaletteOfPicture(Chunk(i)), shared);
    const Picture& p = PictureNamed(kChunkDirectory[i].name);
    for (int y = 0; y < p.height; ++y) {
      // The rightmost kCreditClearColumns columns must be colour 0 in every row. ASSERT stops at
      // the first bad pixel, where EXPECT would report each one.
      for (int x = p.width - kCreditClearColumns; x < p.width; ++x) ASSERT_EQ(p.At(x, y), 0) << x << "," << y;
    }
    // More than a third of the pixels must be background, but not all of them, so an empty picture
    // fails.
    EXPECT_GT(std::count(p.pixels.begin(), p.pixels.end(), 0), static_cast<long>(p.pixels.size() / 3));
    EXPECT_LT(std::count(p.pixels.begin(), p.pixels.end(), 0), static_cast<long>(p.pixels.size()));
  }
}

TEST_F(DataFileTest, TitleKeepsBlackWhiteAndBlueInColoursZeroToTwo) {
  const std::vector<uint8_t> palette = PaletteOfPicture(Chunk(0));
  const Colour black = PaletteEntry(palette, 0);
  const Colour white = PaletteEntry(palette, 1);
  const Colour blue = PaletteEntry(palette, 2);
  EXPECT_EQ(black.Brightness(), 0);
  EXPECT_GE(std::min({white.r, white.g, white.b}), 240);
  EXPECT_GT(blue.b, 2 * blue.r);
  EXPECT_GT(blue.b, blue.g);
  // During the blackout only these three show: the name's outline must be
  // drawn in them, across the middle where the intro looks.
  const Picture& title = PictureNamed("title");
  int white_pixels = 0;
  int blue_pixels = 0;
  for (int y = 35; y < 165; ++y) {
    for (int x = 10; x < 310; ++x) {
      // Each comparison adds 1 for a match. The area is 300 x 130 = 39,000 pixels, so the white
      // limit is just under 4 percent of it.
      white_pixels += title.At(x, y) == 1;
      blue_pixels += title.At(x, y) == 2;
    }
  }
  EXPECT_GT(white_pixels, 1500);
  EXPECT_GT(blue_pixels, 500);
}

TEST_F(DataFileTest, CubePalettesRampSmoothlyOverEntries1To140) {
  for (int i : {1, 2}) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    const std::vector<uint8_t>& palette = Chunk(i);
    EXPECT_EQ(PaletteEntry(palette, 0).Brightness(), 0);
    ExpectSmooth(palette, 1, 140, 8);
    // The ramp must rise by more than 300 in summed brightness. Without this, a palette of one
    // flat colour would pass the smoothness check.
    EXPECT_LT(PaletteEntry(palette, 1).Brightness() + 300, PaletteEntry(palette, 140).Brightness());
  }
  EXPECT_NE(Chunk(1), Chunk(2));
}

TEST_F(DataFileTest, TownPaletteHoldsRampsOfSixteenBrightestFirst) {
  const std::vector<uint8_t>& palette = Chunk(4);
  EXPECT_EQ(PaletteEntry(palette, 0).Brightness(), 0);
  // Fifteen ramps, starting at entries 1, 17, 33 up to 225; the last ends at entry 240. The
  // entries above that are not checked. Entry 49, used below for the lawn, is the first and
  // brightest of the fourth ramp.
  for (int base = 1; base <= 225; base += 16) {
    SCOPED_TRACE("ramp " + std::to_string(base));
    for (int shade = 0; shade < 15; ++shade) {
      EXPECT_GT(PaletteEntry(palette, base + shade).Brightness(), PaletteEntry(palette, base + shade + 1).Brightness());
    }
  }
  const Colour grey = PaletteEntry(palette, 1);
  // Grey here means that the largest and smallest components are at most 12 apart.
  EXPECT_LE(std::max({grey.r, grey.g, grey.b}) - std::min({grey.r, grey.g, grey.b}), 12);
  const Colour lawn = PaletteEntry(palette, 49);
  EXPECT_GT(lawn.g, lawn.r + 60);
  EXPECT_GT(lawn.g, lawn.b + 60);
}

TEST_F(DataFileTest, TunnelPaletteRampsFromBrightNearToDarkFar) {
  const std::vector<uint8_t>& palette = Chunk(13);
  EXPECT_EQ(PaletteEntry(palette, 0).Brightness(), 0);
  ExpectSmooth(palette, 1, 255, 8);
  // Against a maximum of 765, this asks for an average component above 200 at entry 12 and, below,
  // under 20 at entry 237.
  EXPECT_GT(PaletteEntry(palette, 12).Brightness(), 600);
  EXPECT_LT(PaletteEntry(palette, 237).Brightness(), 60);
}

TEST_F(DataFileTest, BallImageIsATgaWithTwelveRowsOfShades) {
  const std::vector<uint8_t>& tga = Chunk(3);
  EXPECT_EQ(tga[0], 0);      // no image id
  EXPECT_EQ(tga[1], 1);      // colour map present
  EXPECT_EQ(tga[2], 1);      // uncompressed colour-mapped
  // The TGA header gives a colour map of 256 entries of 24 bits and an image 149 pixels wide and
  // one high. The width counts the row data as one line: 136 shades, 12 count bytes and the
  // closing zero.
  EXPECT_EQ(Word(tga, 5), 256);
  EXPECT_EQ(tga[7], 24);
  EXPECT_EQ(Word(tga, 12), 149);
  EXPECT_EQ(Word(tga, 14), 1);
  EXPECT_EQ(tga[16], 8);
  // From chunk offset 18, as the show reads it: the colour map (blue, green,
  // red), then the rows.
  const size_t map = 18;
  // Compares each of the shades 1 to 8 with the next, so brightness must rise up to shade 9. The
  // sum makes the stored order of the components irrelevant.
  for (int c = 1; c < 9; ++c) {
    const int here = tga[map + c * 3] + tga[map + c * 3 + 1] + tga[map + c * 3 + 2];
    const int next = tga[map + c * 3 + 3] + tga[map + c * 3 + 4] + tga[map + c * 3 + 5];
    EXPECT_LT(here, next) << "shade " << c;
  }
  EXPECT_EQ(tga[map] + tga[map + 1] + tga[map + 2], 0);
  const int rows[] = {6, 10, 12, 12, 14, 14, 14, 14, 12, 12, 10, 6};
  size_t at = map + 768;
  for (int n : rows) {
    // Every row starts with its count, which tells where the next one begins. A wrong count would
    // put all later reads out of step, so the test stops there.
    ASSERT_EQ(tga[at], n);
    for (int i = 1; i <= n; ++i) {
      EXPECT_GE(tga[at + i], 1);
      EXPECT_LE(tga[at + i], 9);
    }
    at += 1 + n;
  }
  EXPECT_EQ(tga[at], 0);
  EXPECT_EQ(at + 1, tga.size());
}

TEST_F(DataFileTest, TunnelPathWindsSmoothlyWithinTheScreen) {
  const std::vector<uint8_t>& path = Chunk(14);
  // A record is three words, x, y and a third that is 250 throughout; 205 of them make up the
  // chunk's 1230 bytes.
  auto x = [&](int e) { return SignedWord(path, e * 6); };
  auto y = [&](int e) { return SignedWord(path, e * 6 + 2); };
  EXPECT_EQ(x(0), 160);
  EXPECT_EQ(y(0), 100);
  EXPECT_EQ(x(204), 160);
  EXPECT_EQ(y(204), 100);
  int widest = 0;
  for (int e = 0; e < 205; ++e) {
    SCOPED_TRACE("record " + std::to_string(e));
    EXPECT_GE(x(e), 0);
    EXPECT_LT(x(e), 320);
    EXPECT_GE(y(e), 0);
    EXPECT_LT(y(e), 200);
    EXPECT_EQ(SignedWord(path, e * 6 + 4), 250);
    if (e > 0) {
      EXPECT_LE(std::abs(x(e) - x(e - 1)), 12);
      EXPECT_LE(std::abs(y(e) - y(e - 1)), 12);
    }
    if (e > 0 && e < 204) {
      // The second difference limits how sharply the path bends: x of 160, 165, 172 gives 172 -
      // 330 + 160 = 2, which passes. The first and last records lack a neighbour and are left out.
      EXPECT_LE(std::abs(x(e + 1) - 2 * x(e) + x(e - 1)), 3);
      EXPECT_LE(std::abs(y(e + 1) - 2 * y(e) + y(e - 1)), 3);
    }
    widest = std::max(widest, std::abs(x(e) - 160));
  }
  // A path that stayed at the centre would pass all the checks above; this makes it really wind.
  EXPECT_GT(widest, 60);
}

TEST_F(DataFileTest, BuildingTwiceGivesTheSameBytes) {
  const DataChunks again = BuildChunks();
  EXPECT_EQ(AssembleDataFile(again.bytes, FakeModule()), *file_);
}

TEST(DataFileAssembly, RefusesChunksOfTheWrongSizeAndAnEmptyModule) {
  std::array<std::vector<uint8_t>, kChunkCount> chunks;
  // Chunks of zeros are enough, as the assembly is expected to judge sizes and not contents.
  for (int i = 0; i < kChunkCount; ++i) chunks[i].assign(kChunkDirectory[i].size, 0);
  EXPECT_EQ(AssembleDataFile(chunks, {1, 2, 3}).size(), 0x2018Au + 3);
  EXPECT_THAT([&] { AssembleDataFile(chunks, {}); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("module")));
  // This comes after the other two cases because chunk 6 stays one byte short from here on. The
  // module is not empty this time, so the size is the only thing to refuse, and the message must
  // name the chunk.
  chunks[6].pop_back();
  EXPECT_THAT([&] { AssembleDataFile(chunks, {1}); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("credits-dots")));
}

}  // namespace
}  // namespace content
