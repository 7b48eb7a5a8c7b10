/*
 * Push copies each scan-out into a ScreenCopy at the back of the queue, and TakeDue hands out the
 * newest one that is due. The copies circulate between waiting_, the caller's picture and spare_,
 * so their vectors are reused rather than allocated at every retrace.
 */
#include "host/window_frames.h"

#include <algorithm>
#include <utility>

void ScreenCopy::CopyFrom(const pc::ScanOut& scan_out) {
  time = scan_out.time;
  graphics = scan_out.graphics;
  if (graphics) {
    constexpr size_t kPixels = kFrameWidth * kFrameHeight;
    picture.resize(kPixels + 256 * 3);
    std::copy_n(scan_out.pixels, kPixels, picture.begin());
    std::copy_n(scan_out.dac, 256 * 3, picture.begin() + kPixels);
    // Text-only fields are cleared so that ShowsSameAs can compare them in either mode.
    cursor_row = cursor_col = 0;
    blink = {};
  } else {
    picture.assign(scan_out.text, scan_out.text + kTextColumns * kTextRows * 2);
    cursor_row = scan_out.cursor_row;
    cursor_col = scan_out.cursor_col;
    blink = TextBlinkAt(scan_out.time);
  }
}

bool ScreenCopy::ShowsSameAs(const ScreenCopy& other) const {
  return graphics == other.graphics && cursor_row == other.cursor_row && cursor_col == other.cursor_col &&
         blink.cursor_on == other.blink.cursor_on && blink.characters_on == other.blink.characters_on &&
         picture == other.picture;
}

void FrameQueue::Push(const pc::ScanOut& scan_out) {
  ScreenCopy copy;
  if (!spare_.empty()) {
    copy = std::move(spare_.back());
    spare_.pop_back();
  }
  copy.CopyFrom(scan_out);
  waiting_.push_back(std::move(copy));
  if (waiting_.size() > kCapacity) {
    Recycle(std::move(waiting_.front()));
    waiting_.pop_front();
  }
}

bool FrameQueue::TakeDue(pc::Nanos display_time, ScreenCopy& shown) {
  // With times 10, 20 and 30 waiting and a display time of 25, this finds 30, so 20 is shown and
  // 10 dropped.
  const auto after = std::find_if(waiting_.begin(), waiting_.end(),
                                  [display_time](const ScreenCopy& copy) { return copy.time > display_time; });
  if (after == waiting_.begin()) return false;
  // The old picture lands in the queue's slot, where the loop below recycles it with the older
  // ones.
  std::swap(shown, *(after - 1));
  for (auto it = waiting_.begin(); it != after; ++it) Recycle(std::move(*it));
  waiting_.erase(waiting_.begin(), after);
  return true;
}

void FrameQueue::Recycle(ScreenCopy&& copy) {
  if (spare_.size() < kCapacity) spare_.push_back(std::move(copy));
}
