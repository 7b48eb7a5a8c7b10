// Fixed-point sine and cosine tables, indexed by whole degrees, 1.0 = 1024.
#pragma once

#include <cstdint>

// 16 angle units per degree, 5760 per full circle.
inline constexpr int32_t kAngleUnitsPerCircle = 5760;

// SineTable[0..360] followed directly by CosineTable[0..360], as one block of
// 722 entries: CosineTable[k] is entry 361 + k counted from SineTable.
extern int16_t TrigTables[722];
inline int16_t* const SineTable = TrigTables;
inline int16_t* const CosineTable = TrigTables + 361;

// The stored first quadrant: sine × 1000, with 374 at 22 degrees.
extern const int16_t DegreeTable[91];
inline constexpr int32_t kDegreeDivisor = 1000;

// Builds both tables from DegreeTable. Called once at start-up, before any use.
void BuildTrigTables();

// Table index of an angle kept in angle units (0..5759).
constexpr int DegreeOf(int32_t angle_units) { return angle_units >> 4; }
