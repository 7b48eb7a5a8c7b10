// The second scene: a thin tile with a shaded checkerboard front flies in
// from far away while tumbling, then swings down into a resting pose near the
// bottom of the screen. It jumps the music to order 9 as it starts and hands
// over with its last frame on the screen and the tick timer still running.
#pragma once

#include <cstdint>

// Runs the scene to its hand-over.
void TileScene();

// Forces the music to order-list entry `entry`: with interrupts disabled,
// PatternActive is cleared and OrderCounter set, so the next row read starts
// that entry.
void JumpMusicToOrder(uint16_t entry);
