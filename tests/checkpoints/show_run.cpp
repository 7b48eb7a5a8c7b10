/*
 * Runs the whole show in this process and boils it down to a ShowRun. RunShow builds a host, then
 * the machine on top of it, and enters the program; each scan-out passes through
 * CheckpointHost::Present, which notes its time and digest before handing it to the headless host.
 * The sound goes to a WAV file and the timeline to a text file, and both are read back once the
 * machine is gone. SectionSounds then cuts the track at the scene starts. Digest is the one hash
 * behind screens and sound alike.
 */
#include "tests/checkpoints/show_run.h"

#include <bit>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "app/options.h"
#include "app/text_screen.h"
#include "host/headless.h"
#include "host/screen_image.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "show/startup.h"
#include "runtime/timeline.h"
#include "show/chain.h"

namespace checkpoints {
namespace {

constexpr uint8_t kTextMode = 0x03;
constexpr uint16_t kTextSegment = 0xB800;
// The bytes before the samples: 12 of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr size_t kWavHeaderBytes = 44;
constexpr size_t kTrackFrameBytes = 4;  // 16-bit stereo

// The headless host of a --wav run, keeping copies of the screens asked for.
class CheckpointHost : public pc::Host {
 public:
  CheckpointHost(const HeadlessOptions& options, const std::set<uint64_t>& retraces, ShowRun& run)
      : headless_(options), retraces_(retraces), run_(run) {}

  // Times and digests are pushed together, so one index serves both lists. The timer is noted at
  // the first scan-out after Watch and then whenever its divisor differs from the last one noted;
  // before Watch there is no machine to ask.
  void Present(const pc::ScanOut& scan_out) override {
    run_.retrace_times.push_back(scan_out.time);
    run_.retrace_digests.push_back(ScreenDigest(scan_out));
    if (machine_ != nullptr && (run_.timer.empty() || run_.timer.back().divisor != machine_->TimerDivisor()))
      run_.timer.push_back({scan_out.time, machine_->TimerDivisor()});
    const uint64_t retrace = RetraceOf(scan_out.time);
    // A ScanOut merely points at the screen's bytes, so the screen is copied out. A later scan-out
    // of the same retrace replaces the earlier one.
    if (retraces_.contains(retrace)) run_.screens[retrace] = Copy(scan_out, retrace);
    headless_.Present(scan_out);
  }
  void Audio(const pc::AudioBlock& block) override { headless_.Audio(block); }
  void Pace(pc::Nanos now) override { headless_.Pace(now); }
  std::optional<pc::KeyEvent> PollKey(pc::Nanos now) override { return headless_.PollKey(now); }
  std::optional<pc::Nanos> NextKeyTime() const override { return headless_.NextKeyTime(); }
  bool KeysCanArrive() const override { return headless_.KeysCanArrive(); }

  void Finish() { headless_.Finish(); }
  void Watch(const pc::Machine* machine) { machine_ = machine; }

 private:
  static Screen Copy(const pc::ScanOut& scan_out, uint64_t retrace) {
    Screen screen;
    screen.retrace = retrace;
    screen.time = scan_out.time;
    screen.graphics = scan_out.graphics;
    screen.digest = ScreenDigest(scan_out);
    if (scan_out.graphics) {
      screen.pixels.assign(scan_out.pixels, scan_out.pixels + kFrameWidth * kFrameHeight);
      screen.dac.assign(scan_out.dac, scan_out.dac + 256 * 3);
    } else {
      screen.text.assign(scan_out.text, scan_out.text + kTextColumns * kTextRows * 2);
      screen.cursor_row = scan_out.cursor_row;
      screen.cursor_col = scan_out.cursor_col;
    }
    return screen;
  }

