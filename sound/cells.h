// The sound layer's cells: see runtime/cells.h.
#pragma once

// Puts the sound layer's cells back to their load-time values.
void RestoreSoundCells();
