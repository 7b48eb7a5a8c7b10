/*
 * Turns the command line into an Options value and produces the help, usage and version texts. A
 * single table of rules drives both directions: ParseCommandLine looks up each argument there and
 * lets the rule store its value, and Help copies the same rows into the document that HelpText and
 * the manual page print. Checks on a single value happen in the rules as they are applied; checks
 * between options wait until the whole line has been read. Bad input leaves as a UsageError, while
 * the small number and time parsers return nothing and let their caller word the message.
 */
#include "app/options.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <string_view>

#include "host/key_script.h"
#include "host/recorder.h"
#include "runtime/datafile.h"

namespace {

// A whole decimal number in [low, high], or nothing.
std::optional<int> ParseInt(std::string_view text, int low, int high, int base = 10) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts no leading space, plus sign or 0x prefix, and reports a number too large
  // for int as an error. A stop before the end means trailing characters, so "12x" is refused
  // instead of being read as 12.
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

// "PORT,IRQ" with the port in hexadecimal, as a card's jumpers are written.
bool ParseCardPlace(std::string_view text, uint16_t& port, int& irq) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  std::optional<int> p = ParseInt(text.substr(0, comma), 0x100, 0x3FF, 16);
  std::optional<int> i = ParseInt(text.substr(comma + 1), 2, 15);
  if (!p || !i) return false;
  port = static_cast<uint16_t>(*p);
  irq = *i;
  return true;
}

// One row of the option table. A row added to Rules() is accepted by the parser and listed in the
// help and the manual page, but the synopsis in Help() is separate text and has to be extended by
// hand.
struct OptionRule {
  const char* name;
  const char* value;  // the value's placeholder, or null for a switch
  const char* help;
  // Stores the value in the options or throws UsageError; a switch is passed an empty string.
  std::function<void(Options&, const std::string&)> apply;
};

// Since this never returns, a rule can dereference its optional straight after the check that
// calls it.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const char* expected) {
  throw UsageError(option + " " + value + ": " + expected);
}

