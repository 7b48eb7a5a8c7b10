#include "sound/irq.h"

#include <gtest/gtest.h>

#include "runtime/platform.h"
#include "tests/support/machine_fixture.h"

namespace {

void HandlerA() {}
void HandlerB() {}

class IrqHelpers : public MachineFixture {};

struct LineCase {
  int line;
  uint8_t vector;
  uint16_t mask_port;
  uint8_t mask_bit;
};

// Installing points the line's vector at the handler and clears only that
// line's mask bit, on its own controller; removing puts both back.
TEST_F(IrqHelpers, InstallAndRemoveTouchOnlyTheLinesVectorAndMaskBit) {
  const LineCase cases[] = {{0, 0x08, 0x21, 0x01}, {5, 0x0D, 0x21, 0x20}, {7, 0x0F, 0x21, 0x80},
                            {8, 0x70, 0xA1, 0x01}, {11, 0x73, 0xA1, 0x08}, {15, 0x77, 0xA1, 0x80}};
  for (const LineCase& c : cases) {
    Out(0x21, 0xFF);
    Out(0xA1, 0xFF);
    const pc::FarPtr before = Pc().Vector(c.vector);
    const uint16_t other_port = c.mask_port == 0x21 ? 0xA1 : 0x21;

    InstallIrqHandler(c.line, HandlerA);
    EXPECT_EQ(IrqVector(c.line), c.vector);
    EXPECT_EQ(Pc().Vector(c.vector), Pc().CodeAddress(HandlerA)) << "line " << c.line;
    EXPECT_EQ(In(c.mask_port), 0xFF & ~c.mask_bit) << "line " << c.line;
    EXPECT_EQ(In(other_port), 0xFF) << "line " << c.line << ": the other controller is left alone";
    EXPECT_TRUE(Pc().InterruptFlag());

    RemoveIrqHandler(c.line);
    EXPECT_EQ(Pc().Vector(c.vector), before) << "line " << c.line;
    EXPECT_EQ(In(c.mask_port), 0xFF) << "line " << c.line;
    EXPECT_TRUE(Pc().InterruptFlag());
  }
}

// Line 7 starts masked and line 2 (the cascade) open; each comes back as it
// was, and a mask bit changed meanwhile on another line is kept.
TEST_F(IrqHelpers, RemoveRestoresTheSavedMaskState) {
  const struct {
    int line;
    bool masked;
  } cases[] = {{7, true}, {2, false}};
  for (const auto& c : cases) {
    const uint8_t bit = static_cast<uint8_t>(1 << c.line);
    ASSERT_EQ((In(0x21) & bit) != 0, c.masked) << "the boot state of line " << c.line;
    InstallIrqHandler(c.line, HandlerA);
    EXPECT_EQ(In(0x21) & bit, 0);
    Out(0x21, In(0x21) | 0x40);  // line 6 masked meanwhile
    RemoveIrqHandler(c.line);
    EXPECT_EQ((In(0x21) & bit) != 0, c.masked) << "line " << c.line;
    EXPECT_NE(In(0x21) & 0x40, 0);
    Out(0x21, In(0x21) & ~0x40);
  }
}

// There is one slot: a second install overwrites the first one's saved state,
// so a caller hooking two lines keeps a copy of the first.
TEST_F(IrqHelpers, OneSlotServesOneInstallAtATime) {
  const pc::FarPtr line3_before = Pc().Vector(0x0B);
  const pc::FarPtr line5_before = pc::MakeFarPtr(0xF000, 0x5555);
  Pc().SetVector(0x0D, line5_before);
  InstallIrqHandler(3, HandlerA);
  const SavedVectorSlot line3_slot = SavedVector;
  InstallIrqHandler(5, HandlerB);
  EXPECT_EQ(SavedVector.vector, line5_before);
  RemoveIrqHandler(5);
  SavedVector = line3_slot;
  RemoveIrqHandler(3);
  EXPECT_EQ(Pc().Vector(0x0B), line3_before);
  EXPECT_EQ(Pc().Vector(0x0D), line5_before);
  EXPECT_EQ(In(0x21) & 0x28, 0x28) << "both lines masked again, as the BIOS left them";
}

}  // namespace
