#include "scenes/intro/intro.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "music/engine.h"
#include "music/loader.h"
#include "render/blits.h"
#include "render/rotation.h"
#include "render/text_writer.h"
#include "render/transitions.h"
#include "runtime/buffers.h"
#include "runtime/cells.h"
#include "runtime/datafile.h"
#include "runtime/fixed.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"
#include "runtime/trig.h"
#include "scenes/intro/intro_tables.h"
#include "sound/device.h"

namespace {

constexpr char kScene[] = "intro";

// Pictures: the first picture of the show, then the title picture.
constexpr int kFirstPictureChunk = 15;
constexpr int kTitlePictureChunk = 0;
constexpr int kFirstPictureRetraces = 70;

// Tick rates of the three timed phases.
constexpr uint16_t kMainDivisor = 1790;
constexpr uint16_t kBounceDivisor = 2136;
constexpr uint16_t kShrinkDivisor = 1888;

// The magnified window: the title picture at four times its size.
constexpr int32_t kZoomWidth = 1280;
constexpr int32_t kZoomHeight = 800;

// The flag: dots are projected 50 units below the rotation centre, the
// screen centre is column 160 and the flag centre row, which starts at 100.
constexpr int32_t kFlagDrop = 50;
constexpr int32_t kScreenCentreColumn = 160;
constexpr int32_t kFlagStartRow = 100;
constexpr int32_t kWaveHeight = 7;
constexpr int32_t kWavePerTick = 24;

// The approach: from 1792 units to 256 along a sine ease over 90 degrees.
constexpr int32_t kFarDistance = 7340032;   // 1792 units
constexpr int32_t kNearDistance = 1048576;  // 256 units
constexpr int32_t kApproachSpan = 6144;     // per sine step: 1536 units at 90 degrees
constexpr int32_t kApproachStart = 1440;    // 90 degrees
constexpr int32_t kFadeFromApproach = 495;  // the fade begins at 30 degrees
constexpr int32_t kFadeEnd = 1440;

// The letters begin once c has turned five times.
constexpr uint16_t kTurnsBeforeLetters = 5;
// Once the letters are done, the main phase ends when the camera index
// passes the path's end.
constexpr int kCameraEnd = kCameraPathPoints + 1;

// The hold: at most 245 retraces, ended early by the music's order 8.
constexpr int kHoldRetraces = 245;
constexpr uint16_t kHoldOrder = 8;

struct IntroState {
  DotFlag dots;
  CameraPath camera_path;
  BounceTable bounce;
  ShrinkTable shrink;
  LetterTexts texts;

  // Rotation angles (angle units) and the turns of c.
  uint16_t a, b, c, turns;
  int32_t distance;
  int32_t approach;
  int32_t flag_centre_row;
  bool fading;
  int32_t fade_angle;
  int camera_index;
  int group;  // the letter group under way; kLetterGroupCount once all are done

  // The previous frame's ticks and whole quanta.
  uint16_t ticks;
  int quanta;