const std::vector<OptionRule>& Rules() {
  // Built on the first call and kept until the program ends, so the pointers FindRule hands out
  // stay valid. The order of the rows is the order in which the help lists the options.
  static const std::vector<OptionRule> rules = {
      {"--sound", "sb|gus|none", "answer the setup screen's first question (Sound Blaster, UltraSound, no sound)",
       [](Options& o, const std::string& v) {
         if (v == "sb") o.sound = SoundChoice::kSoundBlaster;
         else if (v == "gus") o.sound = SoundChoice::kUltraSound;
         else if (v == "none") o.sound = SoundChoice::kNone;
         else Bad("--sound", v, "expected sb, gus or none");
       }},
      {"--rate", "8000|10000|16000|20000", "answer the Sound Blaster's mixing-rate question (16000 mixes at 16129 Hz)",
       [](Options& o, const std::string& v) {
         if (v != "8000" && v != "10000" && v != "16000" && v != "20000")
           Bad("--rate", v, "expected 8000, 10000, 16000 or 20000");
         // The check above leaves four possible strings, so stoi cannot throw. The rate is kept as
         // typed, 16000 and not 16129, and SetupAnswerKeys relies on that.
         o.rate_hz = std::stoi(v);
       }},
      {"--headless", nullptr, "run without a window or audio device, in virtual time",
       [](Options& o, const std::string&) { o.headless = true; }},
      {"--record", "F.mp4|F.mkv",
       "record the show (headless, so --headless may be left out) through ffmpeg: 70 frames per second with "
       "48 kHz sound and a chapter per scene; .mp4 is H.264 at 1600x1200 and AAC, .mkv lossless RGB at 640x400 "
       "(4:3 on screen) and FLAC",
       [](Options& o, const std::string& v) {
         if (!Recorder::FormatOf(v)) Bad("--record", v, "expected a file name ending in .mp4 or .mkv");
         o.record_path = v;
         // Being set during parsing, this also satisfies the later check that --wav and --frames
         // need a headless run, and makes the window options count as contradictions.
         o.headless = true;  // a recording is never made in real time
       }},
      {"--wav", "F.wav", "record the headless run's sound: 16-bit stereo at 48 kHz, the recording's sound track",
       [](Options& o, const std::string& v) { o.wav_path = v; }},
      {"--frames", "DIR", "write the headless run's screens as PNG files DIR/frame-NNNNNN.png (N: the retrace)",
       [](Options& o, const std::string& v) { o.frames_dir = v; }},
      {"--frames-every", "N", "write only every Nth screen (70 screens per second)",
       [](Options& o, const std::string& v) {
         std::optional<int> n = ParseInt(v, 1, 1'000'000);
         if (!n) Bad("--frames-every", v, "expected a whole number from 1");
         o.frames_every = *n;
       }},
      {"--fps", "N|max",
       "model a machine that draws N frames per second, or with max the fastest one (a frame per timer tick)",
       [](Options& o, const std::string& v) {
         if (v == "max") {
           o.pacing = pc::FramePacing::kUnlimited;
           return;
         }
         std::optional<int> n = ParseInt(v, 1, 1000);
         if (!n) Bad("--fps", v, "expected max or a whole number from 1 to 1000");
         o.pacing = pc::FramePacing::kFixedRate;
         o.fps = *n;
       }},
      {"--start-at", "SCENE|SECONDS|M:SS",
       "run unseen up to a scene's start (intro, tile, starcube, meshes, shatter, dots, balls, town, cube, "
       "tunnel, credits) or a machine time (90, 90.5 or 1:30), then show, play or record from there",
       [](Options& o, const std::string& v) {
         // Scene names are tried before times. A scene is stored with time 0 and a time with an
         // empty name, so the name tells the two kinds of start apart.
         for (const std::string& scene : SceneNames())
           if (v == scene) {
             o.start_at = StartAt{v, 0};
             return;
           }
         std::optional<pc::Nanos> time = ParseMoment(v);
         if (!time) Bad("--start-at", v, "expected a scene name (see --help), seconds or M:SS");
         o.start_at = StartAt{"", *time};
       }},
      {"--keys", "\"KEYS\"", "type these characters: the first at 0.5 s, then one every 0.25 s, each held 50 ms",
       [](Options& o, const std::string& v) {
         if (!KeyScript::CanType(v)) Bad("--keys", "\"" + v + "\"", "a character that no key types");
         o.keys = v;
       }},
      {"--esc-at", "SECONDS", "press ESC at this machine time and hold it",
       [](Options& o, const std::string& v) {
         // Plain seconds only: unlike --start-at, this option does not accept M:SS.
         o.esc_at = ParseSeconds(v);
         if (!o.esc_at) Bad("--esc-at", v, "expected seconds, such as 12 or 12.5");
       }},
      {"--timeline", "F.jsonl", "log scenes, phases, music orders, waits, frame counts and the exit, one JSON line each",
       [](Options& o, const std::string& v) { o.timeline_path = v; }},
      {"--data", "FILE", "the data file to use instead of FLUXOR.EXE",
       [](Options& o, const std::string& v) { o.data_path = v; }},
      {"--scale", "N", "show each 320x240 screen unit as NxN window pixels",
       [](Options& o, const std::string& v) {
         std::optional<int> n = ParseInt(v, 1, 16);
         if (!n) Bad("--scale", v, "expected a whole number from 1 to 16");
         o.scale = *n;
       }},
      {"--fullscreen", nullptr, "start in full screen (f or Alt+Enter switches)",
       [](Options& o, const std::string&) { o.fullscreen = true; }},
      {"--volume", "N", "start the window's sound at N % (0 to 100, default 100; 9 and 0 step it by 10)",
       [](Options& o, const std::string& v) {
         std::optional<int> n = ParseInt(v, 0, 100);
         if (!n) Bad("--volume", v, "expected a whole number from 0 to 100");
         o.volume_percent = *n;
       }},
      {"--loop", nullptr,
       "in the window, start the show again after its end, with the same answers to the setup screen, as a "
       "party screen would (ESC, q or closing the window ends it)",
       [](Options& o, const std::string&) { o.loop = true; }},
      {"--no-osd", nullptr, "show no notes over the window's picture (paused, volume, screenshot saved)",
       [](Options& o, const std::string&) { o.notes = false; }},
      {"--sb", "PORT,IRQ", "install the Sound Blaster at this port (hex) and line (default 220,7)",
       [](Options& o, const std::string& v) {
         // On success the port and line go straight into the card's configuration; whether they
         // collide with the other card is checked once every option has been read.
         if (!ParseCardPlace(v, o.sound_blaster.port, o.sound_blaster.irq))
           Bad("--sb", v, "expected PORT,IRQ such as 220,7");
         o.sound_blaster.installed = true;
       }},
      {"--no-sb", nullptr, "leave the Sound Blaster out of the machine",
       [](Options& o, const std::string&) { o.sound_blaster.installed = false; }},
      {"--gus", "PORT,IRQ", "install the UltraSound at this port (hex) and line (default 240,5)",
       [](Options& o, const std::string& v) {
         if (!ParseCardPlace(v, o.ultrasound.port, o.ultrasound.irq))
           Bad("--gus", v, "expected PORT,IRQ such as 240,5");
         o.ultrasound.installed = true;
       }},
      {"--no-gus", nullptr, "leave the UltraSound (and its ULTRASND variable) out of the machine",
       [](Options& o, const std::string&) { o.ultrasound.installed = false; }},
      {"--conventional-kb", "N", "conventional memory of the machine in KiB (default 640)",
       [](Options& o, const std::string& v) {
         std::optional<int> n = ParseInt(v, 64, 640);
         if (!n) Bad("--conventional-kb", v, "expected a whole number from 64 to 640");
         o.conventional_kb = *n;
       }},
      {"--help", nullptr, "show this help", [](Options& o, const std::string&) { o.help = true; }},
      {"--version", nullptr, "show the version", [](Options& o, const std::string&) { o.version = true; }},
  };
  return rules;
}

