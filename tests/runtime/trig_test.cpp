/*
 * Checks the sine and cosine tables, indexed by degree and scaled by 1024, against fixed values
 * and against each other, and the step from angle units to a degree index. The tables are built
 * once for the suite, and its tests only read them.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "runtime/trig.h"

namespace {

class TrigTableValues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildTrigTables(); }
};

struct TableValue {
  const char* table;
  int degree;
  int16_t value;
};

TEST_F(TrigTableValues, ValuesAtTheQuadrantEdgesAndTheRoundedEntry) {
  // These are the exact stored values, not the nearest integers: 1024·sin 45° is 724.08, yet entry
  // 45 holds 723.
  const TableValue cases[] = {
      {"sine", 0, 0},       {"sine", 22, 382},     {"sine", 45, 723},     {"sine", 89, 1024},
      {"sine", 90, 1024},   {"sine", 158, 382},    {"sine", 180, 0},      {"sine", 270, -1024},
      {"sine", 360, 0},     {"cosine", 0, 1024},   {"cosine", 90, 0},     {"cosine", 180, -1024},
      {"cosine", 271, 17},  {"cosine", 359, 1024}, {"cosine", 360, 1024},
  };
  for (const TableValue& c : cases) {
    const int16_t* table = std::string_view(c.table) == "sine" ? SineTable : CosineTable;
    EXPECT_EQ(table[c.degree], c.value) << c.table << "[" << c.degree << "]";
  }
}

TEST_F(TrigTableValues, EveryEntryMirrorsTheFirstQuadrant) {
  for (int d = 0; d <= 360; ++d) {
    EXPECT_EQ(SineTable[d], -SineTable[360 - d]) << d;
    EXPECT_EQ(CosineTable[d], CosineTable[360 - d]) << d;
    // Past 90 the index 90 - d would be negative.
    if (d <= 90) {
      EXPECT_EQ(CosineTable[d], SineTable[90 - d]) << d;
    }
  }
}

TEST_F(TrigTableValues, CosineFollowsSineInOneBlock) {
  // Each table has 361 entries, 0 to 360, so cosine 271 is entry 632 of the block.
  EXPECT_EQ(CosineTable, SineTable + 361);
  EXPECT_EQ(TrigTables[361 + 271], 17);
}

TEST(AngleUnits, IndexIsTheWholeDegreeBelow) {
  // A degree has 16 units: 5759 / 16 = 359.9 gives 359.
  EXPECT_EQ(DegreeOf(5759), 359);
  EXPECT_EQ(DegreeOf(1440), 90);
  EXPECT_EQ(DegreeOf(15), 0);
}

}  // namespace
