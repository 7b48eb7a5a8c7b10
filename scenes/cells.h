// The scenes' cells: see runtime/cells.h.
#pragma once

// Puts the scenes' cells back to their load-time values.
void RestoreSceneCells();
