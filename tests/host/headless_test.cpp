/*
 * Checks the scripted keyboard and the host that runs without a window. KeyScript hands out scan
 * codes by machine time through NextTime and Poll, and HeadlessHost passes its key calls on to
 * such a script. The host also stores audio blocks in memory and writes chosen scan-outs as PNG
 * files, which the tests read back with libpng. Finish must come before the files are read,
 * because writing may still be going on.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/key_script.h"
#include "pc/keyboard.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;

struct TimedKey {
  pc::Nanos time;
  uint8_t scan_code;
  // Lets whole vectors of keys be compared with EXPECT_EQ.
  bool operator==(const TimedKey&) const = default;
};

// Every byte of a script with the time it becomes due.
std::vector<TimedKey> Drain(KeyScript& script) {
  std::vector<TimedKey> keys;
  // Polls exactly at the announced time, so a key must be there. Bytes due at the same moment,
  // such as shift and its letter, come out in successive turns and keep their order.
  while (std::optional<pc::Nanos> time = script.NextTime()) {
    std::optional<pc::KeyEvent> key = script.Poll(*time);
    keys.push_back({*time, key->scan_code});
  }
  return keys;
}

TEST(KeyScriptTest, TypesEachCharacterAsMakeAndBreakAtItsTime) {
  // Characters start 250 ms apart from 500 ms on and are held for 50 ms. ESC at 600 ms falls
  // between the two, and shift encloses the capital letter.
  KeyScript script("2A", 600 * kMillisecond);
  const std::vector<TimedKey> expected = {
      {500 * kMillisecond, 0x03}, {550 * kMillisecond, 0x83},  // "2"
      {600 * kMillisecond, pc::kScanEscape},                   // ESC, held
      {750 * kMillisecond, pc::kScanLeftShift}, {750 * kMillisecond, 0x1E},
      {800 * kMillisecond, 0x9E}, {800 * kMillisecond, pc::kScanLeftShift | pc::kBreakBit},  // "A"
  };
  EXPECT_EQ(Drain(script), expected);
  EXPECT_TRUE(script.Finished());
}

TEST(KeyScriptTest, GivesNothingBeforeItsTime) {
  KeyScript script("1", std::nullopt);
  EXPECT_FALSE(script.Poll(499 * kMillisecond));
  ASSERT_TRUE(script.Poll(500 * kMillisecond));
  // The make code is out but the break code is still waiting.
  EXPECT_FALSE(script.Finished());
}

TEST(KeyScriptTest, RefusesCharactersNoKeyTypes) {
  // One character without a key is enough to refuse the whole string.
  EXPECT_FALSE(KeyScript::CanType("2\x01"));
  EXPECT_TRUE(KeyScript::CanType("Hello 2"));
  EXPECT_THROW(KeyScript("\x01", std::nullopt), std::invalid_argument);
}

// Gives a test a directory named after the process, so runs side by side do not collide. SetUp
// clears what an earlier process with the same number may have left.
class HeadlessFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / ("fluxor-headless-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads a PNG back as RGB.
  static std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int& width, int& height) {
    png_image image{};
    // libpng's simplified interface wants a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and width and height stay untouched.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set after the header is read, this asks for conversion to RGB whatever the file stores.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Row stride 0 means rows packed without gaps.
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
  }

  std::filesystem::path dir_;
};

TEST_F(HeadlessFrames, WritesEveryNthScanOutAsPng) {
  std::vector<uint8_t> pixels(320 * 200, 0);
  // The very last pixel shows that the picture is written to its end.
  pixels[199 * 320 + 319] = 1;
  std::vector<uint8_t> dac(768, 0);
  dac[3] = 63;  // colour 1: red at full level
  dac[5] = 21;  // and a little blue: 21 shows as 85
  std::vector<uint8_t> text(4000, 0);
  text[0] = 'A';
  text[1] = 0x07;

  HeadlessOptions options;
  options.frames_dir = dir_ / "frames";
  // Scan-outs 0, 2 and 4 become files. Number 2 is the text screen, so both picture kinds are
  // covered.
  options.frames_every = 2;
  HeadlessHost host(options);
  for (int n = 0; n < 5; ++n) {
    const bool graphics = n != 2;
    // 14,268,000 ns apart is about 70 scan-outs a second.
    host.Present({n * 14'268'000, graphics, pixels.data(), dac.data(), text.data(), 0, 0});
  }
  host.Finish();  // the frames still being written
  // Skipped scan-outs count as well.
  EXPECT_EQ(host.scan_outs(), 5u);

  for (uint64_t n = 0; n < 5; ++n)
    EXPECT_EQ(std::filesystem::exists(HeadlessHost::FramePath(options.frames_dir, n)), n % 2 == 0) << n;
  int width = 0, height = 0;
  std::vector<uint8_t> frame = ReadPng(HeadlessHost::FramePath(options.frames_dir, 4), width, height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 200);
  const size_t last = (199 * 320 + 319) * 3;
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + last, frame.begin() + last + 3), (std::vector<uint8_t>{255, 0, 85}));
  EXPECT_EQ(frame[0], 0);

  std::vector<uint8_t> screen = ReadPng(HeadlessHost::FramePath(options.frames_dir, 2), width, height);
  // 80 by 25 cells of 8 by 16 pixels.
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  bool lit = false;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) lit = lit || screen[(y * 640 + x) * 3] != 0;
  EXPECT_TRUE(lit) << "the A in the first cell is drawn";

  // Held frames wait for the data file's check.
  options.frames_dir = dir_ / "held";
  options.hold_frames = true;
  HeadlessHost holding(options);
  holding.Present({0, true, pixels.data(), dac.data(), text.data(), 0, 0});
  EXPECT_FALSE(std::filesystem::exists(HeadlessHost::FramePath(options.frames_dir, 0)));
  holding.ReleaseFrames();
  // Only the second call, yet it must be stored as number 2: 28,536,000 / 14,268,000 = 2, so a
  // plain count of calls would not do.
  holding.Present({2 * 14'268'000, true, pixels.data(), dac.data(), text.data(), 0, 0});
  holding.Finish();
  EXPECT_TRUE(std::filesystem::exists(HeadlessHost::FramePath(options.frames_dir, 0)));
  EXPECT_TRUE(std::filesystem::exists(HeadlessHost::FramePath(options.frames_dir, 2)));
}

TEST_F(HeadlessFrames, KeepsTheAudioBlocksAndFeedsTheScript) {
  HeadlessOptions options;
  options.keys = "0";
  HeadlessHost host(options);
  const int16_t samples[] = {1, -1, 2, -2};
  // Two frames of two channels, so four values; the frame count is not the number of values.
  host.Audio({pc::AudioSource::kUltraSound, 44100, 2, samples, 2, 1000});
  ASSERT_EQ(host.audio().size(), 1u);
  EXPECT_EQ(host.audio()[0].samples, (std::vector<int16_t>{1, -1, 2, -2}));
  EXPECT_EQ(host.audio()[0].start, 1000);

  EXPECT_EQ(host.NextKeyTime(), KeyScript::kFirstKeyTime);
  EXPECT_TRUE(host.KeysCanArrive());
  EXPECT_EQ(host.PollKey(KeyScript::kFirstKeyTime)->scan_code, 0x0B);
  // The break code is the make code 0x0B with bit 0x80 set. After it the script has nothing left.
  EXPECT_EQ(host.PollKey(KeyScript::kFirstKeyTime + KeyScript::kKeyHold)->scan_code, 0x8B);
  EXPECT_FALSE(host.KeysCanArrive());
}

}  // namespace
