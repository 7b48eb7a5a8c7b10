/*
 * Defines the shared frame segments and palette, zero-filled at load.
 */
#include "runtime/buffers.h"

alignas(64) uint8_t BackBuffer[kSegmentBytes];
alignas(64) uint8_t PictureBuffer[kSegmentBytes];
alignas(64) uint8_t LoadBuffer[kSegmentBytes];
uint8_t DacPalette[768];
