#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <utility>

#include "host/screen_image.h"

namespace {

// The page's side (page.js sets up Module.page): its clock, its turns, the
// canvas, the sound and the digest of an unpaced run.
EM_JS(double, PageHeardSeconds, (), { return Module.page.heardSeconds(); });
EM_ASYNC_JS(void, PageNextFrame, (), { await Module.page.nextFrame(); });
EM_ASYNC_JS(void, PageTurn, (), { await Module.page.turn(); });
EM_JS(void, PageDraw, (const uint32_t* pixels, int width, int height, int first_row, int end_row, double retrace,
                      double time), {
  Module.page.draw(HEAPU8.subarray(pixels + first_row * width * 4, pixels + end_row * width * 4), width, height,
                   first_row, retrace, time);
});
EM_JS(void, PageQueueSound, (const int16_t* frames, int count), {
  Module.page.queueSound(HEAP16.subarray(frames >> 1, (frames >> 1) + count * 2));
});
EM_JS(void, PageDigest, (double retrace, uint32_t high, uint32_t low), {
  Module.page.digest(retrace, (high >>> 0).toString(16).padStart(8, '0') + (low >>> 0).toString(16).padStart(8, '0'));
});

// When the browser last had its turn (performance.now(), ms).
double last_turn_ms = 0;

void NextAnimationFrame() {
  PageNextFrame();
  last_turn_ms = emscripten_get_now();
}

std::deque<uint8_t>& TypedKeys() {
  static std::deque<uint8_t> keys;
  return keys;
}

// The colours as the canvas's RGBA bytes, packed little-endian.
uint32_t CanvasColour(Rgb c) { return 0xFF000000u | (uint32_t{c.b} << 16) | (uint32_t{c.g} << 8) | c.r; }

// The canvas colours of a graphics frame's palette.
std::array<uint32_t, 256> FrameColours(const uint8_t* dac) {
  std::array<uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = CanvasColour(DacColour(dac, i));
  return colours;
}

// The digest of a picture of `count` pixels, pixel i being `pixel(i)` (a
// 32-bit word: red in the low byte, then green, blue and alpha), taken in
// pairs as 64-bit words (pixel 2j in the low half, 2j + 1, or 0 past the
// end, in the high half): four FNV-1a (64 bits) hashes, lane k over the pairs
// k, k + 4, k + 8, ..., then one more over the four lanes' 32-bit halves
// (each lane's high half first). Four chains of multiplications that do not
// wait for each other, each step taking two pixels.
template <typename Pixel>
uint64_t PictureHash(size_t count, Pixel pixel) {
  constexpr uint64_t kBasis = 14695981039346656037u, kPrime = 1099511628211u;
  constexpr size_t kLanes = 4;
  const auto pair = [&](size_t at) {
    return uint64_t{pixel(at)} | (at + 1 < count ? uint64_t{pixel(at + 1)} << 32 : 0);
  };
  std::array<uint64_t, kLanes> lanes;
  lanes.fill(kBasis);
  size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes)
    for (size_t k = 0; k < kLanes; ++k)
      lanes[k] = (lanes[k] ^ uint64_t{pixel(i + 2 * k)} ^ uint64_t{pixel(i + 2 * k + 1)} << 32) * kPrime;
  for (size_t k = 0; i < count; i += 2, ++k) lanes[k] = (lanes[k] ^ pair(i)) * kPrime;
  uint64_t hash = kBasis;
  for (uint64_t lane : lanes) {
    hash = (hash ^ (lane >> 32)) * kPrime;
    hash = (hash ^ (lane & 0xFFFFFFFFu)) * kPrime;
  }
  return hash;
}

}  // namespace

WebHost::WebHost(const WebHostOptions& options) : options_(options), kept_(kKeptFrames) {
  TypedKeys().clear();
  if (!options_.wav_path.empty()) recorder_.emplace(RecorderOptions{{}, options_.wav_path});
}

void WebHost::TypeKey(uint8_t scan_code) { TypedKeys().push_back(scan_code); }

void WebHost::Begin(pc::Nanos now) {
  if (begun_) return;
  begun_ = true;
  origin_ = now;
  track_.StartAt(origin_);
}

pc::Nanos WebHost::HeardTime() const {
  return origin_ + static_cast<pc::Nanos>(PageHeardSeconds() * static_cast<double>(pc::kNanosPerSecond));
}

void WebHost::Present(const pc::ScanOut& scan_out) {
  Begin(scan_out.time);
  if (recorder_) recorder_->Frame(scan_out);
  const KeptFrame& frame = Keep(scan_out);
  if (!options_.unpaced) return;
  const uint64_t retrace = RetraceOf(scan_out.time);
  if (retrace % kDigestEvery == 0) {
    // Hashed only (a graphics frame straight from its palette indices): the
    // canvas shows the screen when the run ends.
    uint64_t hash;
    if (frame.graphics) {
      const std::array<uint32_t, 256> colours = FrameColours(frame.dac.data());
      hash = PictureHash(frame.pixels.size(), [&](size_t i) { return colours[frame.pixels[i]]; });
    } else {
      MakePicture(frame);
      hash = PictureHash(picture_.size(), [&](size_t i) { return picture_[i]; });
    }
    PageDigest(static_cast<double>(retrace), static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(hash));
  }
}

