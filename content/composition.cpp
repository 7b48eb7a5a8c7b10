// The show's music: a piece in A minor for eight channels at speed 6 (7 for a
// stretch before the drop) and tempo 125 (a row is 0.12 s, a 16-row bar 1.92 s,
// a 64-row pattern 7.68 s).
//
// The scenes follow the song position, so the sections are cut to them. The
// scenes' lengths, estimated from their own tick counts at their timer rates
// (on the Sound Blaster the ticks run about 2 % faster) and their frame
// counts at 70 retraces a second; times from the start of the music:
//
//   scene and moment                      estimate                            from     entries
//   intro: flag approach, colour fade-in  2 x 1440 ticks at 666.6 Hz          0.0 s    0 (32 rows)
//   intro: letters fall                   from tick 7200, 17040 ticks         10.8 s   2-5
//   intro: flag rises, window to centre   2672 ticks                          36.4 s   5
//   intro: bounce zoom-out                4352 ticks at 558.6 Hz              40.4 s   5-6
//   intro: hold until entry 7 starts      at most 245 frames                  47.0 s   7 at 48.0 s
//   intro: shrink                         1440 ticks at 632.0 Hz              48.0 s   7
//   tile, which jumps to entry 9          9120 ticks at 994.3 Hz              52.2 s   9-10
//   star cube                             152 frames + ~15100 ticks           61.4 s   10-12
//   torus, sphere and sheets              ~14400 ticks at 363.3 Hz            78.7 s   12-17
//   breathing wave                        70 frames + ~2300 ticks at 305.9 Hz 118.3 s  17
//   shatter, once entry 18 has started    240 ticks                           126.8 s  18
//   dot trails                            ~3200 frames                        127.6 s  18-24
//   vector balls                          44800 ticks at 958.4 Hz, sink, 70 frames  173.3 s  24-31
//   grey curtain, then wait for entry 32  200 frames                          222.5 s  31
//   town flight, red fade and wipe        13468 ticks at 324.1 Hz + 327 frames  228.8 s  32-37
//   Gouraud cube                          25440 ticks at 794.9 Hz             275.1 s  38-41
//   tunnel and its fade                   2430 ticks at 70.2 Hz + 91 frames   307.1 s  42-47
//   end credits                           1429 frames                         343.0 s  48-50
//
// The cues as measured on the whole show (waits from the scene's readiness
// to the music's arrival, on the Sound Blaster at 8000 to 20000 Hz and on
// the UltraSound, whose ticks come about 2.4 % slower):
// - entry 6 is three bars, so that entry 7 starts 0.7-1.1 s into the intro's
//   hold;
// - the tile, the star cube, the torus and the breathing take about 73.1 s
//   (74.7 s on the UltraSound) after the jump to entry 9, more than nine
//   patterns at speed 6 (69.1 s): from the last bar of entry 14 to the drop
//   the song runs at speed 7 (a row 0.14 s), so that entry 18 starts
//   0.05-0.4 s after the breathing has ended, and the drop brings speed 6
//   back;
// - from the shatter to the town's curtain the scenes take about 98 s, so
//   entries 23 and 27 are two bars and entry 30 three: entry 32 starts
//   0.2-0.5 s after the curtain (1.7 s on the UltraSound).
// Entries 46-49 are half patterns, so that the loop on entry 50 is reached
// during the credits.
//
// Channels: kick, snare and toms, hats, bass, pad chords, arpeggio or bell,
// lead, crash and effects; settings 0, 8, 1, 9, 2, 10, 3, 11 alternate left
// and right. Commands used: A (the slower stretch before the drop), C (end
// a short pattern), B (the final loop), D (fine volume slides), F (the
// risers' sweep). Every note carries its
// instrument, so both sound devices start it at the instrument's volume.

#include "content/composition.h"

#include <array>
#include <cctype>
#include <stdexcept>
#include <string>

#include "content/instruments.h"
#include "content/s3m_writer.h"

