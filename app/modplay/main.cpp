// fluxor-modplay: plays an S3M module with the show's own loader, engine and
// mixer (or the hardware-voice player) on the stand-in PC, through the
// Sound Blaster or the UltraSound, and writes what the card received or
// played. With an output file the run is in virtual time; without one it
// plays in real time through the audio device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless.h"
#include "host/window.h"
#include "music/engine.h"
#include "music/gus_player.h"
#include "music/loader.h"
#include "music/mixer.h"
#include "pc/machine.h"
#include "pc/output_file.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "sound/irq.h"
#include "sound/sound_blaster.h"
#include "sound/ultrasound.h"

namespace {

constexpr const char* kUsage =
    "usage: fluxor-modplay FILE [--offset N] --path sb|gus [--rate 8000|10000|16000|20000]\n"
    "                      [--rows N | --seconds S] [--raw OUT] [--wav OUT.wav] [--timeline OUT.jsonl]\n"
    "Plays the S3M module at byte offset N of FILE (default 0) on the stand-in PC.\n"
    "  --path sb|gus   the Sound Blaster with the software mixer, or the UltraSound's voices\n"
    "  --rate HZ       the Sound Blaster's mixing rate (16000 means 16129; default 20000)\n"
    "  --rows N        stop after N rows (sb: after N blocks reached the DSP)\n"
    "  --seconds S     stop after S seconds of machine time (at most 3600)\n"
    "                  (default: the song once, up to its first jump back)\n"
    "  --raw OUT       sb: the bytes the DSP received, block after block (8-bit unsigned);\n"
    "                  gus: the card's output, 16-bit stereo little-endian\n"
    "  --wav OUT.wav   the card's output as a WAV file\n"
    "  --timeline OUT  one JSON line per row read\n"
    "Without --raw, --wav or --timeline the module plays through the audio device.\n";

constexpr const char* kModuleName = "MODULE.S3M";
constexpr uint32_t kMaxRows = 200000;
// An hour of the UltraSound's 44.1 kHz stereo output is 635 MB, well inside
// what a WAV file can hold.
constexpr double kMaxSeconds = 3600;

struct UsageError {
  std::string message;
};

struct Options {
  std::filesystem::path file;
  uint32_t offset = 0;
  bool ultrasound = false;
  bool path_given = false;
  uint32_t rate = 20000;
  std::optional<uint32_t> rows;
  std::optional<pc::Nanos> duration;
  std::string raw, wav, timeline;
  bool Recording() const { return !raw.empty() || !wav.empty() || !timeline.empty(); }
};

uint32_t ParseNumber(const std::string& option, const std::string& text) {
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &used, 0);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value > 0xFFFFFFFFul) throw UsageError{option + ": not a number: " + text};
  return static_cast<uint32_t>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      return argv[++i];
    };
    if (arg == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--offset") {
      options.offset = ParseNumber(arg, value());
    } else if (arg == "--path") {
      const std::string path = value();
      if (path != "sb" && path != "gus") throw UsageError{"--path: expected sb or gus, not " + path};
      options.ultrasound = path == "gus";
      options.path_given = true;
    } else if (arg == "--rate") {
      const uint32_t rate = ParseNumber(arg, value());
      if (rate != 8000 && rate != 10000 && rate != 16000 && rate != 20000)
        throw UsageError{"--rate: expected 8000, 10000, 16000 or 20000"};
      options.rate = rate == 16000 ? 16129 : rate;
    } else if (arg == "--rows") {
      options.rows = ParseNumber(arg, value());
    } else if (arg == "--seconds") {
      const std::string text = value();
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || *end != 0 || !(seconds > 0) || seconds > kMaxSeconds)
        throw UsageError{"--seconds: expected a positive number of seconds up to 3600, not " + text};
      options.duration = static_cast<pc::Nanos>(seconds * pc::kNanosPerSecond);
    } else if (arg == "--raw") {
      options.raw = value();
    } else if (arg == "--wav") {
      options.wav = value();
    } else if (arg == "--timeline") {
      options.timeline = value();
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      throw UsageError{"more than one module file"};
    }
  }
  if (options.file.empty()) throw UsageError{"no module file"};
  if (!options.path_given) throw UsageError{"--path sb|gus is required"};
  if (options.rows && options.duration) throw UsageError{"--rows and --seconds exclude each other"};
  return options;
}