// Where the help's option descriptions begin, and how wide its paragraphs are.
constexpr size_t kHelpColumn = 34;
// Counted from the left edge of the screen, so an option's description, starting after 34 columns,
// has 66 columns for its own text.
constexpr size_t kHelpWidth = 100;

// `paragraph` broken at spaces into lines of at most kHelpWidth columns, each
// after the first starting with `indent` spaces (the first is placed by the
// caller, `indent` columns in).
std::string WrapText(const std::string& paragraph, size_t indent = 0) {
  // Finished lines gather in `text` while `line` holds the one being filled.
  std::string text, line;
  size_t at = 0;
  while (at < paragraph.size()) {
    size_t end = paragraph.find(' ', at);
    if (end == std::string::npos) end = paragraph.size();
    // Consecutive spaces give empty words, each of which still adds its one space below. That
    // keeps the wide gaps in the help's examples when they fall inside a line.
    const std::string word = paragraph.substr(at, end - at);
    // The 1 is the space that would join the word to the line. With an indent of 34 and 60
    // characters in the line, a word of 5 makes exactly 100 and stays, while a word of 6 starts a
    // new line. The test for an empty line lets a word longer than the whole width stand on a line
    // of its own instead of putting an empty line before it.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kHelpWidth) {
      text += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // Steps over the space; after the last word this lies past the end and stops the loop.
    at = end + 1;
  }
  return text + line + "\n";
}

