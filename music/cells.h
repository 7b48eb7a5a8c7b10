// The music layer's cells: see runtime/cells.h.
#pragma once

// Puts the music layer's cells back to their load-time values (the module's
// pattern lengths to none).
void RestoreMusicCells();
