/*
 * Whole-number arithmetic that picks the window's first size, places the 4:3 picture in it and
 * finds the factors for enlarging the source.
 */
#include "host/window_layout.h"

#include <algorithm>

namespace {

PictureRect Centred(int width, int height, int w, int h) { return {(width - w) / 2, (height - h) / 2, w, h}; }

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

PictureRect FitPicture(int width, int height, int scale) {
  if (scale > 0 && kUnitWidth * scale <= width && kUnitHeight * scale <= height) {
    return Centred(width, height, kUnitWidth * scale, kUnitHeight * scale);
  }
  const int exact_w = kUnitWidth * kExactScale;
  const int exact_h = kUnitHeight * kExactScale;
  const int multiple = std::min(width / exact_w, height / exact_h);
  if (multiple >= 1) return Centred(width, height, exact_w * multiple, exact_h * multiple);
  // 4:3 in whole pixels: 4u × 3u for the largest u that fits.
  const int u = std::max(0, std::min(width / 4, height / 3));
  return Centred(width, height, 4 * u, 3 * u);
}

Prescale PrescaleFor(int source_w, int source_h, const PictureRect& rect) {
  // Rounding up makes 320×200 for 1440×1080 grow by 5 and 6, to 1600×1200.
  return {std::max(1, CeilDiv(rect.w, source_w)), std::max(1, CeilDiv(rect.h, source_h))};
}

int InitialWindowScale(int usable_w, int usable_h, int scale) {
  if (scale > 0) return scale;
  // A usable 1920×1040 allows 6 across and 4 down, so 4.
  const int fits = std::min(usable_w / kUnitWidth, usable_h / kUnitHeight);
  return std::clamp(fits, 1, kExactScale);
}