  HeadlessHost headless_;
  const pc::Machine* machine_ = nullptr;
  const std::set<uint64_t>& retraces_;
  ShowRun& run_;
};

// The program's machine for as long as the run lasts.
struct AttachedMachine {
  explicit AttachedMachine(pc::Machine& machine) { AttachMachine(&machine); }
  // Runs on the early return and on an exception too, so no scene chain or machine pointer is left
  // behind for a later run in this process.
  ~AttachedMachine() {
    SceneChain = {};
    AttachMachine(nullptr);
  }
  AttachedMachine(const AttachedMachine&) = delete;
  AttachedMachine& operator=(const AttachedMachine&) = delete;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The track frame that sounds at machine time `time`, the first frame
// sounding at `origin`.
int64_t TrackFrameAt(pc::Nanos time, pc::Nanos origin) {
  // The product is taken in 128 bits because times 48000 a signed 64-bit count of nanoseconds
  // overflows after about 53 hours. The division drops the fraction: 10 ms after the origin is
  // frame 480.
  return static_cast<int64_t>(static_cast<__int128>(time - origin) * 48000 / pc::kNanosPerSecond);
}

// The track must be at least a header long, or the subtraction below wraps; RunShow checks that
// first. Each section ends where the next begins, so with scenes in time order no frame is counted
// twice, and the last section runs to the end of the track.
std::vector<SectionSound> SectionSounds(const std::string& wav, pc::Nanos origin,
                                        const std::vector<std::pair<pc::Nanos, std::string>>& scenes) {
  const int64_t track_frames = static_cast<int64_t>((wav.size() - kWavHeaderBytes) / kTrackFrameBytes);
  std::vector<SectionSound> sound;
  std::vector<std::pair<pc::Nanos, std::string>> sections = {{origin, "setup"}};
  sections.insert(sections.end(), scenes.begin(), scenes.end());
  for (size_t i = 0; i < sections.size(); ++i) {
    SectionSound section;
    section.section = sections[i].second;
    // A scene that starts after the track has ended is clamped to its end and gets zero frames.
    section.first = std::min(TrackFrameAt(sections[i].first, origin), track_frames);
    const int64_t end =
        i + 1 < sections.size() ? std::min(TrackFrameAt(sections[i + 1].first, origin), track_frames) : track_frames;
    section.frames = end - section.first;
    section.digest = Digest(reinterpret_cast<const uint8_t*>(wav.data()) + kWavHeaderBytes +
                                section.first * static_cast<int64_t>(kTrackFrameBytes),
                            static_cast<size_t>(section.frames) * kTrackFrameBytes);
    sound.push_back(section);
  }
  return sound;
}

}  // namespace

const std::vector<SoundPath>& SoundPaths() {
  // The list is static, so the pointers FindSoundPath hands out stay valid until the program
  // exits.
  static const std::vector<SoundPath> paths = {
      {"none", {"--sound", "none"}},
      {"sb8000", {"--sound", "sb", "--rate", "8000"}},
      {"sb10000", {"--sound", "sb", "--rate", "10000"}},
      {"sb16000", {"--sound", "sb", "--rate", "16000"}},
      {"sb20000", {"--sound", "sb", "--rate", "20000"}},
      {"gus", {"--sound", "gus"}},
  };
  return paths;
}

const SoundPath* FindSoundPath(const std::string& name) {
  for (const SoundPath& path : SoundPaths())
    if (path.name == name) return &path;
  return nullptr;
}

uint64_t RetraceOf(pc::Nanos time) {
  // Adding half a second's worth before dividing rounds to the nearest retrace: 21 ms is 1.47
  // retraces and gives 1, 21.5 ms is 1.505 and gives 2.
  constexpr __int128 kRetracesPerSecond = 70;
  return static_cast<uint64_t>((time * kRetracesPerSecond + pc::kNanosPerSecond / 2) / pc::kNanosPerSecond);
}

uint64_t Digest(const uint8_t* bytes, size_t size, uint64_t digest) {
  // The exclusive or, the multiplication by an odd number and the rotation can each be undone in
  // 64 bits, so two different digests stay different after the same word.
  const auto step = [&digest](uint64_t word) { digest = std::rotl((digest ^ word) * 0x9e3779b97f4a7c15ull, 27); };
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    step(word);
  }
  uint64_t tail = size;  // the length too, so that trailing zeros count
  // The leftover bytes, seven at most, are mixed into the length from shift 8 to shift 56. Of 11
  // bytes, numbers 8, 9 and 10 land at shifts 8, 16 and 24.
  for (size_t shift = 8; at < size; ++at, shift += 8) tail ^= static_cast<uint64_t>(bytes[at]) << (shift % 64);
  step(tail);
  return digest;
}

// The second Digest call continues from the first one's result, so a palette change alone alters a
// graphics digest. Text screens with equal cells still differ when the blink state at their
// scan-out times does.
uint64_t ScreenDigest(const pc::ScanOut& scan_out) {
  if (scan_out.graphics)
    return Digest(scan_out.dac, 256 * 3, Digest(scan_out.pixels, kFrameWidth * kFrameHeight));
  const TextBlink blink = TextBlinkAt(scan_out.time);
  const uint8_t shown[] = {static_cast<uint8_t>(scan_out.cursor_row), static_cast<uint8_t>(scan_out.cursor_col),
                           blink.cursor_on, blink.characters_on};
  return Digest(shown, sizeof shown, Digest(scan_out.text, kTextColumns * kTextRows * 2));
}

ShowRun RunShow(const SoundPath& path, const std::filesystem::path& data_file, const std::filesystem::path& work_dir,
                const std::set<uint64_t>& retraces) {
  ShowRun run;
  std::error_code error;
  if (!std::filesystem::is_regular_file(data_file, error)) {
    run.error = "the show cannot start: the data file " + data_file.string() + " is not built";
    return run;
  }
  std::filesystem::create_directories(work_dir, error);
  if (error) {
    run.error = "the show cannot start: cannot create " + work_dir.string() + ": " + error.message();
    return run;
  }
  const std::filesystem::path wav = work_dir / "show.wav", timeline = work_dir / "show.jsonl";
  std::vector<std::pair<pc::Nanos, std::string>> scenes;
  int code = 0;
  std::string screen_text;
  try {
    const Options options = ParseCommandLine(path.args);
    HeadlessOptions headless;
    headless.keys = SetupAnswerKeys(options);
    headless.wav_path = wav;
    headless.keep_audio = false;
    CheckpointHost host(headless, retraces, run);
    pc::MachineConfig config;
    config.current_directory = work_dir;
    config.file_overrides[DataFileName] = data_file;
    config.sound_blaster = options.sound_blaster;
    config.ultrasound = options.ultrasound;
    pc::Machine machine(config, host);
    // The machine is built on the host, so the host has to exist first and learns of the machine
    // only here.
    host.Watch(&machine);
    machine.timeline().Open(timeline);
    // The watch is set before the program is entered, so that the first scene is not missed. The
    // name arrives as a view and is copied to outlast the call.
    machine.timeline().WatchScenes(
        [&scenes](pc::Nanos time, std::string_view name) { scenes.emplace_back(time, std::string(name)); });
    {
      const AttachedMachine attached(machine);
      if (std::optional<std::string> damage = CheckDataFile()) {
        run.error = "the show cannot start: " + *damage + " (" + data_file.string() + ")";
        return run;
      }
      SceneChain = ShowScenes();
      // The program can end by throwing ProcessEnded, which carries its exit status; a plain
      // return leaves the code at 0.
      try {
        ProgramEntry();
      } catch (const pc::ProcessEnded& ended) {
        code = ended.code;
      }
      machine.FlushAudio();
      TimelineExit(code);
      // The text is taken while the machine still exists, for the message about a bad exit status.
      // In another video mode the message quotes nothing.
      if (*machine.Linear(pc::bda::kVideoMode) == kTextMode) screen_text = TextScreenLines(machine.At(kTextSegment, 0));
    }
    machine.timeline().Close();
    host.Finish();
  } catch (const std::exception& failure) {
    run.error = std::string("the show cannot start: ") + failure.what();
    return run;
  }
  if (code != 0) {
    run.error = "the show ended with exit status " + std::to_string(code) + "; its screen says: " + screen_text;
    return run;
  }
  std::ifstream lines(timeline);
  for (std::string line; std::getline(lines, line);) run.timeline.push_back(line);
  const std::string track = ReadFile(wav);
  // SectionSounds needs a full header to skip, and front() below needs at least one scan-out.
  if (track.size() < kWavHeaderBytes || run.retrace_times.empty()) {
    run.error = "the show left no sound track in " + wav.string();
    return run;
  }
  // The first scan-out's time serves as the moment the track's first frame sounds.
  run.sound = SectionSounds(track, run.retrace_times.front(), scenes);
  // The digests stand in for the track from here on. The error returns above leave the WAV in the
  // work directory.
  std::filesystem::remove(wav, error);
  return run;
}

// The ScanOut points into the vectors of `screen`, so they must stay alive until Finish returns.
std::filesystem::path WriteScreenPng(const Screen& screen, const std::filesystem::path& dir) {
  HeadlessOptions options;
  options.frames_dir = dir;
  options.keep_audio = false;
  HeadlessHost writer(options);
  const pc::ScanOut scan_out{screen.time,
                             screen.graphics,
                             screen.pixels.data(),
                             screen.dac.data(),
                             screen.text.data(),
                             screen.cursor_row,
                             screen.cursor_col};
  writer.Present(scan_out);
  writer.Finish();  // waits for the file
  return HeadlessHost::FramePath(dir, screen.retrace);
}

}  // namespace checkpoints
