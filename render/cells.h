// The rendering layer's cells: see runtime/cells.h.
#pragma once

// Puts the rendering layer's cells back to their load-time values.
void RestoreRenderCells();