const WebHost::KeptFrame& WebHost::Keep(const pc::ScanOut& scan_out) {
  KeptFrame& frame = kept_[presented_ % kKeptFrames];
  frame.time = scan_out.time;
  frame.graphics = scan_out.graphics;
  if (scan_out.graphics) {
    std::copy_n(scan_out.pixels, frame.pixels.size(), frame.pixels.begin());
    std::copy_n(scan_out.dac, frame.dac.size(), frame.dac.begin());
  } else {
    std::copy_n(scan_out.text, frame.text.size(), frame.text.begin());
    frame.cursor_row = scan_out.cursor_row;
    frame.cursor_col = scan_out.cursor_col;
  }
  ++presented_;
  return frame;
}

void WebHost::Audio(const pc::AudioBlock& block) {
  if (recorder_) recorder_->Audio(block);
  if (options_.sound && !options_.unpaced) track_.Add(block);
}

void WebHost::Pace(pc::Nanos now) {
  Begin(now);
  if (options_.unpaced || now < next_look_) return;
  for (;;) {
    const pc::Nanos heard = HeardTime();
    ShowAt(heard);
    QueueSound(now);
    if (now <= heard + kLead) {
      // What is heard only moves on, so the machine stays within kLead of it
      // at least until heard + kLead.
      next_look_ = std::min(heard + kLead, now + kLookStep);
      return;
    }
    NextAnimationFrame();
  }
}

std::optional<pc::KeyEvent> WebHost::PollKey(pc::Nanos now) {
  for (std::deque<uint8_t>& typed = TypedKeys(); !typed.empty(); typed.pop_front()) {
    const pc::Nanos due = std::max(now, last_key_due_ + kKeySpacing);
    keys_.push_back({due, typed.front()});
    last_key_due_ = due;
  }
  if (keys_.empty() || keys_.front().due > now) return std::nullopt;
  const uint8_t scan_code = keys_.front().scan_code;
  keys_.pop_front();
  return pc::KeyEvent{scan_code};
}

void WebHost::ShowAt(pc::Nanos time) {
  std::optional<uint64_t> newest;
  for (uint64_t n = std::max(shown_, presented_ - std::min<uint64_t>(presented_, kKeptFrames)); n < presented_; ++n)
    if (kept_[n % kKeptFrames].time <= time) newest = n;
  if (!newest) return;
  Draw(kept_[*newest % kKeptFrames]);
  shown_ = *newest + 1;
}

void WebHost::MakePicture(const KeptFrame& frame) {
  int width = kFrameWidth, height = kFrameHeight;
  if (frame.graphics) {
    picture_.resize(static_cast<size_t>(width) * height);
    DrawFrame(frame.pixels.data(), FrameColours(frame.dac.data()), picture_.data(), width);
  } else {
    width = kTextWidth;
    height = kTextHeight;
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = CanvasColour(TextColour(i));
    picture_.resize(static_cast<size_t>(width) * height);
    DrawTextScreen(frame.text.data(), frame.cursor_row, frame.cursor_col, TextBlinkAt(frame.time), colours,
                   picture_.data(), width);
  }
  picture_width_ = width;
}

void WebHost::Draw(const KeptFrame& frame) {
  MakePicture(frame);
  const int width = picture_width_, height = static_cast<int>(picture_.size()) / width;
  // Only the rows that differ from the picture on the canvas go to it.
  RowSpan changed{0, height};
  if (drawn_.size() == picture_.size() && drawn_width_ == width) {
    const auto row_differs = [&](int y) {
      const size_t at = static_cast<size_t>(y) * width;
      return !std::equal(picture_.begin() + at, picture_.begin() + at + width, drawn_.begin() + at);
    };
    while (changed.first < height && !row_differs(changed.first)) ++changed.first;
    while (changed.end > changed.first && !row_differs(changed.end - 1)) --changed.end;
  }
  PageDraw(picture_.data(), width, height, changed.first, changed.end, static_cast<double>(RetraceOf(frame.time)),
           static_cast<double>(frame.time) / pc::kNanosPerSecond);
  drawn_width_ = width;
  std::swap(drawn_, picture_);
}

void WebHost::QueueSound(pc::Nanos now) {
  if (!options_.sound || now - kMixHold <= origin_) return;
  const int64_t end = SoundTrack::FramesIn(now - kMixHold - origin_);
  if (end - track_.mixed_frames() < SoundTrack::FramesIn(kQueueStep)) return;
  const std::vector<int16_t> frames = track_.Mix(end);
  PageQueueSound(frames.data(), static_cast<int>(frames.size() / SoundTrack::kChannels));
}

void WebHost::Finish(const pc::ScanOut* screen) {
  if (recorder_) recorder_->Finish();
  if (screen) {
    Draw(Keep(*screen));
  } else if (presented_ > 0) {
    Draw(kept_[(presented_ - 1) % kKeptFrames]);
  }
  shown_ = presented_;
}

PageTurns::PageTurns(std::unique_ptr<pc::Host> inner) : inner_(std::move(inner)) {
  last_turn_ms = emscripten_get_now();
}

void PageTurns::Turn() {
  PageTurn();
  last_turn_ms = emscripten_get_now();
}

void PageTurns::Pace(pc::Nanos now) {
  if (now >= next_clock_look_) {
    next_clock_look_ = now + kClockStep;
    if (emscripten_get_now() - last_turn_ms >= kTurnMs) Turn();
  }
  inner_->Pace(now);
}
