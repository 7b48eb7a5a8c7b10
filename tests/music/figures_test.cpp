// The music's tables, entry by entry: the note periods of the lowest octave
// and the UltraSound's card volume for every channel volume.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/engine.h"
#include "music/gus_player.h"

namespace {

TEST(MusicFigures, PeriodTableHoldsTheLowestOctaveFromCToB) {
  const int16_t periods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
  const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (int s = 0; s < 12; ++s) EXPECT_EQ(PeriodTable[s], periods[s]) << names[s];
}

TEST(MusicFigures, VolumeCurveGivesTheCardVolumeOfEveryChannelVolume) {
  // Ten single values, then runs of equal steps: 0xD200 to 0xE000 by 0x200,
  // 0xE100 to 0xEF00 by 0x100, 0xF080, 0xF100 to 0xFF80 by 0x80, 0xFFF0.
  std::vector<uint16_t> curve = {0x0E00, 0xB000, 0xB800, 0xBC00, 0xBE00, 0xC000, 0xC400, 0xC800, 0xCC00, 0xD000};
  for (int v = 0xD200; v <= 0xE000; v += 0x200) curve.push_back(static_cast<uint16_t>(v));
  for (int v = 0xE100; v <= 0xEF00; v += 0x100) curve.push_back(static_cast<uint16_t>(v));
  curve.push_back(0xF080);
  for (int v = 0xF100; v <= 0xFF80; v += 0x80) curve.push_back(static_cast<uint16_t>(v));
  curve.push_back(0xFFF0);
  ASSERT_EQ(curve.size(), 65u);
  for (int volume = 0; volume <= 64; ++volume) EXPECT_EQ(VolumeCurve[volume], curve[volume]) << "volume " << volume;
}

}  // namespace