namespace content {
namespace {

using instrument::Number;

constexpr int kBarRows = 16;
constexpr int kSpeed = 6;
constexpr int kTempo = 125;
constexpr int kMasterVolume = 84;

// The level of the mix: every volume of the piece (the instruments' own, the
// notes' and the slides') is half of what the parts are written with. The
// UltraSound plays a voice at volume 64 at the card's full output, so the
// eight channels at their written volumes reached 5.4 dB over full scale
// and clipped on every loud passage; at half they stay below it, each
// instrument in the same proportion to the others. The Sound Blaster's
// output table follows the master volume: 84 (1.75 times the 48 the table
// was made for) brings its output as near full scale as it goes without
// reaching it at any of the four rates.
constexpr int Level(int volume) { return (volume + 1) / 2; }
constexpr size_t kSkippedEntry = 8;  // the second scene jumps over it to entry 9
constexpr int kLoopEntry = 50;
constexpr int kLoopRow = 62;
constexpr int kSlowSpeed = 7;

// The stretch before the drop runs one tick a row slower, from the last bar
// of entry 14 until the drop at entry 18 brings the speed back: the scenes
// from the tile to the breathing wave take longer than nine patterns at
// speed 6.
struct SpeedChange {
  int entry;
  int row;
  int speed;
};
constexpr std::array<SpeedChange, 2> kSpeedChanges = {{{14, 48, kSlowSpeed}, {18, 0, kSpeed}}};

enum Channel : int {
  kKickChannel = 0,
  kSnareChannel,
  kHatChannel,
  kBassChannel,
  kPadChannel,
  kArpChannel,
  kLeadChannel,
  kFxChannel,
  kChannelCount,
};
constexpr std::array<uint8_t, kChannelCount> kChannelSettings = {0, 8, 1, 9, 2, 10, 3, 11};

// Pitches are sounding semitones counted from C of octave 0: A4 = 57.
enum Semitone : int { C = 0, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr int Pitch(int octave, int semitone) { return 12 * octave + semitone; }

struct Chord {
  int root;  // semitone
  bool minor;
};
constexpr Chord kAm{A, true}, kDm{D, true}, kEm{E, true};
constexpr Chord kC{C, false}, kF{F, false}, kG{G, false}, kE{E, false};
using Progression = std::array<Chord, 4>;  // one chord per bar

constexpr Progression kThemeA = {kAm, kF, kC, kG};
constexpr Progression kHoldA = {kAm, kAm, kF, kG};
constexpr Progression kThemeB = {kDm, kG, kC, kE};
constexpr Progression kTension = {kDm, kDm, kE, kE};
constexpr Progression kDrop = {kAm, kF, kDm, kE};
constexpr Progression kTurn = {kF, kF, kG, kG};
constexpr Progression kTown = {kC, kG, kAm, kF};
constexpr Progression kCube = {kF, kG, kEm, kAm};
constexpr Progression kLift = {kF, kG, kE, kE};
constexpr Progression kTunnel = {kAm, kG, kF, kE};
constexpr Progression kCloseA = {kF, kC, kF, kC};
constexpr Progression kCloseB = {kG, kAm, kG, kAm};

// Melodies: "E5/6" is E in octave 5 for 6 rows, "-/2" silence for 2 rows,
// "|" marks a bar line (checked to fall on a bar).
constexpr const char* kMelodyA1 =
    "E5/6 D5/2 C5/4 D5/2 E5/2 | F5/6 E5/2 C5/4 A4/4 | G4/6 C5/2 E5/4 G5/4 | F5/6 E5/2 D5/6 -/2";
constexpr const char* kMelodyA2 =
    "E5/6 D5/2 C5/4 D5/2 E5/2 | A5/6 G5/2 F5/4 E5/4 | G5/6 E5/2 C5/4 E5/2 G5/2 | "
    "B5/4 A5/2 G5/2 D5/6 -/2";
constexpr const char* kMelodyA3 =
    "A5/4 C6/2 E6/6 D6/2 C6/2 | C6/6 A5/2 F5/4 C6/4 | E6/6 D6/2 C6/4 G5/4 | B5/6 C6/2 D6/8";
constexpr const char* kMelodyRise = "A5/16 | C6/16 | C6/8 D6/8 | D6/8 E6/8";
constexpr const char* kMelodyB1 =
    "D5/3 F5/3 A5/2 G5/2 F5/2 E5/2 D5/2 | B4/3 D5/3 G5/4 F5/2 D5/4 | C5/3 E5/3 G5/2 C6/4 B5/2 G5/2 | "
    "G#5/6 B5/2 E5/6 -/2";
constexpr const char* kMelodyB2 =
    "A5/3 F5/3 D5/2 E5/2 F5/2 A5/4 | G5/6 D5/2 B4/4 D5/4 | E5/3 G5/3 C6/6 B5/2 A5/2 | "
    "G#5/4 E5/4 B4/4 G#4/2 -/2";
constexpr const char* kMelodyB3 =
    "D6/2 C6/2 A5/2 F5/2 A5/4 D6/4 | D6/2 B5/2 G5/2 D5/2 G5/4 B5/4 | C6/2 G5/2 E5/2 G5/2 C6/4 E6/4 | "
    "E6/6 D6/2 B5/4 G#5/4";
constexpr const char* kMelodyHold = "F5/12 E5/4 | D5/12 F5/4 | E5/12 G#5/4 | B5/16";
constexpr const char* kMelodyD1 =
    "A5/2 A5/2 E5/2 A5/2 C6/4 B5/2 A5/2 | C6/2 A5/2 F5/2 A5/2 C6/4 D6/2 C6/2 | "
    "D6/4 C6/2 A5/2 F5/4 A5/2 D6/2 | B5/4 G#5/4 E5/4 G#5/2 B5/2";
constexpr const char* kMelodyD2 =
    "C6/4 B5/2 A5/2 E5/4 A5/4 | A5/4 G5/2 F5/2 C5/4 F5/4 | F5/4 E5/2 D5/2 A5/4 F5/4 | "
    "E5/6 G#5/2 B5/4 E6/4";
constexpr const char* kMelodyD3 = "E6/8 D6/4 C6/4 | C6/8 A5/4 F5/4 | A5/6 F5/2 D5/4 F5/4 | G#5/8 B5/4 E6/4";
constexpr const char* kMelodyD3b =
    "E6/8 D6/4 C6/4 | C6/8 A5/4 F5/4 | F5/6 A5/2 D6/4 C6/4 | B5/6 G#5/2 E5/6 -/2";
constexpr const char* kMelodyD4 =
    "A5/1 -/1 E5/1 -/1 A5/2 B5/2 C6/3 B5/1 A5/2 E5/2 | "
    "F5/1 -/1 C5/1 -/1 F5/2 G5/2 A5/3 G5/1 F5/2 C6/2 | D6/2 A5/2 F5/2 D5/2 F5/2 A5/2 D6/4 | "
    "B5/2 G#5/2 E5/2 B4/2 E5/4 G#5/4";
constexpr const char* kMelodyD4b =
    "A5/1 -/1 E5/1 -/1 A5/2 B5/2 C6/3 B5/1 A5/2 E5/2 | "
    "F5/1 -/1 C5/1 -/1 F5/2 G5/2 A5/3 G5/1 F5/2 C6/2 | D6/3 C6/1 A5/2 F5/2 D6/3 E6/1 F6/4 | "
    "E6/6 D6/2 B5/4 G#5/4";
constexpr const char* kMelodyC1 =
    "E5/4 G5/4 C6/6 B5/2 | D6/8 B5/4 G5/4 | C6/6 B5/2 A5/4 E5/4 | F5/6 G5/2 A5/6 -/2";
constexpr const char* kMelodyC2 =
    "G5/4 E5/4 G5/4 C6/4 | B5/6 A5/2 G5/8 | A5/4 C6/4 E6/6 D6/2 | C6/6 A5/2 F5/4 G5/4";
constexpr const char* kMelodyC3 =
    "G5/4 C6/4 E6/6 D6/2 | D6/8 G6/4 D6/4 | E6/6 D6/2 C6/4 A5/4 | C6/6 D6/2 C6/6 -/2";
constexpr const char* kMelodyE1 = "A5/8 C6/4 A5/4 | B5/8 D6/4 B5/4 | G5/6 E5/2 B4/8 | C5/8 E5/4 A5/4";
constexpr const char* kMelodyE2 = "C6/6 A5/2 F5/8 | D6/6 B5/2 G5/8 | E6/4 D6/4 B5/4 G5/4 | A5/12 -/4";
constexpr const char* kMelodyT1 =
    "A5/2 C6/2 E6/2 C6/2 A5/2 C6/2 E6/4 | G5/2 B5/2 D6/2 B5/2 G5/2 B5/2 D6/4 | "
    "F5/2 A5/2 C6/2 A5/2 F5/2 A5/2 C6/4 | E5/2 G#5/2 B5/2 E6/2 D6/4 B5/4";
constexpr const char* kMelodyT2 =
    "E6/6 D6/2 C6/4 B5/4 | D6/6 C6/2 B5/4 G5/4 | C6/6 A5/2 F5/4 A5/4 | B5/8 G#5/4 E5/4";
constexpr const char* kMelodyClose = "A5/8 G5/4 F5/4 | E5/8 G5/4 C5/4";

// Bell lines, played on the arpeggio channel.
constexpr const char* kBellIntro = "E6/6 D6/2 C6/8 | A5/6 C6/2 F5/8 | G5/6 C6/2 E6/8 | D6/6 B5/2 G5/8";
constexpr const char* kBellB = "A5/8 F5/8 | B5/8 G5/8 | C6/8 G5/8 | B5/8 G#5/8";
constexpr const char* kBellDrop = "E6/4 C6/4 A5/8 | F6/4 C6/4 A5/8 | D6/4 A5/4 F5/8 | E6/4 B5/4 G#5/8";
constexpr const char* kBellTown = "G6/4 E6/4 C6/8 | D6/4 B5/4 G5/8 | E6/4 C6/4 A5/8 | F5/4 A5/4 C6/8";
constexpr const char* kBellFade = "B5/6 D6/2 G5/8 | A5/6 C6/2 E6/8";
constexpr const char* kBellCredits1 = "A5/6 G5/2 F5/8 | E5/6 G5/2 C6/8";
constexpr const char* kBellCredits2 = "D6/6 C6/2 B5/8 | C6/6 B5/2 A5/8";
constexpr const char* kBellLoop = "E6/6 D6/2 C6/8 | A5/6 C6/2 F5/8 | G5/6 C6/2 E6/8 | D6/6 B5/2 G5/7";

enum class Drums { kNone, kHats, kHalf, kFour, kBreak, kDrive, kBuild, kHeartbeat };
enum class Fill { kNone, kSnare, kToms, kRoll };
enum class Bass { kNone, kLong, kEighths, kOffbeat, kSynco, kSixteenths };
enum class Pad { kNone, kHold, kSwell, kStabs };
enum class Arp { kNone, kUp, kUp16, kBroken16 };

// Effects on the last channel, combined as bits.
enum Fx : unsigned {
  kNoFx = 0,
  kCrash = 1,  // crash cymbal on the first row
  kRiser = 2,  // noise sweeping up through the last two bars
  kBoom = 4,   // the first kick an octave down
  kZap = 8,    // a zap on the second beat of the last bar
};

// One order-list entry: its own pattern, built from these parts.
struct Entry {
  int rows;
  const Progression* chords;
  Drums drums;
  Fill fill;
  Bass bass;
  Pad pad;
  Arp arp;
  const char* lead;  // lead melody, or nullptr
  const char* bell;  // bell line instead of the arpeggio, or nullptr
  unsigned fx;
};

// The song: one pattern per order-list entry, in order. The skip at entry 8
// has no pattern, so from entry 9 on an entry plays pattern entry - 1.
const std::array<Entry, 50> kSong = {{
    // Intro: the piece builds up as the title appears.
    {32, &kThemeA, Drums::kNone, Fill::kNone, Bass::kNone, Pad::kSwell, Arp::kNone, nullptr, nullptr, kBoom | kRiser},
    {64, &kThemeA, Drums::kNone, Fill::kNone, Bass::kNone, Pad::kHold, Arp::kNone, nullptr, kBellIntro, kNoFx},
    {64, &kThemeA, Drums::kHats, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kUp, nullptr, nullptr, kCrash},
    {64, &kThemeA, Drums::kHalf, Fill::kSnare, Bass::kEighths, Pad::kHold, Arp::kUp16, nullptr, nullptr, kNoFx},
    {64, &kThemeA, Drums::kFour, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyA1, nullptr, kCrash},
    {64, &kThemeA, Drums::kFour, Fill::kToms, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyA2, nullptr, kNoFx},
    {48, &kThemeA, Drums::kDrive, Fill::kRoll, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyA3, nullptr, kCrash},
    {64, &kHoldA, Drums::kBuild, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyRise, nullptr, kCrash | kRiser},
    // Second section, from the spinning tile to the breathing wave.
    {64, &kThemeB, Drums::kBreak, Fill::kNone, Bass::kSynco, Pad::kStabs, Arp::kUp16, nullptr, nullptr, kCrash | kBoom},
    {64, &kThemeB, Drums::kBreak, Fill::kNone, Bass::kSynco, Pad::kStabs, Arp::kBroken16, kMelodyB1, nullptr, kNoFx},
    {64, &kThemeB, Drums::kBreak, Fill::kToms, Bass::kSynco, Pad::kStabs, Arp::kBroken16, kMelodyB2, nullptr, kZap},
    {64, &kThemeB, Drums::kFour, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyB1, nullptr, kCrash},
    {64, &kThemeB, Drums::kFour, Fill::kSnare, Bass::kEighths, Pad::kHold, Arp::kBroken16, kMelodyB3, nullptr, kNoFx},
    {64, &kThemeB, Drums::kHats, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellB, kNoFx},
    {64, &kThemeB, Drums::kHalf, Fill::kSnare, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyB2, nullptr, kNoFx},
    {64, &kThemeB, Drums::kDrive, Fill::kToms, Bass::kSynco, Pad::kStabs, Arp::kBroken16, kMelodyB3, nullptr, kCrash},
    {64, &kTension, Drums::kBuild, Fill::kNone, Bass::kLong, Pad::kSwell, Arp::kUp16, kMelodyHold, nullptr, kRiser},
    // The drop at the shatter, through the dots and the vector balls.
    {64, &kDrop, Drums::kDrive, Fill::kNone, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyD1, nullptr, kCrash | kBoom},
    {64, &kDrop, Drums::kDrive, Fill::kNone, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyD2, nullptr, kNoFx},
    {64, &kDrop, Drums::kDrive, Fill::kNone, Bass::kOffbeat, Pad::kHold, Arp::kUp16, kMelodyD1, nullptr, kCrash},
    {64, &kDrop, Drums::kDrive, Fill::kRoll, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyD2, nullptr, kNoFx},
    {64, &kDrop, Drums::kHats, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kUp, kMelodyD3, nullptr, kCrash},
    {32, &kDrop, Drums::kHalf, Fill::kSnare, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyD3b, nullptr, kRiser},
    {64, &kDrop, Drums::kDrive, Fill::kNone, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyD1, nullptr, kCrash | kBoom},
    {64, &kDrop, Drums::kBreak, Fill::kNone, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyD4, nullptr, kCrash},
    {64, &kDrop, Drums::kBreak, Fill::kToms, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyD4b, nullptr, kZap},
    {32, &kDrop, Drums::kHalf, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellDrop, kNoFx},
    {64, &kDrop, Drums::kFour, Fill::kNone, Bass::kOffbeat, Pad::kStabs, Arp::kUp16, kMelodyD1, nullptr, kCrash},
    {64, &kDrop, Drums::kDrive, Fill::kRoll, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyD2, nullptr, kNoFx},
    {48, &kDrop, Drums::kHalf, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kUp, kMelodyD3, nullptr, kCrash},
    {64, &kTurn, Drums::kBuild, Fill::kNone, Bass::kLong, Pad::kSwell, Arp::kUp16, nullptr, nullptr, kRiser},
    // A new theme in C major for the town flight.
    {64, &kTown, Drums::kFour, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyC1, nullptr, kCrash | kBoom},
    {64, &kTown, Drums::kFour, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyC2, nullptr, kNoFx},
    {64, &kTown, Drums::kDrive, Fill::kNone, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyC1, nullptr, kCrash},
    {64, &kTown, Drums::kDrive, Fill::kToms, Bass::kOffbeat, Pad::kStabs, Arp::kBroken16, kMelodyC2, nullptr, kNoFx},
    {64, &kTown, Drums::kHats, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellTown, kNoFx},
    {64, &kTown, Drums::kDrive, Fill::kRoll, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyC3, nullptr, kCrash},
    // The Gouraud cube: half time.
    {64, &kCube, Drums::kHalf, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kUp16, nullptr, nullptr, kCrash | kBoom},
    {64, &kCube, Drums::kHalf, Fill::kNone, Bass::kEighths, Pad::kHold, Arp::kUp16, kMelodyE1, nullptr, kNoFx},
    {64, &kCube, Drums::kBreak, Fill::kSnare, Bass::kSynco, Pad::kHold, Arp::kBroken16, kMelodyE2, nullptr, kNoFx},
    {64, &kLift, Drums::kBuild, Fill::kNone, Bass::kEighths, Pad::kSwell, Arp::kUp16, nullptr, nullptr, kRiser},
    // The tunnel: driving.
    {64, &kTunnel, Drums::kDrive, Fill::kNone, Bass::kSixteenths, Pad::kStabs, Arp::kUp16, nullptr, nullptr, kCrash | kBoom},
    {64, &kTunnel, Drums::kDrive, Fill::kNone, Bass::kSixteenths, Pad::kStabs, Arp::kBroken16, kMelodyT1, nullptr, kNoFx},
    {64, &kTunnel, Drums::kDrive, Fill::kToms, Bass::kSixteenths, Pad::kHold, Arp::kBroken16, kMelodyT2, nullptr, kCrash},
    {64, &kTunnel, Drums::kDrive, Fill::kRoll, Bass::kSixteenths, Pad::kStabs, Arp::kBroken16, kMelodyT1, nullptr, kNoFx},
    // The close: the tunnel fades, the credits roll.
    {32, &kCloseA, Drums::kHalf, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kUp, kMelodyClose, nullptr, kCrash},
    {32, &kCloseB, Drums::kNone, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellFade, kNoFx},
    {32, &kCloseA, Drums::kHeartbeat, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellCredits1, kNoFx},
    {32, &kCloseB, Drums::kHeartbeat, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellCredits2, kNoFx},
    // Entry 50, looping at its row 62 for as long as the credits run.
    {kLoopRow + 1, &kThemeA, Drums::kHeartbeat, Fill::kNone, Bass::kLong, Pad::kHold, Arp::kNone, nullptr, kBellLoop, kNoFx},
}};

[[noreturn]] void Fault(const std::string& what) { throw std::logic_error("show music: " + what); }

// Writes the cells of one pattern in sounding pitches; rows past the
// pattern's length are dropped, so the parts can be written for whole bars.
class PatternWriter {
 public:
  PatternWriter(S3mModule& module, int pattern, int rows) : module_(module), pattern_(pattern), rows_(rows) {
    PlaceEvent(module_, pattern_, 0, 0, S3mEvent{});
  }

