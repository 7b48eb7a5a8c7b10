/*
 * Expands a stored quarter wave into full-circle tables, by symmetry for the sine and by a 90
 * degree shift for the cosine.
 */
#include "runtime/trig.h"

int16_t TrigTables[722];

const int16_t DegreeTable[91] = {
    0,   17,  35,  52,  70,  87,  105, 122, 139, 156, 174, 191, 208, 225, 242, 259,
    276, 292, 309, 326, 342, 358, 374, 391, 407, 423, 438, 454, 469, 485, 500, 515,
    530, 545, 559, 574, 588, 602, 616, 629, 643, 656, 669, 682, 695, 707, 719, 731,
    743, 755, 766, 777, 788, 799, 809, 819, 829, 839, 848, 857, 866, 875, 883, 891,
    899, 906, 914, 921, 927, 934, 940, 946, 951, 956, 961, 966, 970, 974, 978, 982,
    985, 988, 990, 993, 995, 996, 998, 999, 999, 1000, 1000};

void BuildTrigTables() {
  // First quadrant, converted in place: sine × 1024, truncated.
  for (int d = 0; d <= 90; ++d) {
    // Multiplying before dividing keeps the precision: at 30 degrees 500 · 1024 / 1000 gives 512.
    SineTable[d] = static_cast<int16_t>((static_cast<int32_t>(DegreeTable[d]) * 1024) / kDegreeDivisor);
  }
  for (int d = 0; d <= 89; ++d) SineTable[180 - d] = SineTable[d];
  for (int d = 1; d <= 90; ++d) SineTable[180 + d] = static_cast<int16_t>(-SineTable[d]);
  for (int d = 1; d <= 89; ++d) SineTable[360 - d] = static_cast<int16_t>(-SineTable[d]);
  SineTable[360] = 0;
  // The wrap keeps the index inside the sine's circle: k = 360 reads entry 90, which is 1024.
  for (int k = 0; k <= 360; ++k) CosineTable[k] = SineTable[(k + 90) % 360];
}
