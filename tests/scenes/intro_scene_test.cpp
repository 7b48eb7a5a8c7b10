// Headless runs of the whole program with the intro as its only scene, on the
// data file the build makes: the timeline's phases and waits, ESC at several
// moments, a slow machine, and frames compared with what the intro's parts
// must show. Set FLUXOR_TEST_PNG_DIR to a directory to get the frames as PNG.
#include "scenes/intro/intro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "render/blits.h"
#include "render/glyph_bank.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/trig.h"
#include "scenes/intro/intro_tables.h"
#include "show/startup.h"
#include "tests/render/render_test_support.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"
#include "tests/support/timeline_log.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
constexpr pc::Nanos kRetrace = kSecond / 70;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

// ---- The timeline log --------------------------------------------------------

using TimelineEvent = timeline_log::Event;
using timeline_log::ReadTimeline;

std::vector<std::string> Phases(const std::vector<TimelineEvent>& events) {
  std::vector<std::string> names;
  for (const TimelineEvent& e : events) {
    if (e.ev == "phase") names.push_back(e.name);
  }
  return names;
}

const TimelineEvent* Find(const std::vector<TimelineEvent>& events, const std::string& ev,
                          const std::string& name = {}) {
  for (const TimelineEvent& e : events) {
    if (e.ev == ev && (name.empty() || e.name == name || e.what == name)) return &e;
  }
  return nullptr;
}

pc::Nanos PhaseStart(const std::vector<TimelineEvent>& events, const std::string& name) {
  const TimelineEvent* e = Find(events, "phase", name);
  return e != nullptr ? e->t : -1;
}

const std::vector<std::string> kIntroPhases = {"opening",  "approach", "letters1", "letters2", "letters3",
                                               "letters4", "rise",     "bounce",   "hold",     "shrink"};

// ---- Running the program ---------------------------------------------------

const std::array<SceneEntry, 1> kIntroOnly = {&IntroScene};

struct RunResult {
  int code = -1;
  std::vector<TimelineEvent> timeline;
};

// Answers the sound setup with `answers` (one digit a tenth of a second
// apart) and runs the program on the attached machine with the intro as its
// only scene.
RunResult RunIntro(pc::Machine& machine, TestHost& host, const std::string& answers,
                   const std::filesystem::path& timeline) {
  pc::Nanos at = 100 * kMillisecond;
  for (char digit : answers) {
    host.PressKey(at, pc::KeyStrokeOfCharacter(digit)->make_code);
    at += 100 * kMillisecond;
  }
  machine.timeline().Open(timeline.string());
  RunResult result;
  result.code = RunProgramEntry(kIntroOnly);
  machine.timeline().Close();
  result.timeline = ReadTimeline(timeline);
  return result;
}

// The timeline of the show without sound at 70 frames a second, run once on a
// machine of its own: the moments the other runs aim at.
const std::vector<TimelineEvent>& ReferenceTimeline(pc::Machine& attached) {
  static const std::vector<TimelineEvent> reference = [&] {
    pc::MachineConfig config;
    config.current_directory = std::filesystem::temp_directory_path();
    config.file_overrides[DataFileName] = kDataFile;
    TestHost host;
    pc::Machine machine(config, host);
    AttachMachine(&machine);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("fluxor-intro-reference-" + std::to_string(::getpid()) + ".jsonl");
    RunResult result = RunIntro(machine, host, "2", path);
    std::filesystem::remove(path);
    AttachMachine(&attached);
    return result.timeline;
  }();
  return reference;
}

class IntroShow : public MachineFixture {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
  }

  RunResult Run(const std::string& answers) { return RunIntro(machine(), host, answers, directory() / "timeline.jsonl"); }

  // The newest scan-out at machine time `t`.
  void SnapshotAt(pc::Nanos t, TestHost::Frame* into) {
    machine().scheduler().Schedule(t, this, [this, into] { *into = host.last_frame; });
  }

  uint8_t VideoMode() { return *machine().Linear(pc::bda::kVideoMode); }
};

