#include "scenes/finale/end_credits.h"

#include <cstring>

#include "runtime/buffers.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "runtime/screen.h"
#include "runtime/shutdown.h"
#include "runtime/timeline.h"
#include "runtime/timer.h"

namespace {

constexpr int kFirstChunk = 5;
constexpr uint16_t kSlotBytes = 21104;  // 1319 paragraphs
constexpr int16_t kStep = 4;
constexpr uint16_t kVideoSegment = 0xA000;
constexpr int kWholeWidthUpTo = kScreenWidth - kCreditWidth;  // 36: the last x drawn whole

constexpr char kScene[] = "credits";

struct PicturePlace {
  uint8_t* buffer;
  uint16_t offset;
};
// Three pictures to each 64 KB buffer; LoadBuffer keeps its first slot for the raw chunk.
const PicturePlace kPlaces[kCreditPictures] = {
    {PictureBuffer, 0},           {PictureBuffer, kSlotBytes}, {PictureBuffer, 2 * kSlotBytes},
    {BackBuffer, 0},              {BackBuffer, kSlotBytes},    {BackBuffer, 2 * kSlotBytes},
    {LoadBuffer, kSlotBytes},     {LoadBuffer, 2 * kSlotBytes},
};

}  // namespace

const std::array<CreditPass, kCreditPasses> CreditPasses = {{
    {{5, 6, 6, 7, 8}, {400, 720, 1028, 1340, 1624}, -300},
    {{9, 10, 6, 7, 8}, {400, 684, 968, 1280, 1564}, -300},
    {{11, 12, 6, 7, 8}, {348, 632, 920, 1232, 1516}, -400},
}};

uint8_t* CreditPicture(int k) { return kPlaces[k].buffer + kPlaces[k].offset; }

void BlitCreditPicture(const uint8_t* picture, int16_t x) {
  if (x <= -kCreditWidth || x >= kScreenWidth) return;
  int first_column = 0;
  int width = kCreditWidth;
  int screen_x = x;
  if (x < 0) {
    first_column = -x;
    width = kCreditWidth + x;
    screen_x = 0;
  } else if (x > kWholeWidthUpTo) {
    width = kScreenWidth - x;
  }
  uint8_t* video = Pc().At(kVideoSegment, 0);
  for (int row = 0; row < kCreditHeight; ++row) {
    std::memcpy(video + (kCreditTopRow + row) * kScreenWidth + screen_x, picture + row * kCreditWidth + first_column,
                static_cast<size_t>(width));
  }
}

void LoadCreditPictures() {
  for (int k = 0; k < kCreditPictures; ++k) {
    ChunkSize = ChunkByteCounts[kFirstChunk + k];
    LoadPicture(ChunkDirectory[kFirstChunk + k], kPlaces[k].buffer, kPlaces[k].offset);
  }
}

uint32_t RunCreditPass(const CreditPass& pass) {
  std::array<int16_t, kCreditSlots> x = pass.start;
  for (uint32_t frames = 1;; ++frames) {
    // The sound card's interrupts are served while the frame waits for the
    // retrace (a block end held back to the retrace would stall the music);
    // only the copies, right after the retrace starts, run with them off.
    WaitRetrace();
    Cli();
    for (int s = 0; s < kCreditSlots; ++s) BlitCreditPicture(CreditPicture(pass.chunk[s] - kFirstChunk), x[s]);
    Sti();
    for (int16_t& slot_x : x) slot_x = static_cast<int16_t>(slot_x - kStep);
    if (x[kCreditSlots - 1] < pass.limit) return frames;
    TestEsc();
  }
}

void EndCredits() {
  TimelineScene(kScene);
  ClearFrame();
  PresentFrame();
  LoadCreditPictures();
  uint32_t frames = 0;
  for (int p = 0; p < kCreditPasses; ++p) {
    TimelinePhase(kScene, p == 0 ? "pass 1" : p == 1 ? "pass 2" : "pass 3");
    frames += RunCreditPass(CreditPasses[p]);
  }
  TimelineFrames(kScene, frames);
}
