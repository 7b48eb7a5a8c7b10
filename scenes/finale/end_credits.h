// The end credits: the last segment of the show. Eight 284 × 74 pictures are
// decoded once, then scrolled from right to left through the middle band of
// the screen in three passes of five pictures, one step per retrace.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kCreditWidth = 284;
inline constexpr int kCreditHeight = 74;
inline constexpr int kCreditTopRow = 63;
inline constexpr int kCreditPictures = 8;
inline constexpr int kCreditSlots = 5;

// Where the decoded picture of chunk 5 + k lies.
uint8_t* CreditPicture(int k);

// Copies `picture` (284 × 74, rows of 284 bytes) into video memory with its
// left edge at screen column x, clipped to the screen; rows 63 to 136.
void BlitCreditPicture(const uint8_t* picture, int16_t x);

struct CreditPass {
  std::array<int, kCreditSlots> chunk;      // picture chunks 5 … 12
  std::array<int16_t, kCreditSlots> start;  // starting x of each slot
  int16_t limit;                            // the pass ends once slot 5's x is below this
};
inline constexpr int kCreditPasses = 3;
extern const std::array<CreditPass, kCreditPasses> CreditPasses;

// Decodes the eight pictures into their places.
void LoadCreditPictures();

// Scrolls one pass; returns the number of frames it took.
uint32_t RunCreditPass(const CreditPass& pass);

// Runs the segment: the black screen, the pictures, the three passes.
void EndCredits();
