/*
 * Checks how pictures get from the data file to the screen, and how a damaged data file is
 * reported. The decoder tests wrap small hand-written bodies in a complete chunk and compare the
 * pixels that come out. The screen tests run on the fixture's machine: they load, clear, present
 * and fade through shared buffers such as PictureBuffer, BackBuffer and DacPalette, then read the
 * result back from the palette ports or video memory. The last group takes the built data file,
 * damages one copy after another and looks for the matching words in the message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/trig.h"
#include "tests/support/machine_fixture.h"

namespace {

// A picture chunk: a 128-byte header, `body`, the marker and a palette whose
// entry i is (i, 2i, 3i) in 8 bits.
std::vector<uint8_t> PictureChunk(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> chunk(128, 0);
  chunk[0] = 0x0A;
  chunk[1] = 5;
  chunk[2] = 1;
  chunk[3] = 8;
  chunk[65] = 1;
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The marker and the 256 × 3 palette bytes make up the last 769 bytes of the chunk. The casts
  // below wrap the larger components: entry 200 is stored as (200, 144, 88).
  chunk.push_back(0x0C);
  for (int i = 0; i < 256; ++i) {
    chunk.push_back(static_cast<uint8_t>(i));
    chunk.push_back(static_cast<uint8_t>(2 * i));
    chunk.push_back(static_cast<uint8_t>(3 * i));
  }
  return chunk;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& body, uint32_t capacity = 64) {
  const std::vector<uint8_t> chunk = PictureChunk(body);
  // Eight spare bytes follow the destination, and the first of them must keep its 0xEE. The result
  // is then trimmed to the count the decoder returned, so comparing it checks that count too.
  std::vector<uint8_t> out(capacity + 8, 0xEE);
  const uint32_t written = DecodePictureBody(chunk.data(), static_cast<uint32_t>(chunk.size()), out.data(), capacity);
  EXPECT_EQ(out[capacity], 0xEE) << "nothing is written past the destination";
  out.resize(written);
  return out;
}

TEST(PictureDecoder, CodeBytesAndTheEndOfTheBody) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    uint32_t capacity;
    std::vector<uint8_t> pixels;
  };
  // A code from C1h up repeats the next byte (code − C0h) times: C3h 09h gives three pixels, FFh
  // gives 63. A single pixel of colour C1h or above therefore needs the prefix C1h, while C0h
  // stands for itself.
  const std::vector<Case> cases = {
      {"C0h alone is a pixel of colour 192", {0x05, 0xC0, 0x07}, 64, {0x05, 0xC0, 0x07}},
      {"C1h then FFh is one pixel FFh", {0xC1, 0xFF}, 64, {0xFF}},
      {"C2h..FFh repeat the next byte", {0xC3, 0x09}, 64, std::vector<uint8_t>(3, 0x09)},
      {"a run that ends right at the marker is kept", {0x01, 0xC4, 0x02}, 64, {0x01, 0x02, 0x02, 0x02, 0x02}},
      {"a run code whose value would be the marker ends the body", {0x01, 0xC4}, 64, {0x01}},
      {"a run past the destination is cut at its end", {0xFF, 0x03}, 10, std::vector<uint8_t>(10, 0x03)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.body, c.capacity), c.pixels) << c.what;
  }
  EXPECT_EQ(Decode({0xFF, 0x01}), std::vector<uint8_t>(63, 0x01)) << "FFh repeats 63 times";
}

TEST(PictureDecoder, ChunkTooShortForItsPaletteDecodesNothing) {
  // 100 bytes cannot hold even the 768 palette bytes, so the decoder has to return 0 rather than
  // take the C5h bytes as run codes.
  std::vector<uint8_t> tiny(100, 0xC5);
  uint8_t out[16] = {};
  EXPECT_EQ(DecodePictureBody(tiny.data(), static_cast<uint32_t>(tiny.size()), out, sizeof out), 0u);
}

class ScreenTest : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    // FadeUpperColours scales by SineTable, so the tables must be built before a test fades.
    BuildTrigTables();
    machine().SetVideoMode(0x13);
  }

  std::vector<uint8_t> ReadDac() {
    // Writing 0 to port 3C7h starts reading at colour 0. Each read of 3C9h then gives the next
    // red, green or blue component and moves on by itself, so 768 reads cover all 256 colours.
    Out(0x3C7, 0);
    std::vector<uint8_t> dac(768);
    for (uint8_t& v : dac) v = In(0x3C9);
    return dac;
  }
};

TEST_F(ScreenTest, LoadPictureSetsTheWholePaletteAndDecodesThePixels) {
  const std::vector<uint8_t> chunk = PictureChunk({0xC1, 0xD0, 0xC3, 0x07, 0x2A});
  // The padding puts the chunk at a non-zero offset, so LoadPicture has to honour its argument.
  std::vector<uint8_t> file(0x300, 0);
  file.insert(file.end(), chunk.begin(), chunk.end());
  WriteFile(DataFileName, std::string(file.begin(), file.end()));

  // The body decodes to 1 + 3 + 1 = 5 pixels. The sixth byte must still be 55h afterwards, which
  // shows that decoding stopped there.
  std::memset(PictureBuffer, 0x55, kSegmentBytes);
  // LoadPicture receives only the offset, so the chunk's length, here 128 + 5 + 1 + 768 = 902, is
  // set in ChunkSize first.
  ChunkSize = static_cast<uint16_t>(chunk.size());
  LoadPicture(0x300);

  const std::vector<uint8_t> dac = ReadDac();
  for (int i = 0; i < 256; ++i) {
    // File components have 8 bits and the DAC takes 6, so each is wrapped to a byte and then
    // shifted: entry 200 becomes (50, 36, 22).
    const uint8_t rgb[3] = {static_cast<uint8_t>(i >> 2), static_cast<uint8_t>((2 * i & 0xFF) >> 2),
                            static_cast<uint8_t>((3 * i & 0xFF) >> 2)};
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(dac[i * 3 + c], rgb[c]) << "colour " << i;
      ASSERT_EQ(DacPalette[i * 3 + c], rgb[c]) << "colour " << i;
    }
  }
  const uint8_t expected[] = {0xD0, 0x07, 0x07, 0x07, 0x2A, 0x55};
  EXPECT_EQ(std::vector<uint8_t>(PictureBuffer, PictureBuffer + 6), std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

TEST_F(ScreenTest, PresentAfterClearShowsColourZeroEverywhere) {
  // A non-zero fill, so the zeros counted below cannot be left over from the back buffer.
  std::memset(BackBuffer, 0x3F, kSegmentBytes);
  ClearFrame();
  PresentFrame();
  const uint8_t* video = machine().At(0xA000, 0);
  EXPECT_EQ(std::count(video, video + kFrameBytes, 0), kFrameBytes);
}

TEST_F(ScreenTest, BlackoutKeepsTheFirstThreeColoursAndTheFadeScalesBySine) {
  // The values stay within the DAC's 6 bits. The same palette goes into DacPalette and the DAC,
  // because the blackout is checked on the DAC and the fade is computed from DacPalette.
  for (int i = 0; i < 768; ++i) DacPalette[i] = static_cast<uint8_t>(i % 64);
  Out(0x3C8, 0);
  for (int i = 0; i < 768; ++i) Out(0x3C9, DacPalette[i]);

  BlackoutUpperColours();
  std::vector<uint8_t> dac = ReadDac();
  // Components 0 to 8 are the first three colours, three components each.
  for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[i], i < 9 ? i % 64 : 0) << "component " << i;

  // Angles count 16 to the degree, so 720 is 45 degrees and selects SineTable[45]. A component of
  // 63 becomes (63 × 723) >> 10 = 44.
  FadeUpperColours(720);
  dac = ReadDac();
  ASSERT_EQ(SineTable[45], 723);
  for (int i = 9; i < 768; ++i) ASSERT_EQ(dac[i], (DacPalette[i] * 723) >> 10) << "component " << i;
  // At 90 degrees the factor has to be exactly 1024: with 1023, a component of 63 would come out
  // as 62.
  FadeUpperColours(1440);
  dac = ReadDac();
  for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[i], DacPalette[i]) << "at 90 degrees the palette is whole";
}

// The data file check on the built data file and damaged copies of it.
class DataFileCheck : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    std::ifstream in(std::string(FLUXOR_BINARY_DIR) + "/FLUXOR.EXE", std::ios::binary);
    // A fatal failure in SetUp keeps the test body from running, so the offsets below are never
    // applied to an empty string.
    ASSERT_TRUE(in) << "the build writes FLUXOR.EXE";
    good_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Puts `bytes` in place of the data file and turns "no problem" into an empty string, so sound
  // and damaged copies are checked the same way.
  std::string CheckCopy(const std::string& bytes) {
    WriteFile(DataFileName, bytes);
    std::optional<std::string> problem = CheckDataFile();
    return problem.value_or("");
  }

  std::string good_;
};

TEST_F(DataFileCheck, TheBuiltFileIsSoundAndEveryDamageIsNamed) {
  EXPECT_EQ(CheckCopy(good_), "");

  std::filesystem::remove(directory() / DataFileName);
  EXPECT_NE(CheckDataFile().value_or("").find("cannot be opened"), std::string::npos);

  for (int index = 0; index < kChunkCount; ++index) {
    // The copy lacks just the last byte of the chunk. The space after the number in the expected
    // text keeps chunk 1 from matching a message about chunk 10.
    const std::string cut = good_.substr(0, ChunkDirectory[index] + ChunkByteCounts[index] - 1);
    EXPECT_NE(CheckCopy(cut).find("cut short in chunk " + std::to_string(index) + " "), std::string::npos)
        << "cut inside chunk " << index;
  }

  std::string bad_header = good_;
  bad_header[ChunkDirectory[5] + 1] = 3;
  EXPECT_NE(CheckCopy(bad_header).find("bad picture header in chunk 5"), std::string::npos);

  std::string no_marker = good_;
  // The palette fills the last 768 bytes of the chunk, so the marker is the byte 769 from its end.
  no_marker[ChunkDirectory[15] + ChunkByteCounts[15] - 769] = 0;
  EXPECT_NE(CheckCopy(no_marker).find("no palette marker in chunk 15"), std::string::npos);

  EXPECT_NE(CheckCopy(good_.substr(0, kModuleOffset + 0x20)).find("no music module"), std::string::npos);
}

}  // namespace