  int rows() const { return rows_; }
  int bars() const { return (rows_ + kBarRows - 1) / kBarRows; }

  // A note of an instrument at its default volume, or at `volume`.
  void Play(int row, int channel, Number voice, int pitch, int volume = kNoVolume) {
    if (row >= rows_) return;
    const int written = pitch - 12 * OctavesAboveWritten(voice);
    if (written < 0 || written >= 8 * 12) Fault("pitch " + std::to_string(pitch) + " out of range");
    S3mEvent event = Cell(row, channel);
    event.note = Note(written / 12, written % 12);
    event.instrument = voice;
    event.volume = static_cast<uint8_t>(volume == kNoVolume ? kNoVolume : Level(volume));
    Put(row, channel, event);
  }

  void Off(int row, int channel) {
    if (row >= rows_) return;
    S3mEvent event = Cell(row, channel);
    event.note = kNoteOff;
    event.instrument = 0;
    event.volume = kNoVolume;
    Put(row, channel, event);
  }

  void Volume(int row, int channel, int volume) {
    if (row >= rows_) return;
    S3mEvent event = Cell(row, channel);
    event.volume = static_cast<uint8_t>(Level(volume));
    Put(row, channel, event);
  }

  void Effect(int row, int channel, char command, uint8_t info) {
    if (row >= rows_) return;
    S3mEvent event = Cell(row, channel);
    event.command = content::Command(command);
    event.info = info;
    Put(row, channel, event);
  }

