// The whole show, headless, on every sound path: from the setup answers to
// the exit, every scene of the chain in order, the music cues in step; and
// ESC at many moments of the show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "pc/keyboard.h"
#include "pc/memory_map.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "show/chain.h"
#include "show/startup.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/program_entry.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;
constexpr pc::Nanos kSecond = 1000 * kMillisecond;
const std::filesystem::path kDataFile = FLUXOR_BINARY_DIR "/FLUXOR.EXE";

const std::vector<std::string> kChain = {"intro", "tile",  "starcube", "meshes", "shatter", "dots",
                                         "balls", "town",  "cube",     "tunnel", "credits"};

// The fields of the timeline's lines this file looks at.
struct Event {
  std::string ev, name, what;
  double t = 0, end = -1;
  int value = -1;
};

std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 3;
  if (line[begin] == '"') return line.substr(begin + 1, line.find('"', begin + 1) - begin - 1);
  return line.substr(begin, line.find_first_of(",}", begin) - begin);
}

std::vector<Event> ReadTimeline(const std::filesystem::path& path) {
  std::vector<Event> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Event e;
    e.ev = Field(line, "ev");
    e.name = Field(line, "name");
    e.what = Field(line, "what");
    e.t = std::stod(Field(line, "t"));
    if (const std::string end = Field(line, "end"); !end.empty()) e.end = std::stod(end);
    if (const std::string value = Field(line, "value"); !value.empty()) e.value = std::stoi(value);
    if (const std::string code = Field(line, "code"); !code.empty()) e.value = std::stoi(code);
    events.push_back(e);
  }
  return events;
}

std::vector<std::string> SceneNames(const std::vector<Event>& events) {
  std::vector<std::string> names;
  for (const Event& e : events)
    if (e.ev == "scene") names.push_back(e.name);
  return names;
}

// When OrderCounter first reached `value`; -1 when it never did.
double OrderTime(const std::vector<Event>& events, int value) {
  for (const Event& e : events)
    if (e.ev == "order" && e.value == value) return e.t;
  return -1;
}

const Event* Wait(const std::vector<Event>& events, const std::string& prefix) {
  for (const Event& e : events)
    if (e.ev == "wait" && e.what.rfind(prefix, 0) == 0) return &e;
  return nullptr;
}