// ---- Phases and waits ---------------------------------------------------------

// Ticks from the music's start to the first letters: five turns of c, 1440
// ticks each, at the main phase's tick rate.
pc::Nanos LettersDelay(uint16_t divisor) { return 7200LL * divisor * kSecond / 1193182; }

TEST_F(IntroShow, WithoutSoundEveryPhaseRunsAndTheHoldLasts245Retraces) {
  const RunResult run = Run("2");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(VideoMode(), 0x03);
  ASSERT_NE(Find(run.timeline, "scene", "intro"), nullptr);
  EXPECT_EQ(Phases(run.timeline), kIntroPhases);

  const TimelineEvent* first_picture = Find(run.timeline, "wait", "retraces=70");
  ASSERT_NE(first_picture, nullptr);
  EXPECT_NEAR(first_picture->t - PhaseStart(run.timeline, "opening"), 160 * kRetrace, kMillisecond) << "the wipe-in";
  EXPECT_NEAR(first_picture->end - first_picture->t, 70 * kRetrace, kRetrace);

  const pc::Nanos letters = PhaseStart(run.timeline, "letters1") - PhaseStart(run.timeline, "approach");
  EXPECT_NEAR(letters, LettersDelay(1790), kRetrace) << "about 10.8 s";

  const TimelineEvent* hold = Find(run.timeline, "wait", "order>=8 or retraces=245");
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->t, PhaseStart(run.timeline, "hold"));
  // 245 retraces waited for; the first may begin at once.
  EXPECT_GE(hold->end - hold->t, 244 * kRetrace);
  EXPECT_LE(hold->end - hold->t, 245 * kRetrace);
  // The bounce: 272 records at 558.6 ticks a second, one record per 16 ticks.
  EXPECT_NEAR(PhaseStart(run.timeline, "hold") - PhaseStart(run.timeline, "bounce"), 272LL * 16 * 2136 * kSecond / 1193182,
              2 * kRetrace);
  EXPECT_NE(Find(run.timeline, "frames"), nullptr) << "the intro ran to its end";
}

struct CardCase {
  const char* name;
  std::string answers;
  uint16_t main_divisor;  // 1790 after the Sound Blaster's correction
};

class IntroWithSound : public IntroShow, public ::testing::WithParamInterface<CardCase> {};

TEST_P(IntroWithSound, LettersFollowTheMusicStartAndTheHoldEndsAtOrderEight) {
  const RunResult run = Run(GetParam().answers);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(Phases(run.timeline), kIntroPhases);
  const TimelineEvent* order1 = nullptr;
  const TimelineEvent* order8 = nullptr;
  for (const TimelineEvent& e : run.timeline) {
    if (e.ev == "order" && e.value == 1 && order1 == nullptr) order1 = &e;
    if (e.ev == "order" && e.value == 8 && order8 == nullptr) order8 = &e;
  }
  ASSERT_NE(order1, nullptr) << "the music starts";
  EXPECT_GE(order1->t, PhaseStart(run.timeline, "approach") - 5 * kMillisecond);
  EXPECT_NEAR(PhaseStart(run.timeline, "letters1") - PhaseStart(run.timeline, "approach"),
              LettersDelay(GetParam().main_divisor), kRetrace);

  const TimelineEvent* hold = Find(run.timeline, "wait", "order>=8 or retraces=245");
  ASSERT_NE(hold, nullptr);
  ASSERT_NE(order8, nullptr);
  EXPECT_GT(order8->t, hold->t) << "the music reaches order 8 during the hold";
  EXPECT_GE(hold->end, order8->t);
  EXPECT_LE(hold->end, order8->t + kRetrace) << "the hold ends at the first retrace after order 8";
  EXPECT_LT(hold->end - hold->t, 244 * kRetrace);
}

