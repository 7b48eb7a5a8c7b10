/*
 * Drives pc::DmaController from both sides: port writes set up a channel as a program would, and
 * Fetch takes bytes as the attached device would. Memory holds a pattern computed from the
 * address, so a fetched byte shows where it was read. A channel has to be programmed before it is
 * fetched from, and reading the status port clears what it reports. The block tests run two
 * controllers over the same memory, one fetching singly and one in bulk, and compare bytes and
 * channel state after each round.
 */
#include "pc/dma.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Programs `channel` the way a driver does: mask, flip-flop, mode, address,
// page, count, unmask.
void Program(pc::PortBus& bus, int channel, uint8_t mode, uint32_t address, uint16_t count, uint16_t page_port) {
  // Bit 2 sets the mask for the channel in the low two bits. The channel stays masked until the
  // last write, so no transfer can use a half-written address or count.
  bus.Write(0x0A, static_cast<uint8_t>(0x04 | channel));
  // Address and count ports take the low byte first and then the high byte, steered by one shared
  // flip-flop. Clearing it keeps an earlier odd access from swapping the halves.
  bus.Write(0x0C, 0);
  bus.Write(0x0B, static_cast<uint8_t>(mode | channel));
  // Each channel has a pair of ports, address at channel × 2 and count just after it.
  const uint16_t address_port = static_cast<uint16_t>(channel * 2);
  bus.Write(address_port, static_cast<uint8_t>(address));
  bus.Write(address_port, static_cast<uint8_t>(address >> 8));
  // The address register holds 16 bits, so the rest goes to the page register: 0x3A100 splits into
  // page 3 and address 0xA100.
  bus.Write(page_port, static_cast<uint8_t>(address >> 16));
  bus.Write(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count));
  bus.Write(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count >> 8));
  bus.Write(0x0A, static_cast<uint8_t>(channel));
}

class DmaTest : public ::testing::Test {
 protected:
  DmaTest() : memory(1 << 20), dma(bus, memory.data(), static_cast<uint32_t>(memory.size())) {
    // i * 7 alone repeats every 256 bytes; adding the page number tells equal offsets in
    // neighbouring pages apart. Address 0x20000 holds 2 and 0x30000 holds 3, which exposes a carry
    // into the page.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  }

  // This member hides the free function of the same name, so the call inside needs the leading
  // colons.
  void Program(int channel, uint8_t mode, uint32_t address, uint16_t count, uint16_t page_port) {
    ::Program(bus, channel, mode, address, count, page_port);
  }

  // One single transfer, or nothing while the channel is masked.
  std::optional<uint8_t> FetchOne(int channel) {
    uint8_t byte = 0;
    // Fetch returns the number of bytes moved. The empty result lets a test loop until terminal
    // count masks the channel; with auto-initialise such a loop would not end.
    if (dma.Fetch(channel, &byte, 1) == 0) return std::nullopt;
    return byte;
  }

  uint16_t ReadCurrent(uint16_t port) {
    // Without the reset, the first read could return the high byte.
    bus.Write(0x0C, 0);
    const uint8_t low = bus.Read(port);
    return static_cast<uint16_t>(low | (bus.Read(port) << 8));
  }

  // Members are built in this order, and the controller needs both the bus and the memory. It is
  // given a raw pointer into the vector, so the vector must not be resized afterwards.
  std::vector<uint8_t> memory;
  pc::PortBus bus;
  pc::DmaController dma;
};

constexpr uint8_t kSingleRead = 0x48;      // single, increment, memory to device
// Bit 4 (0x10) is added: at terminal count the channel reloads its address and count instead of
// masking itself.
constexpr uint8_t kAutoInitRead = 0x58;

// The page ports follow no formula in the channel number, so each pair is spelled out.
struct ChannelCase {
  int channel;
  uint16_t page_port;
};

class DmaChannelTest : public DmaTest, public ::testing::WithParamInterface<ChannelCase> {};

// A block of count + 1 bytes comes from page × 64K + address, then the
// channel reaches terminal count, reports it once in the status register and
// masks itself.
TEST_P(DmaChannelTest, SingleBlockEndsInTerminalCountAndSelfMask) {
  const auto [channel, page_port] = GetParam();
  Program(channel, kSingleRead, 0x3A100, 9, page_port);
  for (uint32_t i = 0; i < 10; ++i) {
    std::optional<uint8_t> byte = FetchOne(channel);
    ASSERT_TRUE(byte.has_value()) << "byte " << i;
    EXPECT_EQ(*byte, memory[0x3A100 + i]);
  }
  EXPECT_FALSE(FetchOne(channel).has_value());
  EXPECT_TRUE(dma.Masked(channel));
  EXPECT_EQ(bus.Read(0x08) & 0x0F, 1 << channel);
  EXPECT_EQ(bus.Read(0x08) & 0x0F, 0) << "reading the status clears it";
  // The count falls once per byte and ends one below zero: 9 after ten bytes is 0xFFFF.
  EXPECT_EQ(ReadCurrent(static_cast<uint16_t>(channel * 2 + 1)), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaChannelTest,
                         ::testing::Values(ChannelCase{0, 0x87}, ChannelCase{1, 0x83}, ChannelCase{2, 0x81},
                                           ChannelCase{3, 0x82}));

TEST_F(DmaTest, AddressWrapsWithinItsPage) {
  Program(1, kSingleRead, 0x2FFFE, 3, 0x83);
  std::vector<uint8_t> got;
  while (std::optional<uint8_t> byte = FetchOne(1)) got.push_back(*byte);
  // The 16-bit address goes from 0xFFFE through 0xFFFF to 0 while the page register stays 2, so
  // the third byte comes from 0x20000 and not 0x30000.
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x2FFFE], memory[0x2FFFF], memory[0x20000], memory[0x20001]}));
}

