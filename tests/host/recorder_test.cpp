/*
 * Follows a recording from machine output to finished files. The first tests take SoundTrack,
 * DrawScanOutRgb and ChaptersOf alone; RecorderFiles then feeds a Recorder scan-outs, sound and a
 * scene start, calls Finish and inspects the result with ffprobe and ffmpeg. Tests that need
 * ffmpeg are skipped when it is not installed. The rest cover flushing a card's last samples,
 * StartAtHost holding back output until a moment, and the progress line. Times are machine
 * nanoseconds throughout.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>


#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio_mix.h"
#include "host/progress.h"
#include "host/recorder.h"
#include "host/recorder_ffmpeg.h"
#include "host/screen_image.h"
#include "host/start_at.h"
#include "pc/machine.h"
#include "tests/support/test_host.h"

namespace {

constexpr pc::Nanos kMs = 1'000'000;
constexpr pc::Nanos kSecond = 1'000'000'000;

// The block only points into the caller's vector, which must stay alive and unchanged while the
// block is in use. Its length is in frames: 882 values in two channels make 441.
pc::AudioBlock Block(pc::AudioSource source, int rate_hz, int channels, const std::vector<int16_t>& samples,
                     pc::Nanos start) {
  return {source, rate_hz, channels, samples.data(), samples.size() / static_cast<size_t>(channels), start};
}

// Left channel of a mixed track.
std::vector<int16_t> Left(const std::vector<int16_t>& track) {
  // Samples are interleaved, left first, so the even indices are the left channel.
  std::vector<int16_t> left;
  for (size_t i = 0; i < track.size(); i += 2) left.push_back(track[i]);
  return left;
}

// ---- The sound track ----------------------------------------------------------

TEST(SoundTrackTest, PlacesACardsSamplesAtTheirMachineTime) {
  // A steady level from 100 ms after the track's origin, for 50 ms.
  const pc::Nanos origin = 7 * kSecond;
  std::vector<int16_t> level(1000, 1000);  // 50 ms at 20 kHz
  SoundTrack track;
  track.StartAt(origin);
  track.Add(Block(pc::AudioSource::kSoundBlaster, 20000, 1, level, origin + 100 * kMs));
  // 9600 frames at 48 kHz are 200 ms, enough for 100 ms of silence, 50 ms of level and silence
  // again.
  const std::vector<int16_t> mixed = track.Mix(9600);
  ASSERT_EQ(mixed.size(), 9600u * 2);
  EXPECT_EQ(mixed[4799 * 2], 0) << "silence before the card's first sample";
  EXPECT_EQ(mixed[4800 * 2], 1000) << "frame 4800 is 100 ms in";
  EXPECT_EQ(mixed[4800 * 2 + 1], 1000) << "a mono card sounds in both channels";
  EXPECT_EQ(mixed[(4800 + 2400 - 1) * 2], 1000) << "the last sample holds for its period";
  // Looks three frames past the end of the level rather than right on its edge.
  EXPECT_EQ(mixed[(4800 + 2400 + 3) * 2], 0) << "then silence";
  EXPECT_EQ(track.mixed_frames(), 9600);
}

TEST(SoundTrackTest, KeepsToTheBlocksTimesOverMinutes) {
  // A click at the same machine time from cards whose rates are not whole
  // fractions of 48 kHz, in 10 ms blocks as the cards hand them over. The
  // Sound Blaster at time constant 194 plays every 62 µs, which its blocks'
  // whole-hertz rate (16129) does not quite say: their start times do.
  struct Case {
    pc::AudioSource source;
    int rate_hz;
    pc::Nanos period;  // of the card's clock, when not 1 / rate
    int channels;
    int64_t click_sample;  // at a time that is also a 48 kHz frame's
    int64_t click_frame;
  };
  // The expected frames follow from the clocks: 5,512,500 / 44,100 is 125 s, or frame 6,000,000,
  // and 2,016,000 × 62 µs is 124.992 s, or frame 5,999,616. Counting the second card by its
  // rounded 16129 Hz would put the click about 12 frames late.
  for (const Case& c : {Case{pc::AudioSource::kUltraSound, 44100, 0, 2, 5'512'500, 6'000'000},  // 125 s
                        Case{pc::AudioSource::kSoundBlaster, 16129, 62'000, 1, 2'016'000, 5'999'616}}) {
    const int64_t click_sample = c.click_sample;
    // Rounds down, so the 16129 Hz card gets blocks of 161 samples, slightly under 10 ms.
    const int64_t block_frames = c.rate_hz / 100;
    SoundTrack track;
    track.StartAt(0);
    std::vector<int16_t> block(static_cast<size_t>(block_frames * c.channels));
    int64_t peak_frame = -1;
    int16_t peak = 0;
    // Runs one block beyond the click, because mixing below reaches only to the start of the
    // newest block.
    for (int64_t first = 0; first <= click_sample + block_frames; first += block_frames) {
      std::fill(block.begin(), block.end(), 0);
      if (click_sample >= first && click_sample < first + block_frames) {
        const size_t at = static_cast<size_t>((click_sample - first) * c.channels);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(at),
                  block.begin() + static_cast<std::ptrdiff_t>(at) + c.channels, 20000);
      }
      // Each start is computed from the total sample count, so rounding never adds up from block
      // to block.
      const pc::Nanos start = c.period ? first * c.period : first * kSecond / c.rate_hz;
      track.Add(Block(c.source, c.rate_hz, c.channels, block, start));
      // Mix takes a frame number counted from the origin and returns only the frames not handed
      // out before.
      const std::vector<int16_t> left = Left(track.Mix(SoundTrack::FramesIn(start)));
      for (size_t i = 0; i < left.size(); ++i)
        if (left[i] > peak) {
          peak = left[i];
          // mixed_frames() is the end of the piece just returned, so entry i lies size - i frames
          // before it. With 480 new frames ending at 960, entry 0 is frame 480.
          peak_frame = track.mixed_frames() - static_cast<int64_t>(left.size() - i);
        }
    }
    EXPECT_EQ(peak_frame, c.click_frame) << c.rate_hz;
  }
}

TEST(SoundTrackTest, BlocksJoinAsIfTheyWereOne) {
  std::vector<int16_t> ramp(4410 * 2);
  // The right channel runs 100 above the left. The unsigned arithmetic wraps below zero, and the
  // cast brings back the negative value; the range stays within 16 bits, from -15000 to 15963.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>((i / 2) * 7 - 15000 + (i % 2) * 100);
  SoundTrack whole;
  whole.Add(Block(pc::AudioSource::kUltraSound, 44100, 2, ramp, 0));
  // The ramp lasts 100 ms, or 4800 output frames; stopping at 4700 keeps the comparison clear of
  // its end.
  const std::vector<int16_t> expected = whole.Mix(4700);

  SoundTrack pieces;
  size_t done = 0;
  // The sizes add up to the ramp's 4410 frames. Blocks of a single frame put two joins next to
  // each other.
  for (size_t size : {1u, 2u, 441u, 1000u, 1u, 2965u}) {
    std::vector<int16_t> piece(ramp.begin() + static_cast<std::ptrdiff_t>(done * 2),
                               ramp.begin() + static_cast<std::ptrdiff_t>((done + size) * 2));
    // The piece is gone after this turn while mixing comes after the loop, so the track has to
    // keep its own copy of the samples.
    pieces.Add(Block(pc::AudioSource::kUltraSound, 44100, 2, piece, static_cast<pc::Nanos>(done) * kSecond / 44100));
    done += size;
  }
  const std::vector<int16_t> joined = pieces.Mix(4700);
  ASSERT_EQ(joined.size(), expected.size());
  // Blocks carry whole-nanosecond start times, so a sample's time may move
  // by a nanosecond and its share in a frame by one step of 16 bits.
  for (size_t i = 0; i < joined.size(); ++i) ASSERT_NEAR(joined[i], expected[i], 1) << i;
  EXPECT_EQ(expected[100 * 2 + 1] - expected[100 * 2], 100) << "each channel keeps its own samples";
}

TEST(SoundTrackTest, SumsTheCardsAndClamps) {
  SoundTrack track;
  track.Add(Block(pc::AudioSource::kSoundBlaster, 8000, 1, std::vector<int16_t>(100, 30000), 0));
  track.Add(Block(pc::AudioSource::kUltraSound, 24000, 2, std::vector<int16_t>(200, -10000), 0));
  const std::vector<int16_t> both = track.Mix(10);
  // 30000 - 10000, with a mono and a stereo card at different rates.
  EXPECT_EQ(both[0], 20000);
  SoundTrack loud;
  loud.Add(Block(pc::AudioSource::kSoundBlaster, 8000, 1, std::vector<int16_t>(100, 30000), 0));
  loud.Add(Block(pc::AudioSource::kUltraSound, 24000, 2, std::vector<int16_t>(200, 30000), 0));
  // The sum of 60000 stops at the largest 16-bit value instead of wrapping negative. Index 5 is
  // the right channel of frame 2.
  EXPECT_EQ(loud.Mix(10)[5], 32767);
}

// ---- The recorded picture and the chapters --------------------------------------

struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200, 0);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
  // 80 by 25 cells, a character byte and an attribute byte each.
  std::vector<uint8_t> text = std::vector<uint8_t>(4000, 0);

  // The scan-out points into this object. It must not outlive the Screen, and pixels changed later
  // show through it.
  pc::ScanOut Graphics(pc::Nanos time) const { return {time, true, pixels.data(), dac.data(), text.data(), 0, 0}; }
  // The cursor, lit at time 0, in the first cell.
  pc::ScanOut Text(pc::Nanos time) const { return {time, false, pixels.data(), dac.data(), text.data(), 0, 0}; }
};

std::array<uint8_t, 3> RgbAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

const std::array<uint8_t, 3> kWhite{255, 255, 255}, kBlue{0, 0, 170}, kBlack{0, 0, 0}, kRed{255, 0, 0};

TEST(RecordedPicture, FramesAndTextScreensGoAtTheirOwnSize) {
  Screen screen;
  screen.pixels[199 * 320 + 319] = 1;
  screen.dac[3] = 63;  // colour 1: full red
  std::vector<uint8_t> rgb;
  ASSERT_EQ(DrawScanOutRgb(screen.Graphics(0), rgb), 320);
  ASSERT_EQ(rgb.size(), 320u * 200 * 3);
  EXPECT_EQ(RgbAt(rgb, 320, 319, 199), kRed);
  EXPECT_EQ(RgbAt(rgb, 320, 318, 199), kBlack);

  // The cursor, an underline on rows 13 and 14 of its cell, in white on blue.
  screen.text[0] = ' ';
  // Attribute 0x1F is colour 15 on background 1: white on blue.
  screen.text[1] = 0x1F;
  // The same buffer is used again and must grow from 192,000 to 768,000 bytes; the returned width
  // tells which kind of screen was drawn.
  ASSERT_EQ(DrawScanOutRgb(screen.Text(0), rgb), 640);
  ASSERT_EQ(rgb.size(), 640u * 400 * 3);
  EXPECT_EQ(RgbAt(rgb, 640, 0, 13), kWhite);
  EXPECT_EQ(RgbAt(rgb, 640, 7, 14), kWhite) << "a cell is 8x16";
  EXPECT_EQ(RgbAt(rgb, 640, 0, 12), kBlue);
  EXPECT_EQ(RgbAt(rgb, 640, 8, 13), kBlack) << "the next cell: black on black";
}

TEST(RecordedPicture, EveryPixelIsItsOwnDacColourToTheLastByte) {
  // All 256 colours distinct, pixels in no regular order; the picture is
  // written a word at a time, so each pixel's neighbours must not spill into
  // it (and the sanitizer build sees any byte written past the end).
  Screen screen;
  // DAC levels have six bits, hence the remainder by 64.
  for (size_t i = 0; i < screen.dac.size(); ++i) screen.dac[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
  // 151 is odd, so any 256 neighbouring pixels of a row use every colour once; i / 320 shifts the
  // sequence from row to row.
  for (size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<uint8_t>(i * 151 + i / 320);
  std::vector<uint8_t> rgb;
  ASSERT_EQ(DrawScanOutRgb(screen.Graphics(0), rgb), 320);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const Rgb c = DacColour(screen.dac.data(), screen.pixels[static_cast<size_t>(y * 320 + x)]);
      ASSERT_EQ(RgbAt(rgb, 320, x, y), (std::array<uint8_t, 3>{c.r, c.g, c.b})) << x << "," << y;
    }
  }
}

TEST(RecordedChapters, OneChapterPerSceneFromTheFirstFrame) {
  using Scenes = std::vector<std::pair<pc::Nanos, std::string>>;
  // Plain nanosecond counts for a recording 2000 long. In the second case the recording starts at
  // 1000: "tile" is the last scene begun by then and moves to 0, and "starcube" moves to 1200 -
  // 1000 = 200. "setup" fills the time before a first scene.
  const struct {
    Scenes scenes;
    pc::Nanos origin;
    std::vector<Chapter> expected;
  } cases[] = {
      {{{500, "intro"}, {900, "tile"}}, 0, {{0, "setup"}, {500, "intro"}, {900, "tile"}}},
      // Started part-way: the scene that shows opens the recording.
      {{{500, "intro"}, {900, "tile"}, {1200, "starcube"}}, 1000, {{0, "tile"}, {200, "starcube"}}},
      // Sections that start together, and a scene after the end.
      {{{0, "meshes"}, {0, "shatter"}, {5000, "town"}}, 0, {{0, "shatter"}}},
      {{}, 0, {{0, "setup"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChaptersOf(c.scenes, c.origin, 2000), c.expected) << c.origin;
}

// ---- Recording through ffmpeg --------------------------------------------------------

class RecorderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number and test name together keep parallel tests out of each other's directories.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("fluxor-recorder-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Half a second of a picture that changes every frame and a 1 kHz tone on
  // the UltraSound, from machine time 3 s on, with a scene starting at 3.2 s.
  // The pictures fed are kept in `fed_`.
  void Feed(Recorder& recorder) {
    Screen screen;
    screen.dac[3] = 63;
    screen.text[0] = ' ';
    screen.text[1] = 0x1F;
    // 441 frames are exactly 10 ms at 44.1 kHz, matching the step of audio_time.
    std::vector<int16_t> tone(441 * 2);
    // A square wave with a period of 44 samples, 44100 / 44 or about 1002 Hz.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(((i / 2) % 44 < 22) ? 8000 : -8000);
    pc::Nanos audio_time = 3 * kSecond;
    for (int frame = 0; frame < 35; ++frame) {
      // Frame 0 falls on 210 / 70 = 3 s and frame 14 on 224 / 70 = 3.2 s, the moment of the scene.
      const pc::Nanos time = (210 + frame) * kSecond / 70;
      // Announced before the frame of the same time, so the scene begins with that frame.
      if (frame == 14) recorder.SceneStarted(3200 * kMs, "tile");
      // Lights pixel (frame, frame) and leaves the earlier ones lit, so the graphics frames all
      // differ.
      screen.pixels[static_cast<size_t>(frame) * 321] = 1;
      const pc::ScanOut scan_out = frame < 3 ? screen.Text(time) : screen.Graphics(time);
      recorder.Frame(scan_out);
      DrawScanOutRgb(scan_out, fed_.emplace_back());
      // Keeps the sound ahead of the picture. The last frame is at about 3.486 s, so blocks go on
      // until audio_time reaches 3.5 s: fifty of them, half a second.
      while (audio_time < time + 10 * kMs) {
        recorder.Audio(Block(pc::AudioSource::kUltraSound, 44100, 2, tone, audio_time));
        audio_time += 10 * kMs;
      }
    }
  }

  static std::string Probe(const std::filesystem::path& file, const std::string& what) {
    // Prints bare values separated by commas, without section names, so results can be compared as
    // short strings.
    const std::string command = "ffprobe -v error " + what + " -of csv=p=0 '" + file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
      ::pclose(pipe);
    }
    // Empty when ffprobe could not be started, which then fails the caller's comparison.
    return output;
  }

  // The video's frames in order, decoded as RGB at its own size.
  static void ForEachDecodedFrame(const std::filesystem::path& file, size_t frame_bytes,
                                  const std::function<void(const std::vector<uint8_t>&)>& use) {
    // The filter states how YUV is to be read, as BT.709 in limited range; a different matrix
    // would shift the colours under comparison.
    const std::string command = "ffmpeg -v error -i '" + file.string() +
                                "' -map 0:v -vf scale=in_color_matrix=bt709:in_range=tv -pix_fmt rgb24 -f rawvideo -";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      // The raw stream has no frame borders, so frame_bytes must match the video's real size. A
      // short read ends the loop.
      std::vector<uint8_t> frame(frame_bytes);
      while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) use(frame);
      ::pclose(pipe);
    }
  }
  // Holds the whole video at once: 35 frames of 1600 by 1200 take 201,600,000 bytes. A long
  // recording should go through ForEachDecodedFrame instead.
  static std::vector<std::vector<uint8_t>> DecodedFrames(const std::filesystem::path& file, size_t frame_bytes) {
    std::vector<std::vector<uint8_t>> frames;
    ForEachDecodedFrame(file, frame_bytes, [&](const std::vector<uint8_t>& frame) { frames.push_back(frame); });
    return frames;
  }

  std::filesystem::path dir_;
  // Every Feed appends, so a test that compares a second recording has to clear this first.
  std::vector<std::vector<uint8_t>> fed_;
};

TEST_F(RecorderFiles, RecordsVideoSoundAndChaptersOfTheSameLength) {
  if (!FindFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* name;
    const char* video;
    const char* audio;
  } cases[] = {{"show.mp4", "h264,1600,1200,yuv420p,70/1", "aac,48000,2"},
               {"show.mkv", "h264,640,400,gbrp,70/1", "flac,48000,2"}};
  for (const auto& c : cases) {
    {
      // The inner scope destroys the recorder before its files are inspected.
      Recorder recorder({dir_ / c.name, dir_ / "show.wav"});
      Feed(recorder);
      recorder.Finish();
    }
    const std::filesystem::path file = dir_ / c.name;
    EXPECT_EQ(Probe(file, "-select_streams v -show_entries stream=codec_name,width,height,r_frame_rate,pix_fmt"),
              std::string(c.video) + "\n");
    EXPECT_EQ(Probe(file, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              std::string(c.audio) + "\n");
    // Counts frames by decoding them rather than trusting a number in the container.
    EXPECT_EQ(Probe(file, "-count_frames -select_streams v -show_entries stream=nb_read_frames"), "35\n");
    EXPECT_NEAR(std::atof(Probe(file, "-show_entries format=duration").c_str()), 0.5, 1.0 / 70) << c.name;
    // Chapter times count from the first frame: the scene at 3.2 s less the origin at 3 s gives
    // 0.2 s.
    EXPECT_EQ(Probe(file, "-show_entries chapter=start_time,end_time:chapter_tags=title"),
              "0.000000,0.200000,setup\n0.200000,0.500000,tile\n");
    // The track alone: exactly the sound of 35 frames, 35 × 48000 / 70 frames.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "show.wav"), 44u + 24000u * 4) << c.name;
    // Two entries remain, the video and the WAV file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2)
        << "the working files are gone";
    // Removed so that the next format again finds two entries in the directory.
    std::filesystem::remove(file);
  }
}

TEST_F(RecorderFiles, TheMkvKeepsEveryPixelTheMp4EnlargesThem) {
  if (!FindFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  {
    // The empty second path means no separate sound file.
    Recorder recorder({dir_ / "show.mkv", {}});
    Feed(recorder);
    recorder.Finish();
  }
  // Pixels of 5:6 turn 640 by 400 into 3200 : 2400, which is 4:3.
  EXPECT_EQ(Probe(dir_ / "show.mkv", "-select_streams v -show_entries stream=sample_aspect_ratio,display_aspect_ratio"),
            "5:6,4:3\n");
  const std::vector<std::vector<uint8_t>> kept = DecodedFrames(dir_ / "show.mkv", 640 * 400 * 3);
  ASSERT_EQ(kept.size(), fed_.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    // Only a text screen already has the video's 640 by 400; a graphics frame is 320 by 200, and
    // each of its pixels covers 2 by 2.
    const bool text = fed_[i].size() == kept[i].size();
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(RgbAt(kept[i], 640, x, y), text ? RgbAt(fed_[i], 640, x, y) : RgbAt(fed_[i], 320, x / 2, y / 2))
            << "frame " << i << " at " << x << "," << y;
  }

  fed_.clear();
  {
    Recorder recorder({dir_ / "show.mp4", {}});
    Feed(recorder);
    recorder.Finish();
  }
  const std::vector<std::vector<uint8_t>> shown = DecodedFrames(dir_ / "show.mp4", 1600 * 1200 * 3);
  ASSERT_EQ(shown.size(), fed_.size());
  // The .mp4 is lossy and stores colour at reduced resolution, so each channel may be off by up to
  // 24.
  const auto near = [](std::array<uint8_t, 3> a, std::array<uint8_t, 3> b) {
    for (size_t i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 24) return false;
    return true;
  };
  // The text screen at 2x2, from 160 across and 200 down: the cursor in its
  // first cell, 16x32, and black around it.
  EXPECT_PRED2(near, RgbAt(shown[0], 1600, 168, 227), kWhite);
  // From the text screen's corner at (160, 200) this is (8, 12), or text pixel (4, 6): above the
  // cursor's rows 13 and 14, so background.
  EXPECT_PRED2(near, RgbAt(shown[0], 1600, 168, 212), kBlue);
  EXPECT_PRED2(near, RgbAt(shown[0], 1600, 80, 600), kBlack);
  // 240 pixels into the text screen is text column 120, cell 15, which is empty.
  EXPECT_PRED2(near, RgbAt(shown[0], 1600, 400, 227), kBlack);
  // A frame's pixel as a block of 5x6: the last frame lit pixel 34,34.
  EXPECT_PRED2(near, RgbAt(shown[34], 1600, 172, 206), kRed);
  // Falls on picture pixel (200, 100); only pixels on the diagonal were lit.
  EXPECT_PRED2(near, RgbAt(shown[34], 1600, 1000, 600), kBlack);
}

TEST_F(RecorderFiles, ALongRecordingIsEncodedInPiecesThatJoinFrameForFrame) {
  if (!FindFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // A text screen, then more pieces of frames than are encoded at once, the
  // last one short: every frame is kept once, in its place.
  const uint64_t frames = 3 + (kPiecesAtOnce + 1) * kPieceFrames + 10;
  // Each frame as the .mkv keeps it (640×400), by its digest.
  std::vector<size_t> expected;
  // Keeps a few bytes per frame instead of 768,000, which makes comparing this many frames
  // affordable. Equal bytes give equal digests within one run.
  const auto digest = [](const std::vector<uint8_t>& rgb) {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
  };
  {
    Recorder recorder({dir_ / "show.mkv", {}});
    Screen screen;
    screen.dac[3] = 63;
    std::vector<uint8_t> rgb, kept(640 * 400 * 3);
    for (uint64_t frame = 0; frame < frames; ++frame) {
      // 321 and 64,000 share no factor, so no pixel is lit twice within 64,000 frames and each
      // graphics frame up to there differs from the one before.
      screen.pixels[frame * 321 % (320 * 200)] = 1;
      const pc::ScanOut scan_out = frame < 3 ? screen.Text(static_cast<pc::Nanos>(frame) * kSecond / 70)
                                             : screen.Graphics(static_cast<pc::Nanos>(frame) * kSecond / 70);
      recorder.Frame(scan_out);
      // A text screen already has the stored size. A graphics frame is doubled into kept, every
      // byte of which is overwritten, so the buffer can be reused.
      if (DrawScanOutRgb(scan_out, rgb) == 640) {
        expected.push_back(digest(rgb));
        continue;
      }
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x)
          std::copy_n(&rgb[(static_cast<size_t>(y / 2) * 320 + static_cast<size_t>(x / 2)) * 3], 3,
                      &kept[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3]);
      expected.push_back(digest(kept));
    }
    recorder.Finish();
  }
  std::vector<size_t> decoded;
  ForEachDecodedFrame(dir_ / "show.mkv", 640 * 400 * 3,
                      [&](const std::vector<uint8_t>& frame) { decoded.push_back(digest(frame)); });
  // Compares the ordered lists, so a frame lost, doubled or swapped where two pieces join shows
  // up.
  EXPECT_EQ(decoded, expected);
  EXPECT_NEAR(std::atof(Probe(dir_ / "show.mkv", "-show_entries format=duration").c_str()),
              static_cast<double>(frames) / 70, 1.0 / 70);
}

TEST_F(RecorderFiles, AnUnfinishedRecordingLeavesNothing) {
  if (!FindFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  {
    // Finish is deliberately not called: destroying the recorder must remove the working files as
    // well as both targets.
    Recorder recorder({dir_ / "show.mp4", dir_ / "show.wav"});
    Feed(recorder);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(RecorderFiles, TheSoundIntoAPipeHasTheHeaderOfAStream) {
  // The sound is 96,044 bytes, more than the 65,536 a Linux pipe holds by default. Writer and
  // reader are the same thread here, so without the larger size set below the write would wait
  // forever.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);  // room for all of it: nothing reads until the end
  {
    // The path opens the pipe's write end a second time, so the recorder has a descriptor of its
    // own.
    Recorder sound({{}, "/proc/self/fd/" + std::to_string(ends[1])});
    Feed(sound);
    sound.Finish();
  }
  ::close(ends[1]);
  std::string bytes;
  char buffer[4096];
  // read returns 0 only once every write end is closed: the recorder's, by leaving its scope, and
  // ends[1] just above.
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
  ::close(ends[0]);
  ASSERT_EQ(bytes.size(), 44u + 24000u * 4);
  EXPECT_EQ(bytes.substr(0, 8), std::string("RIFF\xFF\xFF\xFF\xFF", 8)) << "the largest sizes: length unknown";
  // The data size is 0xFFFFFFFF less the 36 header bytes that the RIFF size also counts, so
  // 0xFFFFFFDB, low byte first.
  EXPECT_EQ(bytes.substr(36, 8), std::string("data\xDB\xFF\xFF\xFF", 8));
}

TEST_F(RecorderFiles, ACtrlCCannotReachFfmpegEvenAsItStarts) {
  // The child's blocked signals from its first instruction on: SIGINT is
  // held for good (a terminal's Ctrl+C, sent to this program's process group
  // before the child has left it, would otherwise end it), SIGTERM is not.
  const std::filesystem::path mask = dir_ / "mask";
  // sed stands in for ffmpeg: /proc/self/status is its own status, and the w flag writes the bare
  // hex mask to a file.
  FfmpegRun run("/bin/sed", {"-n", "s/^SigBlk:\t//w " + mask.string(), "/proc/self/status"}, false, dir_ / "show.mp4");
  run.Finish("reading its signal mask");
  std::ifstream in(mask);
  std::string hex;
  in >> hex;
  // An empty string means the child never wrote its mask.
  ASSERT_FALSE(hex.empty());
  const unsigned long long blocked = std::stoull(hex, nullptr, 16);
  // Signal n is bit n - 1 of the mask: SIGINT, 2, is 0x2 and SIGTERM, 15, is 0x4000.
  EXPECT_NE(blocked & (1ull << (SIGINT - 1)), 0u) << hex;
  EXPECT_EQ(blocked & (1ull << (SIGTERM - 1)), 0u) << hex;
}

TEST_F(RecorderFiles, WithoutFfmpegTheMessageNamesThePackage) {
  const char* path = std::getenv("PATH");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = path ? path : "";
  ::setenv("PATH", dir_.c_str(), 1);
  try {
    // The constructor itself must fail, before any frame is fed, and leave no file behind.
    Recorder recorder({dir_ / "show.mp4", {}});
    ADD_FAILURE() << "recorded without ffmpeg";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("package ffmpeg"), std::string::npos) << error.what();
  }
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));

  // The sound alone needs no ffmpeg.
  Recorder sound({{}, dir_ / "show.wav"});
  Feed(sound);
  sound.Finish();
  EXPECT_EQ(std::filesystem::file_size(dir_ / "show.wav"), 44u + 24000u * 4);
}

// ---- The end of a run ----------------------------------------------------------------

TEST(EndOfRun, TheCardsHandOverTheirLastSamplesWhenAsked) {
  // The Sound Blaster plays a block at 8 kHz; 3 ms later, before its next
  // hand-over, the program ends.
  TestHost host;
  pc::MachineConfig config;
  // Leaves the Sound Blaster as the only source of sound.
  config.ultrasound.installed = false;
  pc::Machine machine(config, host);
  auto out = [&](uint16_t port, uint8_t value) { machine.Out(port, value); };
  // Writing 1 and then 0 to the reset port resets the card's DSP; the read after it takes the
  // answer byte.
  out(0x226, 1);
  out(0x226, 0);
  machine.In(0x22A);
  // Programs DMA channel 1, masked while it changes. The flip-flop is cleared first because
  // address and count go in as low byte, then high byte. The count 0x0FFF means 4096 bytes.
  for (auto [port, value] : std::vector<std::pair<uint16_t, uint8_t>>{
           {0x0A, 0x05}, {0x0C, 0}, {0x0B, 0x49}, {0x02, 0}, {0x02, 0}, {0x03, 0xFF}, {0x03, 0x0F}, {0x83, 1},
           {0x0A, 0x01}})
    out(port, value);
  // Time constant 131 gives 1,000,000 / (256 - 131) = 8000 Hz. The 4096 samples last 512 ms, so
  // the block is still playing when the program ends.
  for (uint8_t byte : {0xD1, 0x40, 131, 0x14, 0xFF, 0x0F}) out(0x22C, byte);
  const pc::Nanos end = machine.Now() + 3 * kMs;
  // The empty event gives the halted machine a moment to wake at; the loop goes on halting if
  // something else wakes it sooner.
  machine.scheduler().Schedule(end, &host, [] {});
  while (machine.Now() < end) machine.Halt();
  EXPECT_TRUE(host.audio.empty());
  machine.FlushAudio();
  // 3 ms at 8 kHz are 24 samples.
  EXPECT_GE(host.AudioSamples(pc::AudioSource::kSoundBlaster).size(), 24u);
}

// ---- Starting part-way ------------------------------------------------------------------

TEST(StartAt, TheInnerHostSeesNothingBeforeTheMoment) {
  auto inner = std::make_unique<TestHost>();
  // Taken before the move: the host owns the object from then on, but its address stays the same.
  TestHost& seen = *inner;
  seen.AddKey(10 * kMs, 0x1C);
  StartAtHost host(std::move(inner), std::nullopt);
  Screen screen;
  const std::vector<int16_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};

  host.Present(screen.Graphics(100 * kMs));
  host.Audio(Block(pc::AudioSource::kSoundBlaster, 1000, 1, samples, 100 * kMs));
  host.Pace(100 * kMs);
  EXPECT_EQ(host.PollKey(100 * kMs)->scan_code, 0x1C) << "keys always pass";

  // The moment is 2503.5 ms, between two samples of the block below. At 1000 Hz from 2500 ms,
  // sample 4 at 2504 ms is the first one after it, so values 5 to 8 remain.
  host.GoLive(2503 * kMs + 500'000);  // a scene starts
  // Were this to count, the frame at 2510 ms would be held back too.
  host.GoLive(3000 * kMs);             // only the first moment counts
  // Handed over after GoLive but stamped before the moment, so it is dropped: the scan-out's own
  // time decides.
  host.Present(screen.Graphics(2500 * kMs));
  host.Audio(Block(pc::AudioSource::kSoundBlaster, 1000, 1, samples, 2500 * kMs));
  host.Present(screen.Graphics(2510 * kMs));
  host.Pace(2510 * kMs);
  EXPECT_EQ(seen.present_times, std::vector<pc::Nanos>{2510 * kMs});
  EXPECT_EQ(seen.last_pace, 2510 * kMs);
  ASSERT_EQ(seen.audio.size(), 1u);
  EXPECT_EQ(seen.audio[0].start, 2504 * kMs) << "the block goes on from its first sample after the moment";
  EXPECT_EQ(seen.audio[0].samples, (std::vector<int16_t>{5, 6, 7, 8}));
}

// ---- Progress ------------------------------------------------------------------------------

TEST(Progress, TheLineShowsSceneTimePercentSpeedAndTimeLeft) {
  // 90 of 360 s is 25 %, five of twenty marks. The remaining 270 s at 12.5x take 21.6 s, shown as
  // 0:22.
  EXPECT_EQ(ProgressBar::Line("town", 90 * kSecond, 360 * kSecond, 12.5),
            "[#####...............]  25%  town  1:30.0 of 6:00.0  12.5x real time  0:22 left");
  EXPECT_EQ(ProgressBar::Line("setup", 0, std::nullopt, std::nullopt),
            "[....................]   0%  setup  0:00.0 of ?")
      << "the length is not known yet";
  EXPECT_EQ(ProgressBar::Line("credits", 400 * kSecond, 360 * kSecond, std::nullopt),
            "[###################.]  99%  credits  6:40.0 of 6:00.0")
      << "a show longer than measured waits at 99 %";
  // The final argument marks the end, which allows 100 % and leaves out the time left.
  EXPECT_EQ(ProgressBar::Line("end", 360 * kSecond, 360 * kSecond, 300.0, true),
            "[####################] 100%  end  6:00.0 of 6:00.0  300.0x real time");
  // 367.9 s of show in 230 s is 1.5996, rounded to 1.6.
  EXPECT_EQ(ProgressBar::Summary("fluxor: wrote show.mp4", 367'900'000'000, std::chrono::seconds(230)),
            "fluxor: wrote show.mp4: 6:07.9 of the show in 3:50.0, 1.6x real time");
}

TEST(Progress, TheBarEndsAtTheShowsLengthWithASummaryLine) {
  std::ostringstream out;
  pc::Nanos asked = 0;
  {
    // Stands in for the measurement of the show's length; returning no value would make the bar
    // ask again later.
    ProgressBar bar(out, [&asked](bool) -> std::optional<pc::Nanos> {
      ++asked;
      return 10 * kSecond;
    });
    bar.Update(0);
    // The scope closes next, so the text examined below includes whatever the destructor writes.
    bar.Finish(10 * kSecond, "fluxor: wrote nothing");
  }
  const std::string text = out.str();
  EXPECT_NE(text.find("100%  end  0:10.0 of 0:10.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\nfluxor: wrote nothing: 0:10.0 of the show in "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n') << "the summary stays; the destructor clears nothing more";
  EXPECT_EQ(asked, 1) << "the length is asked for until it is known";
}

}  // namespace
