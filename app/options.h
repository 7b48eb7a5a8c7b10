// The command line of fluxor: every option, its checks, the usage and help.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/machine.h"

// A command line that cannot be run as given (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class SoundChoice { kSoundBlaster, kUltraSound, kNone };

// Where --start-at starts the show: at the start of a scene of the timeline,
// or at a machine time.
struct StartAt {
  std::string scene;  // empty: at `time`
  pc::Nanos time = 0;
};

// The names of the scenes and sections, as the timeline logs their starts.
const std::vector<std::string>& SceneNames();

struct Options {
  // Answers to the setup screen, typed before the --keys script.
  std::optional<SoundChoice> sound;
  std::optional<int> rate_hz;  // 8000, 10000, 16000 or 20000

  bool headless = false;
  std::string record_path;             // --record F.mp4|F.mkv
  std::string wav_path;                // --wav F.wav
  std::filesystem::path frames_dir;    // --frames DIR
  int frames_every = 1;                // --frames-every N
  pc::FramePacing pacing = pc::FramePacing::kRetrace;
  int fps = 70;                        // --fps N
  std::optional<StartAt> start_at;     // --start-at SCENE|SECONDS|M:SS
  std::string keys;                    // --keys "KEYS"
  std::optional<pc::Nanos> esc_at;     // --esc-at SECONDS
  std::string timeline_path;           // --timeline F.jsonl
  std::filesystem::path data_path;     // --data FILE
  int scale = 0;                       // --scale N (0: fit the window)
  bool fullscreen = false;
  int volume_percent = 100;            // --volume N
  bool notes = true;                   // on-screen notes in the window (--no-osd: none)
  bool loop = false;                   // --loop: the show again after its end
  pc::SoundBlasterConfig sound_blaster;
  pc::UltraSoundConfig ultrasound;
  int conventional_kb = 640;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. Throws UsageError with a
// message naming the option that is wrong.
Options ParseCommandLine(const std::vector<std::string>& args);

// The keys that answer the setup screen's questions as --sound and --rate
// ask, to be typed before the --keys script.
std::string SetupAnswerKeys(const Options& options);

// Parses a non-negative number of seconds with up to nine decimals, exactly.
std::optional<pc::Nanos> ParseSeconds(const std::string& text);
// Parses a moment of the show: seconds as ParseSeconds reads them, or
// minutes and seconds as M:SS (1:30, 12:05.5).
std::optional<pc::Nanos> ParseMoment(const std::string& text);

// Whether a run with these options writes anything: a recording, sound,
// frames or a timeline.
bool WritesSomething(const Options& options);

// What --help and the manual page say, kept once for both.
struct OptionHelp {
  std::string name;   // "--sound"
  std::string value;  // its placeholder, "sb|gus|none"; empty for a switch
  std::string text;   // what it does, one sentence
};
struct HelpSection {
  std::string title;                    // "Keys"
  std::vector<std::string> paragraphs;  // each one line of running text
};
struct HelpDocument {
  std::string summary;      // what fluxor is, in a few words
  std::string description;  // one paragraph
  std::vector<std::string> synopsis;  // the usage, line by line, after "fluxor "
  std::vector<OptionHelp> options;
  std::vector<HelpSection> sections;
};
const HelpDocument& Help();

// The synopsis shown with every usage error.
std::string UsageText();
// The full --help text: the synopsis, one line for every option and the
// sections, for a terminal.
std::string HelpText();
// The --version line.
std::string VersionText();
