// The fifth and last scene of the show: the town flight, the Gouraud cube,
// the tunnel and the end credits, each segment ending in the next.
#pragma once

// Runs the four segments; returns when the credits have scrolled out, and
// the show ends.
void FifthScene();