// ---- What the run writes as it plays -------------------------------------------

// The output files, opened before the music starts and completed at its end.
std::optional<pc::OutputFile> RawFile;
std::optional<WavFile> WavOutput;
std::optional<pc::OutputFile> TimelineFile;

std::vector<uint8_t> PendingBlock;  // sb: the row mixed last, not yet sent
uint32_t BlocksSent = 0;
uint32_t RowsNoted = 0;
uint32_t RowLimit = kMaxRows;       // rows noted in the timeline at most
uint16_t HighestOrder = 0;
bool SongLooped = false;            // a pattern started at an entry already passed

std::string Seconds(pc::Nanos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(time / pc::kNanosPerSecond),
                static_cast<long long>(time % pc::kNanosPerSecond / 1000));
  return text;
}

// After each row read: its timeline line, and whether the song went back.
void NoteRow() {
  if (RowsProcessed == RowsNoted) return;
  RowsNoted = RowsProcessed;
  if (RowsLeft == 63 && RowsNoted > 1 && OrderCounter <= HighestOrder) SongLooped = true;
  HighestOrder = std::max(HighestOrder, OrderCounter);
  if (RowsNoted > RowLimit) return;
  char line[160];
  std::snprintf(line, sizeof line,
                "{\"row\":%u,\"order\":%u,\"pattern\":%u,\"prow\":%d,\"speed\":%u,\"tempo\":%u,\"t\":%s}\n",
                RowsNoted - 1, OrderCounter, CurrentPattern, 63 - RowsLeft, Speed, Tempo, Seconds(Pc().Now()).c_str());
  if (TimelineFile) TimelineFile->Write(line);
}

// The mixer as the playback handler calls it: the block mixed before has
// just been handed to the DMA controller.
void MixAndKeep() {
  if (RowsProcessed > 0) {
    if (RawFile) RawFile->Write(PendingBlock.data(), PendingBlock.size());
    ++BlocksSent;
  }
  MixNextRow();
  NoteRow();
  const uint8_t* buffer = Pc().Linear(SoundBlasterMixer.buffer_address[CurrentMixBuffer]);
  PendingBlock.assign(buffer, buffer + SoundBlasterMixer.samples_per_row);
}

// The card's timer interrupt, noting the rows it reads.
void TickAndNote() {
  UltraSoundInterrupt();
  NoteRow();
}

// Sets up the card, loads the module and starts the music, as the show's
// setup and intro would. Returns false with a message when the card is missing.
bool StartPlayback(const Options& options, uint16_t file) {
  ModuleOffset = options.offset;
  if (options.ultrasound) {
    SoundDevice = kUltraSound;
    ProgramPrefixSegment = Pc().PspSegment();
    if (!ReadUltrasndVariable() || !InitUltraSound()) {
      std::cerr << "fluxor-modplay: the stand-in UltraSound does not answer\n";
      return false;
    }
    LoadModule(file);
    StartUltraSound();
    Cli();
    Pc().SetVector(IrqVector(UltraSoundIrq), Pc().CodeAddress(TickAndNote));
    Sti();
  } else {
    SoundDevice = kSoundBlaster;
    MixRate = options.rate;
    if (!DetectSoundBlaster()) {
      std::cerr << "fluxor-modplay: the stand-in Sound Blaster does not answer\n";
      return false;
    }
    LoadModule(file);
    SoundBlasterMixer.mix_next_row = MixAndKeep;
    StartSoundBlaster();
  }
  return true;
}

// Plays until the limit: rows, seconds, or the song's first jump back.
void Play(const Options& options) {
  if (options.rows) RowLimit = *options.rows;
  for (;; Halt()) {
    if (options.duration && Pc().Now() >= *options.duration) return;
    if (options.rows && (options.ultrasound ? RowsNoted : BlocksSent) >= *options.rows) return;
    if (!options.rows && !options.duration && SongLooped) return;
    if (RowsNoted >= kMaxRows) return;
  }
}

// ---- The card's output -----------------------------------------------------------

// The headless host, with the card's output written as it comes (the UltraSound's to
// --raw and --wav, the Sound Blaster's to --wav) and none of it kept: memory
// stays the same however long the run. With --seconds, output past that
// moment is dropped.
class StreamingHost : public HeadlessHost {
 public:
  StreamingHost(pc::AudioSource source, bool raw, std::optional<pc::Nanos> until)
      : HeadlessHost(HeadlessOptions{.keep_audio = false}), source_(source), raw_(raw), until_(until) {}

