/*
 * Exercises the pair of interrupt controllers, first alone and then as the machine delivers their
 * interrupts. A rising line becomes a request, Pending gives the vector that would be served,
 * Acknowledge moves the request into service, and an end of interrupt (EOI) releases it. In the
 * delivery tests, handlers run from port accesses and halts while the interrupt flag is set, and
 * record their order in the shared `trace`.
 */
#include "pc/pic.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/pc/pc_test.h"

namespace {

using pc::Pic;

// A PIC with every line unmasked.
Pic OpenPic() {
  Pic pic;
  pic.WritePort(0x21, 0x00);
  pic.WritePort(0xA1, 0x00);
  return pic;
}

void Pulse(Pic& pic, int irq) {
  pic.SetLine(irq, true);
  pic.SetLine(irq, false);
}

TEST(Pic, StartsWithTheBiosMasks) {
  Pic pic;
  EXPECT_EQ(pic.Mask(), 0xFDB8);
  EXPECT_EQ(pic.ReadPort(0x21), 0xB8);
  EXPECT_EQ(pic.ReadPort(0xA1), 0xFD);
  EXPECT_FALSE(pic.Pending());
}

TEST(Pic, RisingEdgeRequestsAndAHeldLineDoesNotRequestAgain) {
  Pic pic = OpenPic();
  pic.SetLine(5, true);
  EXPECT_EQ(pic.Requests(), 1 << 5);
  EXPECT_EQ(pic.Pending(), 0x0D);
  EXPECT_EQ(pic.Acknowledge(), 0x0D);
  EXPECT_EQ(pic.Requests(), 0);
  EXPECT_EQ(pic.InService(), 1 << 5);
  pic.EndOfInterrupt(false);
  pic.SetLine(5, true);  // still high: no new edge
  EXPECT_FALSE(pic.Pending());
  pic.SetLine(5, false);
  pic.SetLine(5, true);
  EXPECT_EQ(pic.Pending(), 0x0D);
}

TEST(Pic, MaskedRequestWaitsAndIsDeliveredWhenUnmasked) {
  Pic pic;  // line 7 masked
  pic.SetLine(7, true);
  EXPECT_EQ(pic.Requests(), 1 << 7);
  EXPECT_FALSE(pic.HasPending());
  // 38h is the starting mask B8h without bit 7. The line is still high, so the request is waiting.
  pic.WritePort(0x21, 0x38);
  EXPECT_TRUE(pic.HasPending());
  EXPECT_EQ(pic.Acknowledge(), 0x0F);
}

TEST(Pic, RequestGoneWhenTheLineFallsBeforeAcknowledge) {
  Pic pic = OpenPic();
  Pulse(pic, 3);
  EXPECT_EQ(pic.Requests(), 0);
  EXPECT_FALSE(pic.HasPending());
}

TEST(Pic, PriorityIsZeroOneSlaveThenThreeToSeven) {
  Pic pic = OpenPic();
  for (int irq : {7, 3, 15, 8, 1, 0}) pic.SetLine(irq, true);
  std::string order;
  while (auto vector = pic.Pending()) {
    order += std::to_string(pic.Acknowledge()) + " ";
    // End each one at once, slave lines at both chips, as handlers do.
    if (*vector >= 0x70) pic.EndOfInterrupt(true);
    pic.EndOfInterrupt(false);
  }
  EXPECT_EQ(order, "8 9 112 119 11 15 ");
}

TEST(Pic, InServiceLineHoldsBackEqualAndLowerPriorityUntilEoi) {
  Pic pic = OpenPic();
  pic.SetLine(3, true);
  EXPECT_EQ(pic.Acknowledge(), 0x0B);
  pic.SetLine(4, true);
  pic.SetLine(3, false);
  pic.SetLine(3, true);
  EXPECT_FALSE(pic.Pending());  // 3 itself and the lower 4 wait
  pic.SetLine(1, true);
  EXPECT_EQ(pic.Pending(), 0x09);  // a higher line may nest
  EXPECT_EQ(pic.Acknowledge(), 0x09);
  EXPECT_EQ(pic.InService(), (1 << 1) | (1 << 3));
  pic.EndOfInterrupt(false);  // non-specific: the highest in service, line 1
  EXPECT_EQ(pic.InService(), 1 << 3);
  EXPECT_FALSE(pic.Pending());
  pic.EndOfInterrupt(false);
  EXPECT_EQ(pic.Pending(), 0x0B);
}

TEST(Pic, SlaveLinesNeedTheCascadeAndBothEois) {
  Pic pic = OpenPic();
  pic.WritePort(0x21, 0x04);  // cascade masked
  pic.SetLine(10, true);
  // A line of the second chip also raises input 2 of the first, so masking that input blocks it.
  EXPECT_EQ(pic.Requests(), (1 << 10) | (1 << 2));
  EXPECT_FALSE(pic.Pending());
  pic.WritePort(0x21, 0x00);
  EXPECT_EQ(pic.Acknowledge(), 0x72);
  EXPECT_EQ(pic.InService(), (1 << 10) | (1 << 2));
  pic.SetLine(9, true);
  EXPECT_FALSE(pic.Pending());  // the master holds back its input 2 while it is in service
  pic.WritePort(0xA0, 0x20);
  pic.WritePort(0x20, 0x20);
  EXPECT_EQ(pic.InService(), 0);
  EXPECT_EQ(pic.Pending(), 0x71);
}

TEST(Pic, BusLineTwoArrivesAsLineNine) {
  Pic pic = OpenPic();
  pic.SetLine(2, true);
  EXPECT_EQ(pic.Requests(), (1 << 9) | (1 << 2));
  EXPECT_EQ(pic.Pending(), 0x71);
}

TEST(Pic, Ocw3SelectsTheRegisterTheCommandPortReads) {
  Pic pic = OpenPic();
  pic.SetLine(0, true);
  pic.SetLine(6, true);
  pic.Acknowledge();  // line 0 in service, 6 requested
  pic.SetLine(11, true);
  EXPECT_EQ(pic.ReadPort(0x20), (1 << 6) | (1 << 2));  // IRR by default
  // 0Bh selects the in-service register and 0Ah the requests. The choice is kept separately for
  // each chip, as the reads of A0h show.
  pic.WritePort(0x20, 0x0B);
  EXPECT_EQ(pic.ReadPort(0x20), 0x01);
  pic.WritePort(0x20, 0x0A);
  EXPECT_EQ(pic.ReadPort(0x20), (1 << 6) | (1 << 2));
  EXPECT_EQ(pic.ReadPort(0xA0), 1 << 3);
  pic.WritePort(0xA0, 0x0B);
  EXPECT_EQ(pic.ReadPort(0xA0), 0x00);
  pic.WritePort(0x20, 0x60 | 0);  // specific EOI of line 0
  EXPECT_EQ(pic.InService(), 0);
}

// ---- Delivery through the machine ---------------------------------------------

std::string trace;

class PicDelivery : public PcTest {};

void LowHandler() {
  pc::Machine& m = PcTest::Current();
  trace += "low{";
  m.Sti();
  m.pic().SetLine(7, true);  // lower priority: waits for the EOI
  m.pic().SetLine(1, true);  // higher priority: nests at the next safe point
  m.In(0x80);
  trace += "}";
  m.Out(0x20, 0x20);
}

void SevenHandler() {
  trace += "seven ";
  PcTest::Current().Out(0x20, 0x20);
}

void HighHandler() {
  // The expected trace has plain "high", which shows that the flag is cleared on entry even when
  // the interrupted handler had set it.
  trace += PcTest::Current().InterruptFlag() ? "high(IF) " : "high ";
  PcTest::Current().Out(0x20, 0x20);
}

TEST_F(PicDelivery, HigherLineInterruptsAHandlerThatEnabledInterrupts) {
  trace.clear();
  Hook(6, LowHandler);
  Hook(7, SevenHandler);
  Hook(1, HighHandler);
  machine().Cli();
  machine().pic().SetLine(6, true);
  machine().In(0x80);
  machine().Sti();  // not a safe point by itself
  EXPECT_EQ(trace, "");
  machine().In(0x80);
  EXPECT_EQ(trace, "low{high }seven ");
  EXPECT_EQ(machine().pic().InService(), 0);
  EXPECT_TRUE(machine().InterruptFlag());
}

void ThrowingHandler() {
  PcTest::Current().Out(0x20, 0x20);
  throw std::runtime_error("unwinding from a handler");
}

TEST_F(PicDelivery, FlagComesBackWhenAHandlerThrows) {
  Hook(6, ThrowingHandler);
  machine().pic().SetLine(6, true);
  EXPECT_THROW(machine().In(0x80), std::runtime_error);
  EXPECT_TRUE(machine().InterruptFlag());
  machine().Cli();
  // The line has to fall first, since a held line makes no new request. Interrupts are off
  // meanwhile, so the request is still waiting when Halt is called.
  machine().pic().SetLine(6, false);
  machine().pic().SetLine(6, true);
  machine().Sti();
  EXPECT_THROW(machine().Halt(), std::runtime_error);  // a halt wakes for the pending request
  EXPECT_TRUE(machine().InterruptFlag());
}

TEST_F(PicDelivery, UnhookedHardwareLinesAreEndedByTheBios) {
  machine().Out(0x21, 0x00);
  machine().Out(0xA1, 0x00);
  machine().pic().SetLine(7, true);
  machine().pic().SetLine(12, true);
  machine().In(0x80);
  EXPECT_EQ(machine().pic().InService(), 0);
  // Bit 0 is left out because the timer may have raised its own request in the meantime.
  EXPECT_EQ(machine().pic().Requests() & ~1, 0);
}

}  // namespace
