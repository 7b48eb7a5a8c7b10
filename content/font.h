// The show's lettering: a bold, squared font with rounded corners, drawn from
// strokes (straight bars and quarter arcs) on a design grid 100 units high.
//
// Text is rendered as a signed distance field: for every pixel, the distance
// from its centre to the nearest letter edge, negative inside the letters (down
// to a depth of 10 pixels). The pictures turn that field into fills, outlines,
// bevels, glows and shadows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace content {

// Distances are kept in 1/16 pixel.
inline constexpr int32_t kFieldUnit = 16;

// How a text is set.
struct Lettering {
  int cap_px = 0;           // height of the capitals in pixels
  int extra_gap_px = 0;     // added to every gap between letters
  int width_percent = 100;  // narrower letters below 100; strokes keep their weight
};

class LetterField {
 public:
  LetterField(int width, int height);

  // Draws text with the left edge of its first letter at column x and the top
  // of its capitals at row top.
  void AddText(std::string_view text, int x, int top, const Lettering& style);

  // Signed distance at pixel (x, y) in 1/16 pixel; far outside for pixels off
  // the field.
  int32_t At(int x, int y) const;
  bool Inside(int x, int y) const { return At(x, y) <= 0; }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void MeasureDepth();

  int width_;
  int height_;
  std::vector<int32_t> distance_;
};

// Width in pixels from the left edge of the first letter to the right edge of
// the last, with the same arguments as LetterField::AddText.
int TextWidth(std::string_view text, const Lettering& style);

// Left and right ink edges of each letter (spaces skipped), relative to the
// text's left edge, for placing pictures around gaps.
struct LetterSpan {
  int left = 0;
  int right = 0;
};
std::vector<LetterSpan> LetterSpans(std::string_view text, const Lettering& style);

}  // namespace content
