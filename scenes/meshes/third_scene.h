// The third scene: the bouncing star cube, the morphing mesh show, and the
// breathing wave that shatters, run in that order.
#pragma once

// Runs the scene from the tile's last frame to its black hand-over screen.
void ThirdScene();
