#include "content/pcx_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace content {
namespace {

// Code bytes from C0h up carry a count in their low 6 bits; a pixel value of
// C0h or more therefore always needs a count byte in front of it.
constexpr uint8_t kCountBase = 0xC0;
constexpr int kLongestRun = 63;

struct Run {
  uint8_t value;
  int length;
};

bool NeedsCount(uint8_t value) { return value >= kCountBase; }

// Fewest code bytes for `length` pixels of `value`.
int MinimumCost(const Run& run) {
  if (NeedsCount(run.value)) return 2 * ((run.length + kLongestRun - 1) / kLongestRun);
  const int whole = run.length / kLongestRun;
  const int rest = run.length % kLongestRun;
  return 2 * whole + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

// Most code bytes: every pixel as a pair of count 1 and value.
int MaximumCost(const Run& run) { return 2 * run.length; }

// Encodings of a run come in steps of one byte when a bare pixel byte is
// possible, and of two bytes (one more count/value pair) otherwise.
int CostStep(const Run& run) { return NeedsCount(run.value) ? 2 : 1; }

std::vector<Run> RowRuns(const Picture& picture, int y) {
  std::vector<Run> runs;
  for (int x = 0; x < picture.width;) {
    const uint8_t value = picture.At(x, y);
    int length = 1;
    while (x + length < picture.width && picture.At(x + length, y) == value) ++length;
    runs.push_back({value, length});
    x += length;
  }
  return runs;
}

std::vector<Run> PictureRuns(const Picture& picture) {
  std::vector<Run> runs;
  for (int y = 0; y < picture.height; ++y) {
    const std::vector<Run> row = RowRuns(picture, y);
    runs.insert(runs.end(), row.begin(), row.end());
  }
  return runs;
}

// Writes the run in exactly `cost` bytes: at most one bare pixel byte (when the
// cost is odd) and cost / 2 count/value pairs sharing the pixels evenly.
void EncodeRun(const Run& run, int cost, std::vector<uint8_t>& out) {
  const int bare = cost % 2;
  const int pairs = cost / 2;
  if (bare) out.push_back(run.value);
  const int pixels = run.length - bare;
  for (int i = 0; i < pairs; ++i) {
    const int count = pixels / pairs + (i < pixels % pairs ? 1 : 0);
    out.push_back(static_cast<uint8_t>(kCountBase + count));
    out.push_back(run.value);
  }
}

void PutWord(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

std::vector<uint8_t> Header(const Picture& picture) {
  std::vector<uint8_t> header(kPcxHeaderBytes, 0);
  header[0] = 0x0A;  // manufacturer: ZSoft
  header[1] = 5;     // version 5: 256-colour palette at the end
  header[2] = 1;     // run-length encoding
  header[3] = 8;     // bits per pixel and plane
  PutWord(header, 4, 0);
  PutWord(header, 6, 0);
  PutWord(header, 8, picture.width - 1);
  PutWord(header, 10, picture.height - 1);
  PutWord(header, 12, 72);  // resolution, dots per inch
  PutWord(header, 14, 72);
  header[65] = 1;  // planes
  PutWord(header, 66, picture.width);  // bytes per line
  PutWord(header, 68, 1);              // palette: colour
  PutWord(header, 70, 320);            // screen size it was made for
  PutWord(header, 72, 200);
  return header;
}

std::string PictureError(const Picture& picture, size_t file_bytes, const std::string& what) {
  return "picture '" + picture.name + "' " + what + " (chunk holds " + std::to_string(file_bytes) +
         " bytes, the picture needs at least " + std::to_string(MinimumPcxSize(picture)) + ")";
}

}  // namespace

size_t MinimumPcxSize(const Picture& picture) {
  size_t body = 0;
  for (const Run& run : PictureRuns(picture)) body += static_cast<size_t>(MinimumCost(run));
  return kPcxFrameBytes + body;
}

std::vector<uint8_t> EncodePcx(const Picture& picture, size_t file_bytes) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width % 2 != 0 ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
    throw std::logic_error("picture '" + picture.name + "' has no even row width");
  }
  const std::vector<Run> runs = PictureRuns(picture);
  std::vector<int> cost(runs.size());
  int64_t minimum = 0;
  int64_t spare = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    cost[i] = MinimumCost(runs[i]);
    minimum += cost[i];
    spare += MaximumCost(runs[i]) - cost[i];
  }
  const int64_t body = static_cast<int64_t>(file_bytes) - static_cast<int64_t>(kPcxFrameBytes);
  if (body < minimum) throw std::runtime_error(PictureError(picture, file_bytes, "does not fit"));
  const int64_t padding = body - minimum;

  // Spread the padding over the picture in proportion to what each run can
  // take, then place what rounding left over wherever there is room.
  int64_t given = 0;
  int64_t room_so_far = 0;
  for (size_t i = 0; i < runs.size() && spare > 0; ++i) {
    const int room = MaximumCost(runs[i]) - cost[i];
    room_so_far += room;
    const int64_t due = padding * room_so_far / spare;
    int extra = static_cast<int>(std::min<int64_t>(due - given, room));
    extra -= extra % CostStep(runs[i]);
    cost[i] += extra;
    given += extra;
  }
  for (int step : {1, 2}) {
    for (size_t i = 0; i < runs.size() && given < padding; ++i) {
      if (CostStep(runs[i]) > step) continue;
      int extra = static_cast<int>(std::min<int64_t>(padding - given, MaximumCost(runs[i]) - cost[i]));
      extra -= extra % CostStep(runs[i]);
      cost[i] += extra;
      given += extra;
    }
  }
  if (given != padding) {
    throw std::runtime_error(PictureError(picture, file_bytes, "has no encoding of exactly this size"));
  }

  std::vector<uint8_t> out = Header(picture);
  out.reserve(file_bytes);
  for (size_t i = 0; i < runs.size(); ++i) EncodeRun(runs[i], cost[i], out);
  out.push_back(kPcxPaletteMarker);
  const std::vector<uint8_t> palette = PaletteBytes(picture.palette);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

}  // namespace content
