// The show's fourth scene: the dot trails, then the vector balls.
#pragma once

// Runs both halves, from the black screen the third scene leaves to the
// black screen the fifth scene starts on, with the tick timer stopped.
void FourthScene();