// Names must match in full, dashes included; abbreviations are not recognised. Returns null for an
// unknown name, which the caller has to check.
const OptionRule* FindRule(std::string_view name) {
  for (const OptionRule& rule : Rules())
    if (name == rule.name) return &rule;
  return nullptr;
}

// Two cards cannot share a port: a Sound Blaster decodes 16 ports from its
// base, an UltraSound 16 from its base and 8 from base + 100h.
void CheckCardPorts(const pc::SoundBlasterConfig& sb, const pc::UltraSoundConfig& gus) {
  // A card left out of the machine decodes nothing, so its port may coincide with the other's.
  if (!sb.installed || !gus.installed) return;
  // Treats the ranges as half open, so neighbours do not collide: a Sound Blaster at 230h ends at
  // 23Fh, just below an UltraSound at 240h. A Sound Blaster at 340h does collide with that
  // UltraSound, whose second range is 340h to 347h.
  auto overlap = [](int a, int a_count, int b, int b_count) { return a < b + b_count && b < a + a_count; };
  if (overlap(sb.port, 16, gus.port, 16) || overlap(sb.port, 16, gus.port + 0x100, 8)) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "the Sound Blaster at %Xh and the UltraSound at %Xh would share ports: move one with --sb or --gus",
                  sb.port, gus.port);
    throw UsageError(text);
  }
}

// Combinations that cannot work, whatever the order of the options.
void CheckCombinations(const Options& o, const std::vector<std::string>& given) {
  // Looks at the names typed, because the options alone cannot show whether a value such as the
  // scale was asked for or is the default.
  auto was_given = [&](std::string_view name) {
    for (const std::string& g : given)
      if (g == name) return true;
    return false;
  };
  // An unset sound also compares unequal to kSoundBlaster, so --rate without any --sound is
  // refused here too.
  if (o.rate_hz && o.sound != SoundChoice::kSoundBlaster)
    throw UsageError("--rate answers the Sound Blaster's question: it needs --sound sb");
  if (was_given("--frames-every") && o.frames_dir.empty()) throw UsageError("--frames-every needs --frames DIR");
  // Refusing the pair means the result never depends on which of the two came last; the same holds
  // for the UltraSound below.
  if (was_given("--sb") && was_given("--no-sb")) throw UsageError("--sb and --no-sb contradict each other");
  if (was_given("--gus") && was_given("--no-gus")) throw UsageError("--gus and --no-gus contradict each other");
  for (const char* name : {"--wav", "--frames"})
    if (was_given(name) && !o.headless) throw UsageError(std::string(name) + " needs --headless");
  for (const char* name : {"--scale", "--fullscreen", "--volume", "--no-osd", "--loop"})
    if (was_given(name) && o.headless)
      throw UsageError(std::string(name) + " is for the window, not " +
                       (was_given("--headless") ? "--headless" : "--record (which runs headless)"));
  // Where the setup screen cannot be seen, its questions are answered on the
  // command line (or by a --keys script), never left waiting unseen.
  if (o.keys.empty() && (o.headless || o.start_at)) {
    // Names the option that hides the screen as the user typed it: --record turns headless on by
    // itself, so blaming --headless could point at something not on the command line.
    const std::string unseen = o.headless ? (was_given("--headless") ? "--headless" : "--record") : "--start-at";
    if (!o.sound)
      throw UsageError(unseen + " does not show the setup screen: answer it with --sound sb|gus|none");
    // Only the Sound Blaster has a second question; with gus or none the sound choice alone is
    // enough.
    if (o.sound == SoundChoice::kSoundBlaster && !o.rate_hz)
      throw UsageError("--sound sb asks for the mixing rate, which " + unseen +
                       " does not show: add --rate 8000|10000|16000|20000");
  }
  // Compares the final places of both cards, so moving just one of them can collide with the
  // other's default.
  CheckCardPorts(o.sound_blaster, o.ultrasound);
}

}  // namespace

