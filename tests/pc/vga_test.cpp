/*
 * Checks the emulated VGA from two sides: what a program reads back through ports and memory, and
 * what the host receives at each retrace. Tests write through machine(), move its clock with
 * RunUntil, then look at host.last_frame or host.present_times. A write shows up in a frame only
 * once the clock reaches the next retrace, so the order of writes and RunUntil calls matters.
 * Times are whole nanoseconds of machine time, which is why they can be compared exactly.
 */
#include "pc/vga.h"

#include <gtest/gtest.h>

#include <array>

#include "pc/memory_map.h"
#include "tests/pc/pc_test.h"

namespace {

using pc::Nanos;
using pc::Vga;

// WaitRetrace needs both loops: the first lets a pulse already under way run out, so the second
// returns at the start of a new one.
class VgaTest : public PcTest {
 protected:
  // The program's WaitRetrace: wait while bit 3 is set, then until it is set.
  void WaitRetrace() {
    while (machine().In(0x3DA) & 0x08) machine().Halt();
    while (!(machine().In(0x3DA) & 0x08)) machine().Halt();
  }
};

TEST_F(VgaTest, DacAutoIncrementsKeepsSixBitsAndWraps) {
  machine().Out(0x3C8, 0xFF);
  // Only the low six bits survive: C1h reads back as 01h, 7Fh as 3Fh and 40h as 00h. The first
  // three values fill entry FFh, the next three entry 00h.
  for (uint8_t v : {0xC1, 0x7F, 0x40, 0x01, 0x02, 0x03}) machine().Out(0x3C9, v);
  EXPECT_EQ(machine().In(0x3C8), 0x01);  // FFh and 00h written: the index is at 01h
  machine().Out(0x3C7, 0xFF);
  std::array<uint8_t, 6> read{};
  for (uint8_t& v : read) v = machine().In(0x3C9);
  EXPECT_EQ(read, (std::array<uint8_t, 6>{0x01, 0x3F, 0x00, 0x01, 0x02, 0x03}));

  // A new write index restarts the red, green, blue sequence.
  machine().Out(0x3C8, 0x10);
  // This leaves entry 10h with only red written. If the index write below did not restart the
  // sequence, the 1 would land in green.
  machine().Out(0x3C9, 9);
  machine().Out(0x3C8, 0x10);
  machine().Out(0x3C9, 1);
  machine().Out(0x3C9, 2);
  machine().Out(0x3C9, 3);
  machine().Out(0x3C7, 0x10);
  EXPECT_EQ(machine().In(0x3C9), 1);
  EXPECT_EQ(machine().In(0x3C9), 2);
  EXPECT_EQ(machine().In(0x3C9), 3);
}

TEST_F(VgaTest, ModeThirteenClearsVideoMemoryAndLoadsTheDefaultPalette) {
  // A nonzero byte beforehand, so that the zero read later proves the mode set cleared it.
  machine().Linear(pc::kVideoMemory)[123] = 9;
  machine().SetVideoMode(0x13);
  EXPECT_EQ(machine().Linear(pc::kVideoMemory)[123], 0);
  EXPECT_EQ(machine().Memory()[pc::bda::kVideoMode], 0x13);
  struct Colour {
    int index, red, green, blue;
  };
  // The standard colours, the grey ramp's ends and the first hue ring.
  for (Colour c : {Colour{1, 0, 0, 42}, Colour{6, 42, 21, 0}, Colour{15, 63, 63, 63}, Colour{16, 0, 0, 0},
                   Colour{31, 63, 63, 63}, Colour{32, 0, 0, 63}, Colour{40, 63, 0, 0}, Colour{44, 63, 63, 0},
                   Colour{56, 31, 31, 63}, Colour{104, 0, 0, 28}, Colour{248, 0, 0, 0}}) {
    // One index write serves three reads, since the components come out in the order red, green,
    // blue.
    machine().Out(0x3C7, static_cast<uint8_t>(c.index));
    EXPECT_EQ(machine().In(0x3C9), c.red) << c.index;
    EXPECT_EQ(machine().In(0x3C9), c.green) << c.index;
    EXPECT_EQ(machine().In(0x3C9), c.blue) << c.index;
  }
}

TEST_F(VgaTest, ModeThreeClearsTheTextScreenAndHomesTheCursor) {
  pc::Regs regs;
  // AH = 0 selects the BIOS call that sets the mode, AL holds the mode.
  regs.ax = 0x0013;
  machine().Int10(regs);
  machine().Linear(pc::kTextMemory)[0] = 'X';
  machine().Linear(pc::kTextMemory)[1] = 0x1F;
  machine().Memory()[pc::bda::kCursor] = 5;
  regs.ax = 0x0003;
  machine().Int10(regs);
  EXPECT_EQ(machine().Linear(pc::kTextMemory)[0], ' ');
  EXPECT_EQ(machine().Linear(pc::kTextMemory)[1], 0x07);
  // 80 x 25 cells of two bytes make 4000, so 3999 is the last cell's attribute.
  EXPECT_EQ(machine().Linear(pc::kTextMemory)[3999], 0x07);
  EXPECT_EQ(machine().Memory()[pc::bda::kCursor], 0);
  EXPECT_EQ(machine().Memory()[pc::bda::kVideoMode], 0x03);
}

TEST_F(VgaTest, RetracesComeSeventyTimesASecondWithA64MicrosecondPulse) {
  EXPECT_EQ(Vga::RetraceStart(1), 14'285'714);
  // Exactly one second: each start is derived from its index, whereas adding up 70 rounded periods
  // would give 999,999,980.
  EXPECT_EQ(Vga::RetraceStart(70), pc::kNanosPerSecond);
  EXPECT_EQ(Vga::RetraceIndex(14'285'713), 0u);
  EXPECT_EQ(Vga::RetraceIndex(14'285'714), 1u);
  // A time exactly on a start yields the following one, not itself.
  EXPECT_EQ(Vga::NextRetraceStart(14'285'714), 28'571'428);

  // Bit 3 is on from a retrace's start for 64 µs.
  RunUntil(Vga::RetraceStart(3));
  EXPECT_EQ(machine().Now(), Vga::RetraceStart(3));
  EXPECT_TRUE(machine().In(0x3DA) & 0x09);
  // Port reads take machine time, so the two reads below straddle the pulse's end.
  RunUntil(Vga::RetraceStart(3) + 63 * kUs);
  EXPECT_TRUE(machine().In(0x3DA) & 0x08);
  EXPECT_FALSE(machine().In(0x3DA) & 0x08);  // that read ended at +64 µs

  // Over ten seconds: 700 retraces, a scan-out each, at exactly their starts.
  RunUntil(10 * pc::kNanosPerSecond);
  // Retrace 0 at time zero and retrace 700 at exactly ten seconds both count.
  EXPECT_EQ(machine().RetraceCount(), 701u);  // retraces 0..700
  ASSERT_EQ(host.present_times.size(), 701u);
  for (uint64_t k : {0u, 1u, 350u, 700u}) EXPECT_EQ(host.present_times[k], Vga::RetraceStart(k));
}

TEST_F(VgaTest, WaitLoopStartedMidRetraceReturnsAtTheNextOne) {
  RunUntil(Vga::RetraceStart(5) + 10 * kUs);
  ASSERT_TRUE(machine().In(0x3DA) & 0x08);
  WaitRetrace();
  Nanos returned = machine().Now();
  EXPECT_GE(returned, Vga::RetraceStart(6));
  EXPECT_LT(returned, Vga::RetraceStart(6) + 2 * kUs);
  // Seventy waits take one second.
  for (int i = 0; i < 70; ++i) WaitRetrace();
  // The first wait ended at retrace 6, and 70 more lead to 76.
  EXPECT_EQ(Vga::RetraceIndex(machine().Now()), 76u);
}

TEST_F(VgaTest, ScanOutCarriesTheModesMemoryAndTheDac) {
  machine().Linear(pc::kTextMemory)[0] = 'A';
  machine().Memory()[pc::bda::kCursor] = 7;
  machine().Memory()[pc::bda::kCursor + 1] = 2;
  RunUntil(Vga::RetraceStart(1));
  EXPECT_FALSE(host.last_frame.graphics);
  EXPECT_EQ(host.last_frame.TextRow(0), "A");
  EXPECT_EQ(host.last_frame.cursor_col, 7);
  EXPECT_EQ(host.last_frame.cursor_row, 2);

  machine().SetVideoMode(0x13);
  // The last pixel of the 320 x 200 screen, offset 63999.
  machine().Linear(pc::kVideoMemory)[320 * 199 + 319] = 200;
  machine().Out(0x3C8, 200);
  for (uint8_t v : {10, 20, 30}) machine().Out(0x3C9, v);
  RunUntil(Vga::RetraceStart(2));
  ASSERT_TRUE(host.last_frame.graphics);
  EXPECT_EQ(host.last_frame.pixels[63999], 200);
  // Three bytes per entry: entry 200 starts at 600 with red, and its blue is at 602.
  EXPECT_EQ(host.last_frame.dac[600], 10);
  EXPECT_EQ(host.last_frame.dac[602], 30);
  EXPECT_EQ(host.last_frame.time, Vga::RetraceStart(2));
}

}  // namespace