class ShowDirectory {
 public:
  ShowDirectory() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string safe = name;
    for (char& c : safe)
      if (c == '/') c = '_';
    dir_ = std::filesystem::path(::testing::TempDir()) / ("fluxor-show-" + std::to_string(::getpid()) + "-" + safe);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ShowDirectory() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

struct SoundPath {
  const char* label;
  std::vector<std::string> args;  // the answers on the command line
  std::string keys;               // the same answers typed at the setup screen
  bool music;
  double sample_period = 0;       // the Sound Blaster's, in seconds
};

const std::vector<SoundPath> kSoundPaths = {
    {"none", {"--sound", "none"}, "2", false},
    {"sb8000", {"--sound", "sb", "--rate", "8000"}, "00", true, 125e-6},
    {"sb10000", {"--sound", "sb", "--rate", "10000"}, "01", true, 100e-6},
    {"sb16000", {"--sound", "sb", "--rate", "16000"}, "02", true, 62e-6},
    {"sb20000", {"--sound", "sb", "--rate", "20000"}, "03", true, 50e-6},
    {"gus", {"--sound", "gus"}, "1", true},
};

constexpr double kRowSeconds = 0.12;  // speed 6 at tempo 125

// The mean length of a row between the order changes from `from` to `to`
// (machine times), each change a whole number of 0.12 s rows after the last;
// the shortest stretch is one row.
double RowLength(const std::vector<Event>& events, double from, double to) {
  double rows = 0, seconds = 0, last = -1;
  for (const Event& e : events) {
    if (e.ev != "order" || e.t < from || e.t > to) continue;
    if (last >= 0) {
      rows += std::round((e.t - last) / kRowSeconds);
      seconds += e.t - last;
    }
    last = e.t;
  }
  return rows > 0 ? seconds / rows : 0;
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<int16_t> ReadWavSamples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t data = bytes.find("data");
  if (data == std::string::npos) return {};
  std::vector<int16_t> samples((bytes.size() - data - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
  return samples;
}

// What the sound track shows of the music between its first and its last
// sound: samples at full scale, and the longest stretch of silence in
// stereo frames.
struct TrackFaults {
  size_t clipped = 0;
  size_t longest_silence = 0;
};
TrackFaults FaultsOf(const std::vector<int16_t>& samples) {
  TrackFaults faults;
  size_t first = samples.size() / 2, last = 0;
  for (size_t f = 0; f < samples.size() / 2; ++f) {
    if (samples[2 * f] == 0 && samples[2 * f + 1] == 0) continue;
    first = std::min(first, f);
    last = f;
  }
  size_t silence = 0;
  for (size_t f = first; f <= last && f < samples.size() / 2; ++f) {
    for (int c = 0; c < 2; ++c)
      if (samples[2 * f + c] == INT16_MIN || samples[2 * f + c] == INT16_MAX) ++faults.clipped;
    silence = samples[2 * f] == 0 && samples[2 * f + 1] == 0 ? silence + 1 : 0;
    faults.longest_silence = std::max(faults.longest_silence, silence);
  }
  return faults;
}

class WholeShow : public ::testing::TestWithParam<SoundPath> {};

TEST_P(WholeShow, RunsEveryScenePastTheMusicCuesToExitZero) {
  if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
  const SoundPath& sound = GetParam();
  ShowDirectory dir;
  const std::filesystem::path timeline = dir.path() / "timeline.jsonl";
  const std::filesystem::path wav = dir.path() / "sound.wav";
  std::vector<std::string> args = {"--headless", "--data", kDataFile.string(), "--timeline", timeline.string(),
                                   "--wav", wav.string()};
  args.insert(args.end(), sound.args.begin(), sound.args.end());
  // As on a terminal, with the progress bar.
  RunPlace place{dir.path(), dir.path(), {}, true};
  std::ostringstream out, err;
  ASSERT_EQ(RunFluxor(args, place, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "") << "the show leaves a cleared text screen";

  const std::vector<Event> events = ReadTimeline(timeline);
  EXPECT_EQ(SceneNames(events), kChain);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().ev, "exit");
  EXPECT_EQ(events.back().value, 0);

  // The bar's total is this path's length, and the bar ends there.
  const auto tenths = static_cast<int>(events.back().t * 10);
  char length[32];
  std::snprintf(length, sizeof length, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  const std::string progress = err.str();
  EXPECT_NE(progress.find(std::string("100%  end  ") + length + " of " + length), std::string::npos)
      << progress.substr(progress.size() > 400 ? progress.size() - 400 : 0);
  EXPECT_NE(progress.find("\nfluxor: wrote " + wav.string() + ", " + timeline.string() + ": " + length + " of the show in "),
            std::string::npos);

  const Event* hold = Wait(events, "order>=8");
  const Event* shatter = Wait(events, "order>=19");
  const Event* town = Wait(events, "order>=33");
  if (!sound.music) {
    // The counters never move: the intro holds its full 245 retraces and
    // the later cues are skipped.
    ASSERT_NE(hold, nullptr);
    EXPECT_NEAR(hold->end - hold->t, 3.5, 0.02);
    EXPECT_EQ(shatter, nullptr);
    EXPECT_EQ(town, nullptr);
    return;
  }
  ASSERT_NE(hold, nullptr);
  ASSERT_NE(shatter, nullptr);
  ASSERT_NE(town, nullptr);
  // The music from its first sound to the end: nothing at full scale, and
  // no silence of more than 1 ms (48 frames) in it.
  const TrackFaults faults = FaultsOf(ReadWavSamples(wav));
  EXPECT_EQ(faults.clipped, 0u);
  EXPECT_LE(faults.longest_silence, 48u);
  std::cout << "[ waits    ] " << sound.label << ": intro hold " << hold->end - hold->t << " s, shatter "
            << shatter->end - shatter->t << " s, town " << town->end - town->t << " s\n";
  // The intro's hold ends at the retrace after entry 7 starts, within 2 s;
  // the shatter waits at most 1 s for entry 18, the town flight at most 2 s
  // for entry 32.
  EXPECT_LE(hold->end - hold->t, 2.0);
  EXPECT_GE(hold->end, OrderTime(events, 8));
  EXPECT_LE(hold->end, OrderTime(events, 8) + 1.0 / 70 + 0.001);
  EXPECT_LE(shatter->end - shatter->t, 1.0);
  EXPECT_NEAR(shatter->end, OrderTime(events, 19), 0.001);
  EXPECT_LE(town->end - town->t, 2.0);
  EXPECT_NEAR(town->end, OrderTime(events, 33), 0.001);
  // The song loops on its last entry during the credits.
  EXPECT_GT(OrderTime(events, 51), 0);
  if (sound.sample_period > 0) {
    // The Sound Blaster's rows in the credits last as long as in the scenes
    // before them (the tunnel and the cube: entries 38 to 48), one block
    // and the DSP's idle sample each; at 20000 Hz that is 120 ms.
    double credits = 0;
    for (const Event& e : events)
      if (e.ev == "scene" && e.name == "credits") credits = e.t;
    const double before = RowLength(events, OrderTime(events, 38), OrderTime(events, 48));
    const double during = RowLength(events, credits, events.back().t);
    EXPECT_NEAR(during, before, sound.sample_period) << sound.label;
    if (std::string(sound.label) == "sb20000") {
      EXPECT_NEAR(during, kRowSeconds, sound.sample_period + 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SoundPaths, WholeShow, ::testing::ValuesIn(kSoundPaths),
                         [](const ::testing::TestParamInfo<SoundPath>& info) { return std::string(info.param.label); });

// A host that keeps a digest of every scan-out and every audio block, in
// order, instead of the pictures and samples themselves.
class DigestHost : public TestHost {
 public:
  void Present(const pc::ScanOut& scan_out) override {
    Add(frames, scan_out.time);
    Add(frames, scan_out.graphics);
    if (scan_out.graphics) {
      Add(frames, Bytes(scan_out.pixels, 320 * 200));
      Add(frames, Bytes(scan_out.dac, 256 * 3));
    } else {
      Add(frames, Bytes(scan_out.text, 80 * 25 * 2));
      Add(frames, scan_out.cursor_row * 80 + scan_out.cursor_col);
    }
    ++frame_count;
  }

  void Audio(const pc::AudioBlock& block) override {
    Add(audio, static_cast<int>(block.source) * 1'000'000 + block.rate_hz * 2 + block.channels);
    Add(audio, block.start);
    Add(audio, Bytes(block.samples, block.frames * static_cast<size_t>(block.channels) * sizeof(int16_t)));
  }

  uint64_t frames = 0, audio = 0;
  int frame_count = 0;

 private:
  static std::string_view Bytes(const void* data, size_t size) { return {static_cast<const char*>(data), size}; }
  static void Add(uint64_t& digest, std::string_view bytes) {
    digest = digest * 1'000'003 ^ std::hash<std::string_view>{}(bytes);
  }
  static void Add(uint64_t& digest, int64_t value) { digest = digest * 1'000'003 ^ static_cast<uint64_t>(value); }
};

// What one show gave: its pictures, its sound and its timeline.
struct ShowBytes {
  int code = -1;
  int frame_count = 0;
  uint64_t frames = 0, audio = 0;
  std::string timeline;
  bool operator==(const ShowBytes&) const = default;
};

// Runs the show through the program entry on a machine of its own, the setup
// answered by keys, in this process: to its end, or to ESC at `esc_at`.
ShowBytes RunShowInProcess(const SoundPath& sound, const std::filesystem::path& dir, pc::Nanos esc_at = 0) {
  DigestHost host;
  pc::Nanos key_at = 100 * kMillisecond;
  for (char digit : sound.keys) {
    host.PressKey(key_at, pc::KeyStrokeOfCharacter(digit)->make_code);
    key_at += 100 * kMillisecond;
  }
  if (esc_at > 0) host.AddKey(esc_at, pc::kScanEscape);
  pc::MachineConfig config;
  config.current_directory = dir;
  config.file_overrides[DataFileName] = kDataFile;
  pc::Machine machine(config, host);
  AttachMachine(&machine);
  const std::filesystem::path timeline = dir / "timeline.jsonl";
  machine.timeline().Open(timeline.string());
  ShowBytes show;
  show.code = RunProgramEntry(ShowScenes());
  machine.timeline().Close();
  AttachMachine(nullptr);
  show.frame_count = host.frame_count;
  show.frames = host.frames;
  show.audio = host.audio;
  std::ifstream in(timeline, std::ios::binary);
  show.timeline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return show;
}

// The program entry puts every cell back as the program was loaded: a show
// after a whole show, and after one ended by ESC in the middle of a scene,
// is the same show byte for byte.
TEST_P(WholeShow, ALaterShowInTheSameProcessIsTheSameShow) {
  if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
  ShowDirectory dir;
  const ShowBytes first = RunShowInProcess(GetParam(), dir.path());
  RunShowInProcess(GetParam(), dir.path(), 100 * kSecond);
  const ShowBytes second = RunShowInProcess(GetParam(), dir.path());
  ASSERT_EQ(first.code, 0);
  EXPECT_GT(first.frame_count, 20000);
  EXPECT_EQ(second.code, first.code);
  EXPECT_EQ(second.frame_count, first.frame_count);
  EXPECT_EQ(second.frames, first.frames) << "the pictures";
  EXPECT_EQ(second.audio, first.audio) << "the sound";
  EXPECT_EQ(second.timeline, first.timeline);
}

// ESC pressed and held at a moment of the show, on one of the sound paths.
struct EscMoment {
  pc::Nanos at;
  size_t sound;
};

// Twenty moments spread over the show by a fixed linear congruential walk.
std::vector<EscMoment> EscMoments() {
  std::vector<EscMoment> moments;
  uint32_t state = 20240611;
  for (int i = 0; i < 20; ++i) {
    state = state * 1664525u + 1013904223u;
    const pc::Nanos at = kSecond + static_cast<pc::Nanos>(state % 366000) * kMillisecond;
    moments.push_back({at, static_cast<size_t>(i) % kSoundPaths.size()});
  }
  return moments;
}

class EscDuringTheShow : public MachineFixture, public ::testing::WithParamInterface<EscMoment> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDataFile)) GTEST_SKIP() << "the data file is not built: " << kDataFile;
    config.file_overrides[DataFileName] = kDataFile;
    MachineFixture::SetUp();
  }
};

TEST_P(EscDuringTheShow, EndsTheShowWithExitZeroAndTheTextModeBack) {
  const EscMoment& moment = GetParam();
  const SoundPath& sound = kSoundPaths[moment.sound];
  pc::Nanos key_at = 100 * kMillisecond;
  for (char digit : sound.keys) {
    host.PressKey(key_at, pc::KeyStrokeOfCharacter(digit)->make_code);
    key_at += 100 * kMillisecond;
  }
  host.AddKey(moment.at, pc::kScanEscape);
  const std::filesystem::path timeline = directory() / "timeline.jsonl";
  machine().timeline().Open(timeline.string());
  const int code = RunProgramEntry(ShowScenes());
  machine().timeline().Close();

  EXPECT_EQ(code, 0);
  EXPECT_EQ(*machine().Linear(pc::bda::kVideoMode), 3) << "text mode";
  EXPECT_EQ(In(0x21) & 0x02, 0) << "the keyboard line is enabled again";
  const std::vector<Event> events = ReadTimeline(timeline);
  const Event* esc = nullptr;
  for (const Event& e : events)
    if (e.ev == "esc") esc = &e;
  const double pressed = static_cast<double>(moment.at) / kSecond;
  if (esc == nullptr) {
    // Pressed after the show had ended.
    EXPECT_EQ(SceneNames(events), kChain);
    EXPECT_LT(static_cast<double>(machine().Now()) / kSecond, pressed);
    return;
  }
  // Seen at the next ESC test: a frame later, or after a stretch that does
  // not test (a curtain, a music wait, a fade).
  EXPECT_GE(esc->t, pressed);
  EXPECT_LE(esc->t, pressed + 6.0) << sound.label;
  const std::vector<std::string> names = SceneNames(events);
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::equal(names.begin(), names.end(), kChain.begin())) << "scenes in order";
}

INSTANTIATE_TEST_SUITE_P(Moments, EscDuringTheShow, ::testing::ValuesIn(EscMoments()),
                         [](const ::testing::TestParamInfo<EscMoment>& info) {
                           return std::to_string(info.param.at / kMillisecond) + "ms_" +
                                  kSoundPaths[info.param.sound].label;
                         });

}  // namespace