// Expects the arguments without the program's name. Throws UsageError at the first argument that
// cannot be used, so a caller gets either complete, consistent options or none.
Options ParseCommandLine(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    // The conditional makes a temporary string whichever side is chosen, and binding it to the
    // reference keeps it alive for this pass of the loop. The short form -h is rewritten here
    // because the table knows only long names.
    const std::string& arg = args[i] == "-h" ? "--help" : args[i];
    // True only for a prefix match at position 0. A single-dash argument other than -h therefore
    // ends here, whereas a bare "--" gets through and is reported as an unknown option.
    if (arg.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + arg + "'");
    // The first equals sign separates name and value, so "--wav=a=b.wav" names the file a=b.wav.
    // Without one, substr takes the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRule* rule = FindRule(name);
    if (rule == nullptr) throw UsageError("unknown option " + name);
    std::string value;
    if (rule->value == nullptr) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else {
      if (i + 1 == args.size()) throw UsageError(name + " needs a value: " + rule->value);
      // The next argument is taken as the value even when it begins with dashes, and advancing i
      // keeps it from being read as an option itself.
      value = args[++i];
    }
    // Rules run from left to right and overwrite, so an option given twice keeps its last value.
    rule->apply(options, value);
    given.push_back(name);
  }
  // Has to wait for the end of the loop: "--wav a.wav --headless" is valid although --headless
  // comes second.
  CheckCombinations(options, given);
  return options;
}

// The digits to type at the setup screen, the sound question first and then the mixing rate. Sound
// Blaster at 10000 gives "01", the UltraSound gives "1", and without a chosen sound the string is
// empty. A rate adds its digit without a look at the sound, relying on ParseCommandLine having
// refused a rate for anything but the Sound Blaster.
std::string SetupAnswerKeys(const Options& options) {
  std::string keys;
  if (!options.sound) return keys;
  switch (*options.sound) {
    case SoundChoice::kSoundBlaster: keys += '0'; break;
    case SoundChoice::kUltraSound: keys += '1'; break;
    case SoundChoice::kNone: keys += '2'; break;
  }
  if (options.rate_hz) {
    switch (*options.rate_hz) {
      case 8000: keys += '0'; break;
      case 10000: keys += '1'; break;
      case 16000: keys += '2'; break;
      // Stands for 20000, the one remaining rate that the --rate rule lets through.
      default: keys += '3'; break;
    }
  }
  return keys;
}

// Works on whole numbers throughout, so a decimal fraction is converted to nanoseconds exactly,
// with no floating-point rounding.
std::optional<pc::Nanos> ParseSeconds(const std::string& text) {
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Digits are needed on both sides of a point, so ".5" and "12." are refused. More than nine
  // decimals would be finer than a nanosecond; nine at most also keep the fraction within an int.
  if (whole.empty() || fraction.size() > 9 || (dot != std::string::npos && fraction.empty())) return std::nullopt;
  std::optional<int> seconds = ParseInt(whole, 0, 1'000'000);
  std::optional<int> digits = fraction.empty() ? 0 : ParseInt(fraction, 0, 999'999'999);
  if (!seconds || !digits) return std::nullopt;
  pc::Nanos nanos = *digits;
  // Scales by the number of decimals written, leading zeros included. For "0.05" the digits read
  // as 5 with a length of 2, and seven multiplications give 50,000,000 ns; for "12.5" eight of
  // them turn 5 into 500,000,000 ns.
  for (size_t n = fraction.size(); n < 9; ++n) nanos *= 10;
  return *seconds * pc::kNanosPerSecond + nanos;
}

