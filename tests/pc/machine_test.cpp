#include "pc/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pc/bios.h"
#include "pc/memory_map.h"
#include "pc/pit.h"
#include "pc/vga.h"
#include "tests/pc/pc_test.h"

namespace {

using pc::Nanos;
using pc::Vga;

class MachineTest : public PcTest {
 protected:
  void WaitRetrace() {
    while (machine().In(0x3DA) & 0x08) machine().Halt();
    while (!(machine().In(0x3DA) & 0x08)) machine().Halt();
  }
};

TEST_F(MachineTest, PortAccessCostsOneMicrosecondEachWidth) {
  Nanos before = machine().Now();
  machine().In(0x3DA);
  machine().Out(0x80, 0);
  machine().InW(0x3C8);
  machine().OutW(0x3C8, 0x0102);
  EXPECT_EQ(machine().Now() - before, 4 * kUs);
  EXPECT_EQ(machine().In(0x2F0), 0xFF);  // nothing there
}

TEST_F(MachineTest, HaltGoesToTheNextEventOrScriptedKey) {
  machine().Cli();  // halting with interrupts off still lets time pass
  machine().In(0x80);  // the first retrace, due at 0, is behind us
  machine().scheduler().Schedule(30 * kUs, nullptr, [] {});
  machine().Halt();
  EXPECT_EQ(machine().Now(), 30 * kUs);
  machine().Halt();
  EXPECT_EQ(machine().Now(), Vga::kRetracePulse);  // the end of retrace 0
  host.AddKey(2 * kMs, 0x1C);
  machine().Halt();
  EXPECT_EQ(machine().Now(), 2 * kMs);
  EXPECT_EQ(host.last_pace, 2 * kMs);
  EXPECT_EQ(machine().In(0x60), 0x1C);
}

// A program that runs long without halting (a loop of port accesses) is
// paced as it goes, once a millisecond of machine time up to the access, for
// a host that asks for it; other hosts are paced at halts alone.
TEST_F(MachineTest, ALongRunOfPortAccessesIsPacedEveryMillisecondWhenTheHostAsks) {
  for (const bool asks : {false, true}) {
    host.paces_between_halts = asks;
    Boot();
    machine().Cli();
    machine().In(0x80);
    const uint64_t paces = host.pace_calls;
    for (int i = 0; i < 5000; ++i) machine().In(0x80);
    EXPECT_EQ(host.pace_calls - paces, asks ? 5u : 0u) << asks;
    if (asks) {
      EXPECT_GE(host.last_pace, machine().Now() - kMs);
    }
  }
}

TEST_F(MachineTest, FrameChargeCompletesAtTheNextRetraceUnlessTheProgramWaited) {
  RunUntil(Vga::RetraceStart(2) + 3 * kMs);
  machine().ChargeFrame();
  EXPECT_EQ(machine().Now(), Vga::RetraceStart(3) - pc::kPresentLead);
  machine().ChargeFrame();  // already at the end of a frame: the next one
  EXPECT_EQ(machine().Now(), Vga::RetraceStart(4) - pc::kPresentLead);

  WaitRetrace();  // the retrace that shows the frame just presented
  Nanos waited = machine().Now();
  EXPECT_EQ(waited, Vga::RetraceStart(4) + pc::kPortAccessCost);
  machine().ChargeFrame();  // paced by the wait alone
  EXPECT_EQ(machine().Now(), waited);
  machine().ChargeFrame();  // but only once
  EXPECT_EQ(machine().Now(), Vga::RetraceStart(5) - pc::kPresentLead);
}

// A frame copied right after the previous present, with no port access in
// between, does not replace the previous one before its retrace shows it.
TEST_F(MachineTest, EachPresentedFrameIsScannedOutByItsRetrace) {
  host.keep_frames = true;
  machine().SetVideoMode(0x13);
  uint8_t* video = machine().At(0xA000, 0);
  for (uint8_t colour : {1, 2, 3}) {
    std::fill(video, video + 64000, colour);
    machine().ChargeFrame();
  }
  machine().Halt();
  std::vector<uint8_t> shown;
  for (const TestHost::Frame& frame : host.frames)
    if (frame.graphics) shown.push_back(frame.pixels[0]);
  EXPECT_EQ(shown, (std::vector<uint8_t>{1, 2, 3})) << "every frame once, in order";
}

TEST_F(MachineTest, FixedRateFramesTakeTheirShareOfASecondWithoutDrift) {
  config.pacing = pc::FramePacing::kFixedRate;
  config.fps = 30;
  Boot();
  RunUntil(5 * kMs);
  machine().ChargeFrame();  // the first frame completes at once
  EXPECT_EQ(machine().Now(), 5 * kMs);
  for (int n = 1; n <= 90; ++n) machine().ChargeFrame();
  EXPECT_EQ(machine().Now(), 5 * kMs + 3 * pc::kNanosPerSecond);
  // A machine that fell behind starts a new run from now.
  RunUntil(machine().Now() + 100 * kMs);
  Nanos late = machine().Now();
  machine().ChargeFrame();
  EXPECT_EQ(machine().Now(), late);
  machine().ChargeFrame();
  EXPECT_EQ(machine().Now(), late + 33'333'333);
}

// The fastest machine still lets time pass in every frame: one timer tick.
TEST_F(MachineTest, UnlimitedPacingEndsEachFrameAtTheNextTimerTick) {
  config.pacing = pc::FramePacing::kUnlimited;
  Boot();
  machine().Out(0x43, 0x36);
  machine().Out(0x40, 0xA9);  // 1193: about 1 kHz
  machine().Out(0x40, 0x04);
  const Nanos loaded = machine().Now() - pc::kPortAccessCost;  // as the high byte arrived
  for (uint64_t n = 1; n <= 10; ++n) {
    machine().ChargeFrame();
    EXPECT_EQ(machine().Now(), pc::Pit::TickTime(loaded, 1193, n)) << "frame " << n;
  }
}

int ticks_seen = 0;
void CountingTimerHandler() {
  ++ticks_seen;
  PcTest::Current().Out(0x20, 0x20);
}

TEST_F(MachineTest, FrameChargeDeliversEveryInterruptOnTheWay) {
  ticks_seen = 0;
  Hook(0, CountingTimerHandler);
  machine().Out(0x43, 0x36);
  machine().Out(0x40, 0xA9);  // 1193: about 1 kHz
  machine().Out(0x40, 0x04);
  Nanos start = machine().Now();
  for (int frame = 0; frame < 70; ++frame) machine().ChargeFrame();
  EXPECT_EQ(machine().Now(), pc::kNanosPerSecond - pc::kPresentLead);
  EXPECT_EQ(ticks_seen, (pc::kNanosPerSecond - start) * 1'193'182 / (1193LL * 1'000'000'000));
}

void HandlerA() {}
void HandlerB() {}

TEST_F(MachineTest, HandlersGetStableDistinctAddressesInTheProgramsCode) {
  pc::FarPtr a = machine().CodeAddress(HandlerA);
  pc::FarPtr b = machine().CodeAddress(HandlerB);
  EXPECT_NE(a, b);
  EXPECT_EQ(machine().CodeAddress(HandlerA), a);
  EXPECT_GT(a >> 16, machine().PspSegment());
  EXPECT_LT(a >> 16, 0x1400);

  // The vector table is memory at 0: offset word, then segment word.
  pc::FarPtr bios_timer = machine().Vector(0x08);
  EXPECT_EQ(bios_timer, pc::kBiosTimerHandler);
  machine().SetVector(0x08, a);
  const uint8_t* entry = machine().Memory() + 0x08 * 4;
  EXPECT_EQ(entry[0] | (entry[1] << 8), static_cast<int>(a & 0xFFFF));
  EXPECT_EQ(entry[2] | (entry[3] << 8), static_cast<int>(a >> 16));

  // Hooked, the timer no longer reaches the BIOS: the time of day stands still.
  machine().SetVector(0x08, machine().CodeAddress(CountingTimerHandler));
  RunUntil(pc::kNanosPerSecond);
  EXPECT_EQ(pc::ReadDword(machine().Memory(), pc::bda::kTickCount), 0u);
  machine().SetVector(0x08, bios_timer);
  RunUntil(2 * pc::kNanosPerSecond);
  EXPECT_EQ(pc::ReadDword(machine().Memory(), pc::bda::kTickCount), 18u);
}

TEST_F(MachineTest, AddressesWrapAtOneMegabyte) {
  EXPECT_EQ(machine().At(0xFFFF, 0x0010), machine().Memory());
  EXPECT_EQ(machine().At(0xA000, 0x0005), machine().Memory() + 0xA0005);
  EXPECT_EQ(machine().Linear(0x100003), machine().Memory() + 3);
  // A 64 KB span from the top of memory stays inside the machine.
  machine().At(0xFFFF, 0x000F)[0xFFFF] = 1;
}

TEST(Timeline, WritesOneObjectPerLineWithSixDecimals) {
  std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / ("fluxor-timeline-" + std::to_string(::getpid()) + ".jsonl");
  {
    pc::Timeline timeline;
    timeline.Record(5, "\"ev\":\"dropped\"");  // not open: nothing
    timeline.Open(path);
    timeline.Record(12'345'678'999, "\"ev\":\"scene\",\"name\":" + pc::Timeline::Quote("intro"));
    timeline.Record(999, "\"ev\":\"exit\",\"code\":0");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "{\"t\":12.345678,\"ev\":\"scene\",\"name\":\"intro\"}\n"
            "{\"t\":0.000000,\"ev\":\"exit\",\"code\":0}\n");
  EXPECT_EQ(pc::Timeline::Quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  std::filesystem::remove(path);
}

}  // namespace
