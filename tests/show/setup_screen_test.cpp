/*
 * Checks the setup's text output and key input by reading the cells of the emulated text screen.
 * PrintText and ReadDigit are driven directly with prepared strings and queued keys, then
 * SoundSetup runs as a whole with the answer that needs no device. Keys carry machine times and
 * must be queued before the call that waits for them. A mode set between cases gives each one an
 * empty screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/platform.h"
#include "show/setup.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr pc::Nanos kMillisecond = 1'000'000;

class SetupScreen : public MachineFixture {
 protected:
  // SoundSetup stores its answer in a global that outlives the test.
  void TearDown() override {
    SoundDevice = kNoSound;
    MachineFixture::TearDown();
  }

  // A cell is two bytes, character then attribute, so row 4, column 19 lies at byte (320 + 19) * 2
  // = 678.
  const uint8_t* Cell(int row, int col) { return machine().At(0xB800, static_cast<uint16_t>((row * 80 + col) * 2)); }

  // A row of the text screen, trailing blanks removed.
  std::string Row(int row) {
    std::string line;
    for (int col = 0; col < 80; ++col) line += static_cast<char>(*Cell(row, col));
    // The length 2 keeps the zero byte in the set of blanks. On an empty row the search gives
    // npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
    return line;
  }

  uint16_t Print(const std::string& text, uint16_t position) {
    // PrintText gets no length; the byte 9Ch ends the string.
    const std::string stored = text + '\x9C';
    return PrintText(reinterpret_cast<const uint8_t*>(stored.data()), position);
  }
};

struct PrintCase {
  const char* name;
  std::string text;
  uint16_t start;
  std::vector<std::string> rows;  // rows 0.. as they read afterwards
  // Start and end are byte offsets, two per cell: a start of 10 is column 5, and "AB$CD" ends at
  // 160 + 4 = 164.
  uint16_t end;                   // the cell returned
};

TEST_F(SetupScreen, PrintTextRowBreaksAndEnd) {
  const std::string row_of_80(80, 'x');
  // The character after a row break is written as it is, which is why "$$" shows one $. A $ that
  // follows a completely filled row is different: the position is already at a row start, so it
  // neither moves nor prints.
  const PrintCase cases[] = {
      {"plain text", "Hi", 0, {"Hi"}, 4},
      {"$ moves to the next row", "AB$CD", 0, {"AB", "CD"}, 164},
      {"$$ prints a $ at the next row's start", "A$$B", 0, {"A", "$B"}, 164},
      {"$ $ leaves an empty row", "A$ $B", 0, {"A", "", "B"}, 322},
      {"$ at a row start does not move", row_of_80 + "$Z", 0, {row_of_80, "Z"}, 162},
      {"the first character is always written", "$A", 0, {"$A"}, 4},
      {"from a cell inside a row", "ab$c", 10, {"     ab", "c"}, 162},
  };
  for (const PrintCase& c : cases) {
    Pc().SetVideoMode(0x03);
    EXPECT_EQ(Print(c.text, c.start), c.end) << c.name;
    for (size_t row = 0; row < c.rows.size(); ++row) EXPECT_EQ(Row(static_cast<int>(row)), c.rows[row]) << c.name;
    // The row below the expected ones must be blank, which catches a break too many.
    EXPECT_EQ(Row(static_cast<int>(c.rows.size())), "") << c.name;
  }
}

TEST_F(SetupScreen, PrintTextWritesLightGreyOnBlack) {
  Print("A$B", 0);
  EXPECT_EQ(Cell(0, 0)[1], 0x07);
  EXPECT_EQ(Cell(1, 0)[1], 0x07);
}

struct DigitCase {
  const char* keys;
  uint8_t highest;
  uint8_t digit;
};

TEST_F(SetupScreen, ReadDigitIgnoresEveryOtherKeyWithoutEcho) {
  const DigitCase cases[] = {
      {"a9 3-1", 2, 1},  // letters, space, digits above the limit, punctuation
      {"x3", 3, 3},
      {"0", 2, 0},
  };
  pc::Nanos time = 10 * kMillisecond;
  for (const DigitCase& c : cases) {
    Pc().SetVideoMode(0x03);
    host.AddKey(time, pc::kScanEscape);
    host.AddKey(time + kMillisecond, pc::kScanEscape | pc::kBreakBit);
    host.PressKey(time + 2 * kMillisecond, pc::kScanEnter);
    host.TypeText(time + 50 * kMillisecond, c.keys);
    // For "a9 3-1" with limit 2, everything up to the 1 is dropped, the 3 for being above the
    // limit.
    EXPECT_EQ(ReadDigit(c.highest), c.digit) << c.keys;
    for (int row = 0; row < 25; ++row) EXPECT_EQ(Row(row), "") << c.keys;
    // The next case's keys must lie ahead of the machine's clock, which the wait has moved on.
    time = machine().Now() + 500 * kMillisecond;
  }
}

TEST_F(SetupScreen, FirstMenuLayoutAndTheNoSoundAnswer) {
  host.TypeText(100 * kMillisecond, "2");
  EXPECT_TRUE(SoundSetup());
  EXPECT_EQ(SoundDevice, kNoSound);
  EXPECT_EQ(Row(0), "Select Sound Board : 0 - Sound Blaster");
  EXPECT_EQ(Row(1), "                     1 - Gravis UltraSound");
  EXPECT_EQ(Row(2), "                     2 - No Sound");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), "Selection          :");
  EXPECT_EQ(Cell(4, 19)[0], ':');
  // Row() trims trailing blanks, so the answer cell is read directly.
  EXPECT_EQ(Cell(4, 21)[0], ' ') << "the answer 2 is not echoed in the answer cell";
  for (int row = 5; row < 25; ++row) EXPECT_EQ(Row(row), "") << "no second question";
}

}  // namespace