std::optional<pc::Nanos> ParseMoment(const std::string& text) {
  const size_t colon = text.find(':');
  // Without a colon the text is plain seconds, which may exceed a minute: "90" and "1:30" mean the
  // same moment.
  if (colon == std::string::npos) return ParseSeconds(text);
  std::optional<int> minutes = ParseInt(std::string_view(text).substr(0, colon), 0, 10'000);
  const std::string rest = text.substr(colon + 1);
  // ParseSeconds alone would also take "5" or "005", so the condition below fixes the shape:
  // anything longer than two characters must have its point at index 2. "05.5" passes, "5.25" has
  // its point at index 1 and fails, and "005" fails for having none.
  std::optional<pc::Nanos> seconds = ParseSeconds(rest);
  // Two digits of seconds, below a minute: 1:05, not 1:5 or 1:75.
  if (!minutes || !seconds || rest.find('.') != (rest.size() > 2 ? 2 : std::string::npos) ||
      *seconds >= 60 * pc::kNanosPerSecond || rest.size() < 2)
    return std::nullopt;
  return *minutes * 60 * pc::kNanosPerSecond + *seconds;
}

// The timeline counts as well, although unlike the other three it can also be written by a run in
// the window.
bool WritesSomething(const Options& options) {
  return !options.record_path.empty() || !options.wav_path.empty() || !options.frames_dir.empty() ||
         !options.timeline_path.empty();
}

const std::vector<std::string>& SceneNames() {
  // --start-at accepts exactly these spellings. Its help text lists them a second time by hand, so
  // a renamed or added scene has to be changed in both places.
  static const std::vector<std::string> names = {"intro",  "tile", "starcube", "meshes", "shatter", "dots",
                                                 "balls",  "town", "cube",     "tunnel", "credits"};
  return names;
}

const HelpDocument& Help() {
  // The lambda runs once, on the first call, and later calls return the same finished document. It
  // calls Rules(), so no rule in that table may call Help() while the table is being built.
  static const HelpDocument help = [] {
    HelpDocument doc;
    doc.summary = "the demo show, on a PC of its own";
    doc.description =
        "Fluxor runs a 1990s PC demo show on a software model of the PC it was made for: a text-mode sound "
        "setup, then five scenes in VGA mode 13h timed to music played through a Sound Blaster or a Gravis "
        "UltraSound, or in silence. It shows them in a window in real time, or runs headless in virtual time, "
        "where every run gives the same frames and sound, to record them.";
    doc.synopsis = {
        "[--sound sb|gus|none] [--rate 8000|10000|16000|20000]",
        "[--headless] [--record F.mp4|F.mkv] [--wav F.wav] [--frames DIR [--frames-every N]]",
        "[--fps N|max] [--start-at SCENE|SECONDS|M:SS]",
        "[--keys \"KEYS\"] [--esc-at SECONDS] [--timeline F.jsonl]",
        "[--data FILE] [--scale N] [--fullscreen] [--volume N] [--no-osd] [--loop]",
        "[--sb PORT,IRQ] [--no-sb] [--gus PORT,IRQ] [--no-gus] [--conventional-kb N]",
        "[-h|--help] [--version]",
    };
    // A switch has a null placeholder, and a std::string must not be made from a null pointer; it
    // becomes an empty string, which HelpText and ManPage take to mean that no value is shown.
    for (const OptionRule& rule : Rules()) doc.options.push_back({rule.name, rule.value ? rule.value : "", rule.help});
    doc.sections = {
        {"Keys",
         {"A digit answers each setup question; ESC ends the show. In the window, space, p and Pause stop the "
          "whole PC (picture, sound and clock) until one of them is pressed again, as an emulator's pause does; "
          "f and Alt+Enter switch full screen; q ends the show as ESC does; m mutes and unmutes the sound; 9 and "
          "0 (and the keyboard's volume keys) lower and raise the volume by 10 %; N (Shift+n) and Page Down jump to "
          "the next scene, P (Shift+p) and Page Up to the start of this one, by running the PC unseen from "
          "power-on to there (N in the credits ends the show); F12 saves the show's picture as a PNG file; "
          "closing the window is ESC. A note over the picture says what a key did, for a second. "
          "While the setup screen shows, the digits answer it; from the first scene on, the show reads only ESC "
          "and the window keeps its keys to itself."}},
        {"Examples",
         {"fluxor --sound gus   (the show with the UltraSound's music, in a window)",
          "fluxor --sound sb --rate 20000 --start-at 1:30   (the Sound Blaster at 20000 Hz, from 1 min 30 s on)",
          "fluxor --sound gus --record show.mp4   (a recording of the whole show, headless)",
          "fluxor --headless --sound none --frames shots --frames-every 70   (one PNG a second)",
          "In a checkout the program is build/fluxor, or ./run-show with the same options, which builds it "
          "first."}},
        {"Environment",
         {"ULTRASND: the UltraSound's settings, as a DOS machine has them (PORT,DMA,DMA,IRQ,IRQ such as "
          "240,3,3,5,5); without it the stand-in PC sets it from --gus, and --no-gus leaves it out.",
          "FLUXOR_WINDOW_STATS=FILE: the window writes what it measured (how evenly frames came, how far sound "
          "and picture were apart, underruns, pauses) to FILE as one line of JSON at the end.",
          "XDG_PICTURES_DIR: where F12 saves its pictures, in a folder fluxor (else ~/Pictures/fluxor, else the "
          "current directory).",
          "SDL_VIDEODRIVER, SDL_AUDIODRIVER, SDL_RENDER_DRIVER: SDL's choice of display, sound output and "
          "renderer (SDL_AUDIODRIVER=dummy plays into nothing)."}},
        {"Files",
         {std::string("The data file ") + DataFileName +
          " is the one --data names, else the one in the current directory, else the one next to the program, "
          "else the one in ../share/fluxor from the program's directory, where the installation puts it.",
          "Screenshots (F12): $XDG_PICTURES_DIR/fluxor/fluxor-YYYYMMDD-HHMMSS.png, 320x200 (the text screen "
          "640x400), the show's own pixels."}},
        {"Exit status",
         {"0 after the show or ESC, 1 when the show cannot run (the message says why), 2 for a bad command "
          "line."}},
    };
    return doc;
  }();
  return help;
}

std::string UsageText() {
  std::string text;
  // The blank prefix is as wide as "usage: fluxor ", which lines up the later lines under the
  // first.
  for (size_t i = 0; i < Help().synopsis.size(); ++i)
    text += (i == 0 ? "usage: fluxor " : "              ") + Help().synopsis[i] + "\n";
  return text;
}

std::string HelpText() {
  const HelpDocument& help = Help();
  std::string text = "Fluxor: " + help.summary + ".\n\n" + WrapText(help.description) + "\n" + UsageText();
  text += "\nOptions:\n";
  for (const OptionHelp& option : help.options) {
    std::string left = "  " + option.name;
    if (!option.value.empty()) left += " " + option.value;
    // Strictly less, so at least one space separates the option from its description. A left part
    // of 34 characters or more keeps its own line, and the description starts on the next one in
    // the same column.
    if (left.size() < kHelpColumn) left.resize(kHelpColumn, ' ');
    else left += "\n" + std::string(kHelpColumn, ' ');
    // The first line is already placed by `left`; passing the column as the indent makes WrapText
    // set the following lines under it.
    text += left + WrapText(option.text, kHelpColumn);
  }
  for (const HelpSection& section : help.sections) {
    text += "\n" + section.title + ":\n";
    // WrapText ends each paragraph with a newline, so the extra one leaves a blank line between
    // paragraphs but none after the title.
    for (size_t i = 0; i < section.paragraphs.size(); ++i) text += (i > 0 ? "\n" : "") + WrapText(section.paragraphs[i]);
  }
  return text;
}

// ManPage cuts off the last character to get the bare version, so the text must keep ending in
// exactly one newline.
std::string VersionText() { return std::string("fluxor ") + FLUXOR_VERSION + "\n"; }
