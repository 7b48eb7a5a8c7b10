// The scan-outs on their way from the machine to the screen: the machine
// hands one over at every retrace, the window shows, at each refresh of the
// display, the newest that is due by then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/screen_image.h"
#include "pc/host.h"

// What one scan-out shows, copied out of the machine.
struct ScreenCopy {
  pc::Nanos time = 0;
  bool graphics = false;
  // Graphics: the 320×200 palette indices, then the 256 × 3 DAC bytes.
  // Text: the 80×25 cells of character and attribute.
  std::vector<uint8_t> picture;
  int cursor_row = 0, cursor_col = 0;  // text only
  TextBlink blink{};                   // text only

  void CopyFrom(const pc::ScanOut& scan_out);
  const uint8_t* pixels() const { return picture.data(); }
  const uint8_t* dac() const { return picture.data() + kFrameWidth * kFrameHeight; }
  const uint8_t* text() const { return picture.data(); }
  // Whether both put the same picture on the screen (whatever their times).
  bool ShowsSameAs(const ScreenCopy& other) const;
};

// Scan-outs waiting in the order of their times. Not synchronised: the
// window host uses it on its one thread.
class FrameQueue {
 public:
  // More waiting than this (a window held up for a while), and the oldest
  // are dropped.
  static constexpr size_t kCapacity = 16;

  void Push(const pc::ScanOut& scan_out);

  // Takes the newest scan-out of a time up to `display_time` into `shown`
  // (whose old contents are recycled), dropping the older ones. False, with
  // `shown` untouched, when none is due yet.
  bool TakeDue(pc::Nanos display_time, ScreenCopy& shown);

  size_t waiting() const { return waiting_.size(); }

 private:
  void Recycle(ScreenCopy&& copy);

  std::deque<ScreenCopy> waiting_;
  std::vector<ScreenCopy> spare_;  // buffers to copy the next scan-outs into
};