  void Audio(const pc::AudioBlock& block) override {
    if (block.source != source_) return;
    size_t frames = block.frames;
    if (until_) {
      const uint64_t allowed = static_cast<uint64_t>(*until_ / 1000 * block.rate_hz / 1000000);
      frames = static_cast<size_t>(std::min<uint64_t>(frames, allowed > frames_ ? allowed - frames_ : 0));
    }
    frames_ += frames;
    const std::vector<int16_t> samples(block.samples, block.samples + frames * static_cast<size_t>(block.channels));
    if (raw_ && RawFile) RawFile->Write(ByteOrdered(samples));
    if (WavOutput) {
      WavOutput->SetFormat(block.rate_hz, block.channels);
      WavOutput->Write(samples);
    }
  }

 private:
  // Little-endian 16-bit samples, whatever the host's byte order.
  static std::string ByteOrdered(const std::vector<int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
      bytes[i * 2] = static_cast<char>(static_cast<uint16_t>(samples[i]));
      bytes[i * 2 + 1] = static_cast<char>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return bytes;
  }

  pc::AudioSource source_;
  bool raw_;
  std::optional<pc::Nanos> until_;
  uint64_t frames_ = 0;
};

// What DOS left on the text screen (a loader message), one line per row.
std::string ScreenText(pc::Machine& machine) {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    std::string line;
    for (int col = 0; col < 80; ++col) {
      const uint8_t c = *machine.At(0xB800, static_cast<uint16_t>((row * 80 + col) * 2));
      line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) text += line + "\n";
  }
  return text;
}

int Run(const Options& options) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(options.file, error);
  if (!std::filesystem::is_regular_file(file, error)) {
    std::cerr << "fluxor-modplay: " << options.file.string() << ": no such file\n";
    return 1;
  }
  for (const std::string& output : {options.raw, options.wav, options.timeline}) {
    if (!output.empty() && std::filesystem::equivalent(output, file, error)) {
      std::cerr << "fluxor-modplay: " << output << " is the module file; name another file\n";
      return 1;
    }
  }
  pc::MachineConfig config;
  config.real_time = !options.Recording();
  config.pacing = pc::FramePacing::kUnlimited;
  config.current_directory = file.parent_path();
  config.file_overrides[kModuleName] = file;

  // Opened before the music starts, so that one that cannot be written stops
  // the run at once.
  if (!options.raw.empty()) RawFile.emplace(options.raw);
  if (!options.wav.empty()) WavOutput.emplace(options.wav, 0, 1);
  if (!options.timeline.empty()) TimelineFile.emplace(options.timeline);
  const pc::AudioSource source = options.ultrasound ? pc::AudioSource::kUltraSound : pc::AudioSource::kSoundBlaster;
  std::unique_ptr<pc::Host> host;
  if (options.Recording()) {
    host = std::make_unique<StreamingHost>(source, options.ultrasound, options.duration);
  } else {
    host = MakeWindowHost(WindowOptions{});
  }
  pc::Machine machine(config, *host);
  AttachMachine(&machine);
  int code = 0;
  try {
    const std::optional<uint16_t> handle = machine.OpenFile(kModuleName);
    if (!handle || !StartPlayback(options, *handle)) {
      code = 1;
    } else {
      Play(options);
      if (options.ultrasound) {
        StopUltraSound();
      } else {
        StopSoundBlaster();
      }
    }
  } catch (const pc::ProcessEnded& ended) {
    std::cerr << "fluxor-modplay: " << ScreenText(machine);
    code = ended.code == 0 ? 1 : ended.code;
  }
  AttachMachine(nullptr);
  if (code != 0) return code;
  if (RawFile) RawFile->Commit();
  if (WavOutput) WavOutput->Close();
  if (TimelineFile) TimelineFile->Commit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseOptions(argc, argv));
  } catch (const UsageError& usage) {
    std::cerr << "fluxor-modplay: " << usage.message << "\n" << kUsage;
    return 2;
  } catch (const std::exception& failure) {
    std::cerr << "fluxor-modplay: " << failure.what() << "\n";
    return 1;
  }
}