  // The stage last written to the timeline.
  std::string_view stage;
};

IntroState state;

uint8_t* VideoMemory() { return Pc().At(0xA000, 0); }

void LoadChunkPicture(int chunk) {
  ChunkSize = ChunkByteCounts[chunk];
  LoadPicture(ChunkDirectory[chunk]);
}

void EnterStage(IntroState& s, std::string_view stage) {
  if (s.stage == stage) return;
  s.stage = stage;
  TimelinePhase(kScene, stage);
}

void BuildTables(IntroState& s) {
  s.dots = BuildDotFlag();
  s.camera_path = BuildCameraPath();
  s.bounce = BuildBounceTable();
  SetFocalLength();
  BuildRotation(0, 0, 0);
  s.texts = BuildLetterTexts();
  s.a = s.b = s.c = s.turns = 0;
  s.distance = kFarDistance;
  s.approach = kApproachStart;
  s.flag_centre_row = kFlagStartRow;
  s.fading = false;
  s.fade_angle = 0;
  s.camera_index = 0;
  s.group = 0;
}

// Adds `step` to an angle, wrapping at 5760; returns the whole turns passed.
uint16_t AdvanceAngle(uint16_t& angle, int32_t step) {
  const int32_t sum = angle + step;
  angle = static_cast<uint16_t>(sum % kAngleUnitsPerCircle);
  return static_cast<uint16_t>(sum / kAngleUnitsPerCircle);
}

// Ticks of the frame just presented, and the whole quanta they complete.
void TakeFrameTicks(IntroState& s) {
  s.ticks = TakeTicks();
  s.quanta = AccumulateTicks(TickAccumulators[0], s.ticks) / TickQuantum;
}

// A timed phase starts its tick accounting afresh at the first step's values.
void StartTimedPhase(IntroState& s, uint16_t divisor) {
  SetTimerRate(CorrectDivisor(divisor));
  TickAccumulators[0] = {};
  TickCounter = 0;
  s.ticks = TickQuantum;
  s.quanta = 1;
}

// ---- The opening pictures ----------------------------------------------------

void ShowFirstPicture() {
  LoadChunkPicture(kFirstPictureChunk);
  WipeIn(PictureBuffer, VideoMemory());
  const pc::Nanos start = Pc().Now();
  for (int i = 0; i < kFirstPictureRetraces; ++i) {
    WaitRetrace();
    TestEsc();
  }
  TimelineWait("retraces=70", start);
  WipeToBlack(VideoMemory());
}

// The title picture arrives on a black screen with only colours 0 to 2 lit.
void PrepareTitlePicture() {
  LoadChunkPicture(kTitlePictureChunk);
  BlackoutUpperColours();
}

// ---- The main phase ------------------------------------------------------------

// The window corner of this frame. The index circles the large ellipse while
// letters are to come, then runs on into the half ellipse to the centre; the
// index one past the path's end (a frame that is never shown) keeps the end.
PathPoint NextCameraCorner(IntroState& s) {
  const PathPoint corner = s.camera_path[std::min(s.camera_index, kCameraPathPoints - 1)];
  s.camera_index += s.quanta;
  if (s.camera_index >= kLargeEllipsePoints && s.group < kLetterGroupCount) s.camera_index -= kLargeEllipsePoints;
  return corner;
}

void FadeStep(IntroState& s) {
  if (s.fading && s.fade_angle <= kFadeEnd) {
    FadeUpperColours(s.fade_angle);
    s.fade_angle += s.ticks;
  }
  if (s.fade_angle > kFadeEnd) s.fading = false;
}

// Projects and plots every dot, then moves its wave on for the next frame.
void DrawDots(IntroState& s) {
  for (FlagDot& dot : s.dots) {
    const ProjectedPoint p = ProjectPoint(dot.x, dot.y + kFlagDrop, dot.z, s.distance);
    const int32_t column = p.h + kScreenCentreColumn;
    const int32_t row = p.v + s.flag_centre_row;
    if (row >= 0) BackBuffer[fx::U16(row * kScreenWidth + column)] = dot.colour;
    AdvanceAngle(dot.phase, kWavePerTick * s.ticks);
    dot.y = fx::MulSar(kWaveHeight, SineTable[DegreeOf(dot.phase)], 10);
  }
}

void Approach(IntroState& s) {
  if (s.distance <= kNearDistance) return;
  s.distance = kNearDistance + SineTable[DegreeOf(s.approach)] * kApproachSpan;
  if (s.approach <= kFadeFromApproach) s.fading = true;
  s.approach = std::max(0, s.approach - s.ticks);
}

// Draws the group under way; the next group starts with the next frame once
// the group's last letter has finished.
void DrawLetterGroup(IntroState& s) {
  static constexpr std::string_view kGroupStages[kLetterGroupCount] = {"letters1", "letters2", "letters3", "letters4"};
  EnterStage(s, kGroupStages[s.group]);
  const int first = s.texts.group_start[s.group], end = s.texts.group_start[s.group + 1];
  for (int i = first; i < end; ++i) {
    Letter& letter = s.texts.letters[i];
    if (letter.slot != kLetterFinished) letter.slot = DrawLetter(letter.slot, letter.column, letter.tile, s.ticks);
  }
  if (s.texts.letters[end - 1].slot == kLetterFinished) ++s.group;
}

void Rotate(IntroState& s) {
  AdvanceAngle(s.a, 2 * s.ticks);
  AdvanceAngle(s.b, 2 * s.ticks);
  s.turns = static_cast<uint16_t>(s.turns + AdvanceAngle(s.c, 4 * s.ticks));
  BuildRotation(DegreeOf(s.a), DegreeOf(s.b), DegreeOf(s.c));
}

void RunMainPhase(IntroState& s) {
  EnterStage(s, "approach");
  TickAccumulators[0] = {};
  s.ticks = TickQuantum;
  s.quanta = 1;
  for (;;) {
    const PathPoint corner = NextCameraCorner(s);
    ZoomBlit(kZoomWidth, kZoomHeight, corner.x, corner.y);
    FadeStep(s);
    DrawDots(s);
    Approach(s);
    if (s.turns >= kTurnsBeforeLetters) {
      if (s.group < kLetterGroupCount) {
        DrawLetterGroup(s);
      } else {
        EnterStage(s, "rise");
        s.flag_centre_row -= 2 * s.quanta;
        if (s.camera_index >= kCameraEnd) return;
      }
    }
    PresentFrame();
    Rotate(s);
    TestEsc();
    TakeFrameTicks(s);
  }
}

// ---- Bounce, hold and shrink -------------------------------------------------

// The window zooms out to the whole picture with a decaying bounce; the frame
// that runs past the table's end is not shown.
void RunBounce(IntroState& s) {
  EnterStage(s, "bounce");
  StartTimedPhase(s, kBounceDivisor);
  for (int j = 0;;) {
    const PictureWindow& window = s.bounce[j];
    ZoomBlit(window.width, window.height, window.x, window.y);
    j += s.quanta;
    if (j >= kBounceRecords) return;
    PresentFrame();
    TakeFrameTicks(s);
  }
}

// The whole title picture until the music reaches order 8, or 245 retraces.
void Hold(IntroState& s) {
  EnterStage(s, "hold");
  s.shrink = BuildShrinkTable();
  std::memcpy(VideoMemory(), PictureBuffer, kFrameBytes);
  const pc::Nanos start = Pc().Now();
  for (int i = 0; i < kHoldRetraces; ++i) {
    WaitRetrace();
    TestEsc();
    if (OrderCounter >= kHoldOrder) break;
  }
  TimelineWait("order>=8 or retraces=245", start);
}

void RunShrink(IntroState& s) {
  EnterStage(s, "shrink");
  StartTimedPhase(s, kShrinkDivisor);
  for (int j = 0; j < s.shrink.count;) {
    const PictureWindow& window = s.shrink.windows[j];
    ScaleBlit(window.width, window.height, window.x, window.y);
    j += s.quanta;
    PresentFrame();
    ClearFrame();
    TestEsc();
    TakeFrameTicks(s);
  }
}

}  // namespace

void IntroScene() {
  IntroState& s = state;
  s.stage = {};
  TimelineScene(kScene);
  const uint32_t frames_before = PresentedFrames;

  EnterStage(s, "opening");
  ShowFirstPicture();
  PrepareTitlePicture();
  BuildTables(s);
  StartMusic();
  StartTimer(CorrectDivisor(kMainDivisor));

  RunMainPhase(s);
  RunBounce(s);
  Hold(s);
  RunShrink(s);

  ClearFrame();
  PresentFrame();
  StopTimer();
  TimelineFrames(kScene, PresentedFrames - frames_before);
}

void KeepIntroCells(LoadedCells& cells) {
  cells.Keep(state);
}