INSTANTIATE_TEST_SUITE_P(Cards, IntroWithSound,
                         ::testing::Values(CardCase{"SoundBlaster16000", "02", 1749},
                                           CardCase{"SoundBlaster8000", "00", 1756},
                                           CardCase{"UltraSound", "1", 1790}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ESC --------------------------------------------------------------------

struct EscCase {
  const char* name;
  const char* phase;     // ESC is held from this phase's start plus `after`
  pc::Nanos after;
  const char* seen_in;   // the phase whose test sees it
  pc::Nanos within;      // one step of that phase's loop
};

class IntroEsc : public IntroShow, public ::testing::WithParamInterface<EscCase> {};

TEST_P(IntroEsc, HeldEscEndsTheProgramAtTheNextTest) {
  const EscCase& c = GetParam();
  const std::vector<TimelineEvent>& reference = ReferenceTimeline(machine());
  const pc::Nanos pressed = PhaseStart(reference, c.phase) + c.after;
  host.AddKey(pressed, pc::kScanEscape);

  const RunResult run = Run("2");

  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(VideoMode(), 0x03);
  const TimelineEvent* esc = Find(run.timeline, "esc");
  ASSERT_NE(esc, nullptr);
  const pc::Nanos from = std::max(pressed, PhaseStart(reference, c.seen_in));
  EXPECT_GE(esc->t, from);
  EXPECT_LE(esc->t, from + c.within);
  EXPECT_EQ(Phases(run.timeline).back(), c.seen_in);
  EXPECT_EQ(Find(run.timeline, "frames"), nullptr) << "the intro did not run to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, IntroEsc,
    ::testing::Values(EscCase{"WipeIn", "opening", 1 * kSecond, "opening", kRetrace + kMillisecond},
                      EscCase{"FirstPictureWait", "opening", 2800 * kMillisecond, "opening", kRetrace + kMillisecond},
                      EscCase{"WipeToBlack", "opening", 4500 * kMillisecond, "opening", kRetrace + kMillisecond},
                      EscCase{"Approach", "approach", 500 * kMillisecond, "approach", kRetrace + kMillisecond},
                      EscCase{"Letters", "letters2", 2 * kSecond, "letters2", kRetrace + kMillisecond},
                      // The bounce has no ESC test: the hold's first retrace sees it.
                      EscCase{"Bounce", "bounce", 1 * kSecond, "hold", kRetrace + kMillisecond},
                      EscCase{"Hold", "hold", 1 * kSecond, "hold", kRetrace + kMillisecond},
                      EscCase{"Shrink", "shrink", 500 * kMillisecond, "shrink", kRetrace + kMillisecond}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A slow machine -----------------------------------------------------------

TEST_F(IntroShow, AtTenFramesASecondTheTimingFollowsTheTicks) {
  config.pacing = pc::FramePacing::kFixedRate;
  config.fps = 10;
  Boot();
  TestHost::Frame letters{};
  const std::vector<TimelineEvent>& reference = ReferenceTimeline(machine());
  SnapshotAt(PhaseStart(reference, "letters1"), &letters);

  const RunResult run = Run("2");

  EXPECT_EQ(Phases(run.timeline), kIntroPhases);
  EXPECT_NEAR(PhaseStart(run.timeline, "letters1") - PhaseStart(run.timeline, "approach"), LettersDelay(1790),
              kSecond / 10 + kMillisecond);
  // The fade started and ran to its end; its last step, 66 ticks after the
  // one before, used an angle a little below 90 degrees.
  ASSERT_EQ(letters.dac.size(), 768u);
  int last_step_degrees = -1;
  for (int d = 80; d <= 90; ++d) {
    bool all = true;
    for (int i = 9; i < 768; ++i) all &= letters.dac[i] == ((DacPalette[i] * SineTable[d]) >> 10);
    if (all) last_step_degrees = d;
  }
  EXPECT_GE(last_step_degrees, 85);
}

// ---- Frames -----------------------------------------------------------------------

// A picture chunk of the data file, decoded.
std::vector<uint8_t> DecodedPicture(int chunk) {
  std::ifstream in(kDataFile, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> pixels(kSegmentBytes);
  DecodePictureBody(reinterpret_cast<const uint8_t*>(file.data()) + ChunkDirectory[chunk], ChunkByteCounts[chunk],
                    pixels.data(), kFrameBytes);
  pixels.resize(kFrameBytes);
  return pixels;
}

// The title picture magnified four times at the camera path's last window.
std::vector<uint8_t> ZoomedTitle(const std::vector<uint8_t>& title) {
  std::memcpy(PictureBuffer, title.data(), kFrameBytes);
  ZoomBlit(1280, 800, 120, 75);
  return std::vector<uint8_t>(BackBuffer, BackBuffer + kFrameBytes);
}

// The camera path record whose 4× window the frame shows below the letters
// (rows 106 to 199), where it differs from it only by flag dots; -1 if none.
int CameraRecordShown(const TestHost::Frame& frame, const std::vector<uint8_t>& title) {
  const CameraPath path = BuildCameraPath();
  std::memcpy(PictureBuffer, title.data(), kFrameBytes);
  for (int k = 0; k < kCameraPathPoints; ++k) {
    ZoomBlit(1280, 800, path[k].x, path[k].y);
    int dots = 0;
    bool only_dots = true;
    for (int i = 106 * kScreenWidth; i < kFrameBytes && only_dots; ++i) {
      if (frame.pixels[i] == BackBuffer[i]) continue;
      only_dots = (frame.pixels[i] == 1 || frame.pixels[i] == 2) && ++dots <= kFlagDotCount;
    }
    if (only_dots) return k;
  }
  return -1;
}

void DumpIfAsked(const std::string& name, const TestHost::Frame& frame) {
  if (frame.pixels.size() != static_cast<size_t>(kFrameBytes)) return;
  render_test::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) palette[i][k] = static_cast<uint8_t>(frame.dac[3 * i + k] * 255 / 63);
  }
  std::memcpy(BackBuffer, frame.pixels.data(), kFrameBytes);
  render_test::DumpFrameIfAsked("intro-" + name, palette);
}

// How many of a group's letters show one of their tile's rows in their column.
int LettersShown(const TestHost::Frame& frame, int group) {
  const LetterTexts texts = BuildLetterTexts();
  int shown = 0;
  for (int i = texts.group_start[group]; i < texts.group_start[group + 1]; ++i) {
    const Letter& letter = texts.letters[i];
    bool found = false;
    for (int y = 0; y < kScreenHeight && !found; ++y) {
      for (int r = 0; r < kGlyphSize && !found; ++r) {
        found = std::memcmp(frame.pixels.data() + y * kScreenWidth + letter.column,
                            GlyphBank.data() + letter.tile * kGlyphBytes + r * kGlyphRowBytes, kGlyphSize) == 0;
      }
    }
    shown += found ? 1 : 0;
  }
  return shown;
}

struct Moment {
  const char* name;
  const char* phase;
  pc::Nanos after;
};

constexpr Moment kMoments[] = {
    {"first-picture-half-wiped", "opening", 80 * kRetrace + 5 * kMillisecond},
    {"first-picture", "opening", 200 * kRetrace + 5 * kMillisecond},
    {"first-picture-half-black", "opening", 310 * kRetrace + 5 * kMillisecond},
    {"blackout-flag-far", "approach", 300 * kMillisecond},
    {"fading-in", "approach", 2500 * kMillisecond},
    {"flag-close", "approach", 6 * kSecond},
    {"letters-group1", "letters1", 1800 * kMillisecond},
    {"letters-group2", "letters2", 2 * kSecond},
    {"letters-group3", "letters3", 2 * kSecond},
    {"letters-group4", "letters4", 2 * kSecond},
    {"flag-rising", "rise", 1 * kSecond},
    {"last-main-frame", "bounce", 1 * kMillisecond},
    {"first-bounce-frame", "bounce", kRetrace + kMillisecond},
    {"bounce", "bounce", 2 * kSecond},
    {"hold", "hold", 1 * kSecond},
    {"shrink-early", "shrink", 500 * kMillisecond},
    {"shrink-late", "shrink", 1800 * kMillisecond},
};
constexpr int kMomentCount = static_cast<int>(std::size(kMoments));

TEST_F(IntroShow, FramesShowEachPartOfTheIntro) {
  const std::vector<TimelineEvent>& reference = ReferenceTimeline(machine());
  std::array<TestHost::Frame, kMomentCount> frames{};
  for (int i = 0; i < kMomentCount; ++i) SnapshotAt(PhaseStart(reference, kMoments[i].phase) + kMoments[i].after, &frames[i]);

  const RunResult run = Run("2");
  ASSERT_EQ(run.code, 0);
  for (int i = 0; i < kMomentCount; ++i) {
    ASSERT_EQ(frames[i].pixels.size(), static_cast<size_t>(kFrameBytes)) << kMoments[i].name;
    DumpIfAsked(kMoments[i].name, frames[i]);
  }
  auto frame = [&](const std::string& name) -> const TestHost::Frame& {
    for (int i = 0; i < kMomentCount; ++i) {
      if (name == kMoments[i].name) return frames[i];
    }
    throw std::logic_error("no moment " + name);
  };
  auto pixel = [](const TestHost::Frame& f, int x, int y) { return f.pixels[y * kScreenWidth + x]; };
  const std::vector<uint8_t> first_picture = DecodedPicture(15);
  const std::vector<uint8_t> title = DecodedPicture(0);

  // Half wiped in: the edges show the picture, the middle is still black;
  // half wiped out the other way round.
  EXPECT_EQ(pixel(frame("first-picture-half-wiped"), 0, 0), first_picture[0]);
  EXPECT_EQ(pixel(frame("first-picture-half-wiped"), 319, 199), first_picture[kFrameBytes - 1]);
  EXPECT_EQ(pixel(frame("first-picture-half-wiped"), 160, 100), 0);
  EXPECT_EQ(frame("first-picture").pixels, first_picture);
  EXPECT_EQ(pixel(frame("first-picture-half-black"), 0, 0), 0);
  EXPECT_EQ(pixel(frame("first-picture-half-black"), 160, 100), first_picture[100 * kScreenWidth + 160]);

  // The blackout: colours 3 to 255 black, 0 to 2 the title picture's.
  const TestHost::Frame& blackout = frame("blackout-flag-far");
  for (int i = 9; i < 768; ++i) ASSERT_EQ(blackout.dac[i], 0) << "DAC byte " << i;
  EXPECT_EQ(std::vector<uint8_t>(blackout.dac.begin(), blackout.dac.begin() + 9),
            std::vector<uint8_t>(DacPalette, DacPalette + 9));
  EXPECT_NE(frame("fading-in").dac, blackout.dac);
  EXPECT_NE(frame("fading-in").dac, frame("flag-close").dac);
  EXPECT_EQ(frame("flag-close").dac, std::vector<uint8_t>(DacPalette, DacPalette + 768)) << "the fade is over";

  // Falling letters of each group, in their tiles.
  EXPECT_GE(LettersShown(frame("letters-group1"), 0), 6);
  EXPECT_GE(LettersShown(frame("letters-group2"), 1), 4);
  EXPECT_GE(LettersShown(frame("letters-group3"), 2), 6);
  EXPECT_GE(LettersShown(frame("letters-group4"), 3), 3);
  EXPECT_EQ(LettersShown(frame("flag-rising"), 3), 0);
  // While letters fall the window keeps circling the large ellipse.
  for (const char* name : {"letters-group1", "letters-group2", "letters-group3", "letters-group4"}) {
    const int k = CameraRecordShown(frame(name), title);
    EXPECT_GE(k, 0) << name;
    EXPECT_LT(k, kLargeEllipsePoints) << name;
  }

  // The last frame of the main phase shows the path's end window, with the
  // flag's dots over it; the bounce starts from the same window.
  const std::vector<uint8_t> zoomed = ZoomedTitle(title);
  int dots = 0;
  for (int i = 0; i < kFrameBytes; ++i) {
    const uint8_t shown = frame("last-main-frame").pixels[i];
    if (shown == zoomed[i]) continue;
    ++dots;
    EXPECT_TRUE(shown == 1 || shown == 2) << "offset " << i;
  }
  EXPECT_LE(dots, kFlagDotCount);
  // The next frame shown zooms out from that window: one of the bounce
  // table's first records.
  const BounceTable bounce = BuildBounceTable();
  bool from_the_start = false;
  for (int j = 0; j < 2; ++j) {
    std::memcpy(PictureBuffer, title.data(), kFrameBytes);
    ZoomBlit(bounce[j].width, bounce[j].height, bounce[j].x, bounce[j].y);
    from_the_start |= std::equal(BackBuffer, BackBuffer + kFrameBytes, frame("first-bounce-frame").pixels.begin());
  }
  EXPECT_TRUE(from_the_start);
  EXPECT_EQ(frame("hold").pixels, title) << "the whole title picture";

  // The shrink: the picture reduced into one of the shrink table's rectangles.
  const ShrinkTable shrink = BuildShrinkTable();
  for (const char* name : {"shrink-early", "shrink-late"}) {
    SCOPED_TRACE(name);
    const TestHost::Frame& f = frame(name);
    int left = kScreenWidth, top = kScreenHeight, right = -1, bottom = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (pixel(f, x, y) == 0) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    bool matches = false;
    for (int j = 1; j < shrink.count; ++j) {
      const PictureWindow& w = shrink.windows[j];
      matches |= left == w.x && top == w.y && right - left + 1 >= w.width && right - left + 1 <= w.width + 2;
    }
    EXPECT_TRUE(matches) << "box " << left << "," << top << " to " << right << "," << bottom;
  }
}

}  // namespace

namespace {

// The main phase's second frame (the first is replaced before a retrace
// shows it) has the flag 1792 units away (the approach's distance at 90
// degrees, 7340032), 50 units below its axis and centred on column 160 and
// row 100, turned by (2, 2, 4) degrees and waved by 16 ticks: every dot
// where ProjectPoint puts it from there.
TEST_F(IntroShow, TheSecondFlagIsProjectedAroundColumn160Row100From1792Units) {
  const std::vector<TimelineEvent>& reference = ReferenceTimeline(machine());
  TestHost::Frame frame;
  SnapshotAt(PhaseStart(reference, "approach") + kRetrace + kMillisecond, &frame);
  ASSERT_EQ(Run("2").code, 0);
  ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(kFrameBytes));

  // The colour of the last dot drawn at each pixel.
  BuildRotation(2, 2, 4);
  std::vector<int> want(kFrameBytes, -1);
  for (int j = 0; j <= 16; ++j) {
    for (int i = 0; i <= 28; ++i) {
      const int phase = (640 * std::min(j, 16 - j) + 640 * i + 384) % 5760;
      const ProjectedPoint p = ProjectPoint(-71 + 5 * i, ((7 * SineTable[phase / 16]) >> 10) + 50, -41 + 5 * j, 7340032);
      want[(p.v + 100) * kScreenWidth + p.h + 160] = (i >= 9 && i <= 12) || (j >= 7 && j <= 9) ? 2 : 1;
    }
  }
  int dots = 0, wrong = 0;
  for (int offset = 0; offset < kFrameBytes; ++offset) {
    if (want[offset] < 0) continue;
    ++dots;
    if (frame.pixels[offset] != want[offset]) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "of " << dots << " dots' pixels, away from the flag's centre, distance or drop";
}

}  // namespace
