// The show's frame buffers and palette copy. Each buffer is a whole 64 KiB
// segment; offsets are row × 320 + column and only 0..63999 are displayed.
#pragma once

#include <cstdint>

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kFrameBytes = kScreenWidth * kScreenHeight;  // 64000
inline constexpr int kSegmentBytes = 65536;

alignas(64) extern uint8_t BackBuffer[kSegmentBytes];
alignas(64) extern uint8_t PictureBuffer[kSegmentBytes];
alignas(64) extern uint8_t LoadBuffer[kSegmentBytes];

// Red, green, blue for 256 colours: 6-bit values after a picture load, 8-bit
// values in scenes that read palette chunks themselves.
extern uint8_t DacPalette[768];