  // Clears a cell, so that a fill can replace the groove under it.
  void Clear(int row, int channel) {
    if (row < rows_) Put(row, channel, S3mEvent{});
  }

  bool HasCommand(int row, int channel) const { return Cell(row, channel).command != 0; }

 private:
  const S3mEvent& Cell(int row, int channel) const { return module_.patterns[pattern_].rows[row][channel]; }
  void Put(int row, int channel, const S3mEvent& event) {
    PlaceEvent(module_, pattern_, row, channel, event);
  }

  S3mModule& module_;
  int pattern_;
  int rows_;
};

// ---- Melodies ----

struct MelodyNote {
  int row;
  int pitch;  // -1: silence from this row
};

int ParseNoteName(const std::string& token, size_t& at) {
  static constexpr std::array<int, 7> kLetters = {A, B, C, D, E, F, G};
  if (at >= token.size() || token[at] < 'A' || token[at] > 'G') Fault("bad note in \"" + token + "\"");
  int semitone = kLetters[token[at++] - 'A'];
  if (at < token.size() && token[at] == '#') {
    ++semitone;
    ++at;
  }
  if (at >= token.size() || !std::isdigit(static_cast<unsigned char>(token[at])))
    Fault("missing octave in \"" + token + "\"");
  return Pitch(token[at++] - '0', 0) + semitone;
}

std::vector<MelodyNote> ParseMelody(const std::string& text) {
  std::vector<MelodyNote> notes;
  int row = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(start, end - start);
    start = end + 1;
    if (token.empty()) continue;
    if (token == "|") {
      if (row % kBarRows != 0) Fault("bar line off the bar in \"" + text + "\"");
      continue;
    }
    size_t at = 0;
    int pitch = -1;
    if (token[0] == '-')
      at = 1;
    else
      pitch = ParseNoteName(token, at);
    if (at >= token.size() || token[at] != '/') Fault("missing length in \"" + token + "\"");
    const int length = std::stoi(token.substr(at + 1));
    if (length < 1) Fault("bad length in \"" + token + "\"");
    notes.push_back({row, pitch});
    row += length;
  }
  if (row > kS3mRows) Fault("melody longer than a pattern: \"" + text + "\"");
  return notes;
}

// A melody line; notes on the first row of a bar are accented.
void PlayMelody(PatternWriter& out, int channel, Number voice, const char* text, int volume, int accent) {
  for (const MelodyNote& note : ParseMelody(text)) {
    if (note.pitch < 0)
      out.Off(note.row, channel);
    else
      out.Play(note.row, channel, voice, note.pitch, note.row % kBarRows ? volume : accent);
  }
}

// ---- Chords ----

// The chord's tones from its root upward: root, third, fifth, octave.
std::array<int, 4> ChordTones(const Chord& chord, int root_pitch) {
  return {root_pitch, root_pitch + (chord.minor ? 3 : 4), root_pitch + 7, root_pitch + 12};
}

int BassRoot(const Chord& chord) { return Pitch(2, chord.root); }
int PadRoot(const Chord& chord) { return chord.root >= F ? Pitch(3, chord.root) : Pitch(4, chord.root); }
int ArpRoot(const Chord& chord) { return chord.root >= G ? Pitch(4, chord.root) : Pitch(5, chord.root); }
Number PadVoice(const Chord& chord) { return chord.minor ? instrument::kPadMinor : instrument::kPadMajor; }

// ---- Drums ----

void Kick(PatternWriter& out, int row, int volume = kNoVolume) {
  out.Play(row, kKickChannel, instrument::kKick, Pitch(4, C), volume);
}
void Snare(PatternWriter& out, int row, int volume = kNoVolume) {
  out.Play(row, kSnareChannel, instrument::kSnare, Pitch(4, C), volume);
}
void Hat(PatternWriter& out, int row, int volume) {
  out.Play(row, kHatChannel, instrument::kClosedHat, Pitch(4, C), volume);
}
void OpenHat(PatternWriter& out, int row, int volume) {
  out.Play(row, kHatChannel, instrument::kOpenHat, Pitch(4, C), volume);
}

void DrumBar(PatternWriter& out, int bar, Drums style) {
  const int r = bar * kBarRows;
  switch (style) {
    case Drums::kNone:
      return;
    case Drums::kHats:
      for (int i = 0; i < kBarRows; i += 2) Hat(out, r + i, i % 4 ? 26 : 16);
      return;
    case Drums::kHalf:
      Kick(out, r);
      if (bar % 2) Kick(out, r + 10, 48);
      Snare(out, r + 8);
      for (int i = 0; i < kBarRows; i += 2) Hat(out, r + i, i % 4 ? 28 : 18);
      return;
    case Drums::kFour:
      for (int i = 0; i < kBarRows; i += 4) Kick(out, r + i);
      Snare(out, r + 4);
      Snare(out, r + 12);
      for (int i = 2; i < kBarRows; i += 4) Hat(out, r + i, 30);
      for (int i = 1; i < kBarRows; i += 2) Hat(out, r + i, 12);
      if (bar % 2) OpenHat(out, r + 14, 26);
      if (bar == 3) Kick(out, r + 14, 40);
      return;
    case Drums::kBreak: {
      constexpr std::array<int, 3> kEven = {0, 6, 10}, kOdd = {0, 3, 10};
      for (int i : bar % 2 ? kOdd : kEven) Kick(out, r + i, i ? 44 : kNoVolume);
      Snare(out, r + 4);
      Snare(out, r + 12);
      Snare(out, r + 7, 16);
      Snare(out, r + 15, 14);
      for (int i = 0; i < kBarRows; ++i) Hat(out, r + i, i % 2 ? 12 : 26);
      return;
    }
    case Drums::kDrive:
      for (int i = 0; i < kBarRows; i += 4) Kick(out, r + i);
      Snare(out, r + 4);
      Snare(out, r + 12);
      for (int i = 0; i < kBarRows; ++i) {
        if (i % 4 == 2)
          OpenHat(out, r + i, 24);
        else
          Hat(out, r + i, i % 2 ? 14 : 20);
      }
      if (bar == 3) {
        Snare(out, r + 14, 20);
        Snare(out, r + 15, 28);
      }
      return;
    case Drums::kBuild: {
      // Quarter kicks and a snare that doubles its pace every bar.
      const int step = 8 >> bar;
      for (int i = 0; i < kBarRows; i += 4) Kick(out, r + i, 40 + 6 * bar);
      for (int i = 0; i < kBarRows; i += step) Snare(out, r + i, 16 + 9 * bar + i / 2);
      return;
    }
    case Drums::kHeartbeat:
      Kick(out, r, 44);
      Kick(out, r + 3, 30);
      for (int i = 4; i < kBarRows; i += 4) Hat(out, r + i, 14);
      return;
  }
}

void DrumFill(PatternWriter& out, Fill fill) {
  const int end = out.rows();
  switch (fill) {
    case Fill::kNone:
      return;
    case Fill::kSnare:
      for (int i = end - 8; i < end; ++i) {
        out.Clear(i, kSnareChannel);
        out.Clear(i, kHatChannel);
      }
      for (int i : {8, 6, 4, 3, 2, 1}) Snare(out, end - i, 60 - 4 * i);
      return;
    case Fill::kToms: {
      constexpr std::array<int, 8> kFall = {Pitch(4, G), Pitch(4, G), Pitch(4, E), Pitch(4, E),
                                            Pitch(4, C), Pitch(4, C), Pitch(3, A), Pitch(3, A)};
      for (int i = 0; i < 8; ++i) {
        out.Clear(end - 8 + i, kSnareChannel);
        if (i) out.Clear(end - 8 + i, kKickChannel);
        out.Play(end - 8 + i, kSnareChannel, instrument::kTom, kFall[i], i % 2 ? 32 : 44);
      }
      return;
    }
    case Fill::kRoll:
      for (int i = 0; i < kBarRows; ++i) {
        out.Clear(end - kBarRows + i, kHatChannel);
        Snare(out, end - kBarRows + i, 18 + 3 * i);
      }
      return;
  }
}

// ---- Bass, pad, arpeggio ----

void BassBar(PatternWriter& out, int bar, const Chord& chord, Bass style) {
  const int r = bar * kBarRows;
  const int root = BassRoot(chord);
  auto play = [&](int row, int pitch, int volume = kNoVolume) {
    out.Play(r + row, kBassChannel, instrument::kBass, pitch, volume);
  };
  switch (style) {
    case Bass::kNone:
      return;
    case Bass::kLong:
      play(0, root - 12);
      play(12, root, 30);
      return;
    case Bass::kEighths: {
      constexpr std::array<int, 8> kSteps = {0, 0, 12, 0, 0, 12, 7, 12};
      for (int i = 0; i < 8; ++i) play(2 * i, root + kSteps[i], i % 2 ? 32 : 42);
      return;
    }
    case Bass::kOffbeat:
      play(0, root - 12, 40);
      for (int i = 2; i < kBarRows; i += 4) {
        play(i, i == 14 ? root + 12 : root);
        out.Off(r + i + 2, kBassChannel);
      }
      return;
    case Bass::kSynco: {
      struct Step {
        int row, offset, length;
      };
      constexpr std::array<Step, 6> kSteps = {
          {{0, 0, 2}, {3, 0, 2}, {6, 12, 2}, {8, 0, 3}, {11, 7, 2}, {14, 12, 2}}};
      for (const Step& step : kSteps) {
        play(step.row, root + step.offset);
        out.Off(r + step.row + step.length, kBassChannel);
      }
      return;
    }
    case Bass::kSixteenths:
      for (int i = 0; i < kBarRows; ++i) play(i, i == 6 || i == 14 ? root + 12 : root, i % 4 ? 28 : 40);
      return;
  }
}

void PadBar(PatternWriter& out, int bar, const Chord& chord, Pad style) {
  const int r = bar * kBarRows;
  const Number voice = PadVoice(chord);
  const int root = PadRoot(chord);
  switch (style) {
    case Pad::kNone:
      return;
    case Pad::kHold:
      out.Play(r, kPadChannel, voice, root);
      return;
    case Pad::kSwell:
      // From quiet, two written steps (one at the mix's level) louder on
      // every row of the bar.
      out.Play(r, kPadChannel, voice, root, 8);
      for (int i = 1; i < kBarRows; ++i) out.Effect(r + i, kPadChannel, 'D', 0x1F);
      return;
    case Pad::kStabs:
      for (int i : {0, 6, 10}) {
        out.Play(r + i, kPadChannel, voice, root, i ? 26 : 34);
        out.Off(r + i + (i ? 2 : 4), kPadChannel);
      }
      return;
  }
}

void ArpBar(PatternWriter& out, int bar, const Chord& chord, Arp style) {
  const int r = bar * kBarRows;
  const std::array<int, 4> tones = ChordTones(chord, ArpRoot(chord));
  auto play = [&](int row, int tone, int volume) {
    out.Play(r + row, kArpChannel, instrument::kPluck, tones[tone], volume);
  };
  switch (style) {
    case Arp::kNone:
      return;
    case Arp::kUp: {
      constexpr std::array<int, 8> kOrder = {0, 1, 2, 3, 2, 1, 0, 1};
      for (int i = 0; i < 8; ++i) play(2 * i, kOrder[i], i % 2 ? 22 : 30);
      return;
    }
    case Arp::kUp16:
      for (int i = 0; i < kBarRows; ++i) play(i, i % 4, i % 2 ? 16 : 26);
      return;
    case Arp::kBroken16: {
      constexpr std::array<int, 16> kOrder = {0, 2, 3, 1, 2, 3, 0, 2, 3, 1, 2, 3, 0, 2, 3, 1};
      for (int i = 0; i < kBarRows; ++i) play(i, kOrder[i], i % 3 ? 18 : 28);
      return;
    }
  }
}

// ---- Effects ----

void Effects(PatternWriter& out, unsigned fx) {
  if (fx & kCrash) out.Play(0, kFxChannel, instrument::kCrash, Pitch(4, C));
  if (fx & kBoom) out.Play(0, kKickChannel, instrument::kKick, Pitch(3, C), 56);
  if (fx & kZap) out.Play(out.rows() - 12, kFxChannel, instrument::kZap, Pitch(4, C));
  if (fx & kRiser) {
    // Looped noise from C3 upward (a portamento on every row), growing louder.
    const int start = out.rows() - 2 * kBarRows;
    out.Play(start, kFxChannel, instrument::kNoise, Pitch(3, C), 2);
    for (int i = 1; i < 2 * kBarRows; ++i) {
      out.Volume(start + i, kFxChannel, 2 + i);
      out.Effect(start + i, kFxChannel, 'F', 0x02);
    }
  }
}

// Silences a sustained voice that the entry does not play, so that nothing
// rings on from the entry before.
void SilenceUnused(PatternWriter& out, const Entry& entry) {
  if (entry.bass == Bass::kNone) out.Off(0, kBassChannel);
  if (entry.pad == Pad::kNone) out.Off(0, kPadChannel);
  if (entry.arp == Arp::kNone && entry.bell == nullptr) out.Off(0, kArpChannel);
  if (entry.lead == nullptr) out.Off(0, kLeadChannel);
  if (!(entry.fx & kCrash)) out.Off(0, kFxChannel);
}

// Builds order-list entry `number` into its own pattern.
void BuildEntry(S3mModule& module, int number, int pattern, const Entry& entry) {
  PatternWriter out(module, pattern, entry.rows);
  SilenceUnused(out, entry);
  for (int bar = 0; bar < out.bars(); ++bar) {
    const Chord& chord = (*entry.chords)[bar];
    DrumBar(out, bar, entry.drums);
    BassBar(out, bar, chord, entry.bass);
    PadBar(out, bar, chord, entry.pad);
    ArpBar(out, bar, chord, entry.arp);
  }
  DrumFill(out, entry.fill);
  if (entry.lead) PlayMelody(out, kLeadChannel, instrument::kLead, entry.lead, 34, 40);
  if (entry.bell) PlayMelody(out, kArpChannel, instrument::kBell, entry.bell, 34, 40);
  Effects(out, entry.fx);
  for (const SpeedChange& change : kSpeedChanges) {
    if (change.entry != number) continue;
    int channel = 0;
    while (out.HasCommand(change.row, channel)) ++channel;
    out.Effect(change.row, channel, 'A', static_cast<uint8_t>(change.speed));
  }

  // A short pattern ends on its last row, on the first channel with no
  // command there: with a pattern break, or with the jump back to its own
  // entry that loops the end of the song.
  if (entry.rows < kS3mRows) {
    const int last = entry.rows - 1;
    int channel = 0;
    while (out.HasCommand(last, channel)) ++channel;
    if (number == kLoopEntry)
      out.Effect(last, channel, 'B', kLoopEntry);
    else
      out.Effect(last, channel, 'C', 0);
  }
}

}  // namespace

std::vector<uint8_t> BuildShowModule() {
  S3mModule module;
  module.title = "Fluxor";
  for (int c = 0; c < kChannelCount; ++c) module.channel_settings[c] = kChannelSettings[c];
  module.initial_speed = kSpeed;
  module.initial_tempo = kTempo;
  module.master_volume = kMasterVolume;
  module.instruments = BuildShowInstruments();
  for (S3mInstrument& instrument : module.instruments) instrument.volume = static_cast<uint8_t>(Level(instrument.volume));
  for (size_t pattern = 0; pattern < kSong.size(); ++pattern) {
    if (module.orders.size() == kSkippedEntry) module.orders.push_back(kOrderSkip);
    BuildEntry(module, static_cast<int>(module.orders.size()), static_cast<int>(pattern), kSong[pattern]);
    module.orders.push_back(static_cast<uint8_t>(pattern));
  }
  module.orders.push_back(kOrderEnd);
  return WriteS3m(module);
}

}  // namespace content