TEST_F(DmaTest, CurrentAddressAndCountRunDownAsBytesMove) {
  Program(1, kSingleRead, 0x12340, 99, 0x83);
  for (int i = 0; i < 30; ++i) FetchOne(1);
  // The port gives only the 16-bit part of the address, without the page.
  EXPECT_EQ(ReadCurrent(0x02), 0x2340 + 30);
  EXPECT_EQ(ReadCurrent(0x03), 99 - 30);
}

TEST_F(DmaTest, AutoInitialiseReloadsAndKeepsGoing) {
  Program(1, kAutoInitRead, 0x10000, 1, 0x83);
  std::vector<uint8_t> got;
  // A count of 1 is a two-byte block, so five fetches cross two reloads. A masked channel would
  // yield 0, which differs from the expected 1 and 8.
  for (int i = 0; i < 5; ++i) got.push_back(FetchOne(1).value_or(0));
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x10000], memory[0x10001], memory[0x10000], memory[0x10001],
                                       memory[0x10000]}));
  EXPECT_FALSE(dma.Masked(1));
}

TEST_F(DmaTest, DecrementModeStepsDown) {
  // Bit 5 (0x20) of the mode makes the address fall.
  Program(1, kSingleRead | 0x20, 0x10005, 2, 0x83);
  std::vector<uint8_t> got;
  while (std::optional<uint8_t> byte = FetchOne(1)) got.push_back(*byte);
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x10005], memory[0x10004], memory[0x10003]}));
}

TEST_F(DmaTest, MasksFromSingleAllAndMasterClear) {
  Program(1, kSingleRead, 0x10000, 100, 0x83);
  Program(2, kSingleRead, 0x10000, 100, 0x81);
  bus.Write(0x0A, 0x05);
  EXPECT_FALSE(FetchOne(1).has_value());
  EXPECT_TRUE(FetchOne(2).has_value());
  // Port 0x0F sets the four masks together, one bit per channel, so this write also releases
  // channel 1.
  bus.Write(0x0F, 0x04);  // only channel 2 masked
  EXPECT_TRUE(FetchOne(1).has_value());
  EXPECT_FALSE(FetchOne(2).has_value());
  // Master clear masks the four channels; the value written does not matter.
  bus.Write(0x0D, 0);
  for (int channel = 0; channel < 4; ++channel) EXPECT_TRUE(dma.Masked(channel));
}

TEST_F(DmaTest, AttachedDeviceCatchesUpBeforeProgramAccess) {
  int catch_ups = 0;
  dma.AttachDevice(1, [&catch_ups] { ++catch_ups; });
  bus.Write(0x0A, 0x05);
  bus.Read(0x03);
  bus.Write(0x83, 0);
  // One call each for the mask write, the count read and the page write. A device that moves its
  // bytes late must do so before the program sees or changes the channel.
  EXPECT_EQ(catch_ups, 3);
}

struct BlockCase {
  const char* name;
  uint8_t mode;
  uint32_t address;
  uint16_t count;
  uint32_t block;  // transfers asked for at a time
};

class DmaBlockTest : public ::testing::TestWithParam<BlockCase> {};

// Transfers asked for many at a time move the same bytes, and leave the
// channel's address, count, mask and status as the same transfers one at a
// time: across the page's end, terminal count, reloading, stepping down,
// memory that ends inside the page and transfers that read no memory.
TEST_P(DmaBlockTest, ManyAtATimeMoveWhatOneAtATimeMoves) {
  const BlockCase& c = GetParam();
  constexpr uint32_t kMemoryBytes = 0x38100;  // ends inside page 3
  std::vector<uint8_t> memory(kMemoryBytes);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  // Both controllers answer at the same port numbers, so each needs a bus of its own.
  pc::PortBus one_bus, many_bus;
  pc::DmaController one(one_bus, memory.data(), kMemoryBytes), many(many_bus, memory.data(), kMemoryBytes);
  Program(one_bus, 1, c.mode, c.address, c.count, 0x83);
  Program(many_bus, 1, c.mode, c.address, c.count, 0x83);
  // Later rounds start from the state the last one left. With count 99 and blocks of 64, the
  // rounds move 64, 36, 0 and 0 bytes.
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> singles, block(c.block);
    for (uint32_t i = 0; i < c.block; ++i) {
      uint8_t byte = 0;
      if (one.Fetch(1, &byte, 1) == 1) singles.push_back(byte);
    }
    // Trimming to the returned number keeps the untouched tail of the buffer out of the
    // comparison.
    block.resize(many.Fetch(1, block.data(), c.block));
    ASSERT_EQ(block, singles) << "round " << round;
    EXPECT_EQ(many.CurrentAddress(1), one.CurrentAddress(1));
    EXPECT_EQ(many.CurrentCount(1), one.CurrentCount(1));
    EXPECT_EQ(many.Masked(1), one.Masked(1));
    // The read clears both status registers, so each round compares only the terminal counts it
    // reached itself.
    EXPECT_EQ(many_bus.Read(0x08), one_bus.Read(0x08));
  }
}

// Each start address is chosen to put its edge inside a block. From 0x2FFF0, 16 of 40 transfers
// fit before the page ends; from 0x38110 downwards, 17 of 25 lie beyond memory before 0x380FF is
// reached; a 30-byte block asked for 100 at a time reloads three times and moves 10 more. Mode
// 0x40 has no transfer direction set, which makes it a verify.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DmaBlockTest,
    ::testing::Values(BlockCase{"AcrossThePageEnd", kSingleRead, 0x2FFF0, 999, 40},
                      BlockCase{"TerminalCountInsideABlock", kSingleRead, 0x12000, 99, 64},
                      BlockCase{"ReloadsInsideABlock", kAutoInitRead, 0x12000, 29, 100},
                      BlockCase{"ReloadsAcrossThePageEnd", kAutoInitRead, 0x1FFF8, 19, 13},
                      BlockCase{"StepsDownAcrossThePageStart", kSingleRead | 0x20, 0x10008, 999, 30},
                      BlockCase{"MemoryEndsInsideThePage", kSingleRead, 0x380F0, 999, 48},
                      BlockCase{"StepsDownFromBeyondMemory", kAutoInitRead | 0x20, 0x38110, 40, 25},
                      BlockCase{"VerifyReadsNoMemory", 0x40, 0x12000, 50, 32}),
    [](const auto& info) { return info.param.name; });

}  // namespace
