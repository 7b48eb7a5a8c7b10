#include "pc/dma.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DmaTest : public ::testing::Test {
 protected:
  DmaTest() : memory(1 << 20), dma(bus, memory.data(), static_cast<uint32_t>(memory.size())) {
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  }

  // Programs `channel` the way a driver does: mask, flip-flop, mode,
  // address, page, count, unmask.
  void Program(int channel, uint8_t mode, uint32_t address, uint16_t count, uint16_t page_port) {
    bus.Write(0x0A, static_cast<uint8_t>(0x04 | channel));
    bus.Write(0x0C, 0);
    bus.Write(0x0B, static_cast<uint8_t>(mode | channel));
    const uint16_t address_port = static_cast<uint16_t>(channel * 2);
    bus.Write(address_port, static_cast<uint8_t>(address));
    bus.Write(address_port, static_cast<uint8_t>(address >> 8));
    bus.Write(page_port, static_cast<uint8_t>(address >> 16));
    bus.Write(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count));
    bus.Write(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count >> 8));
    bus.Write(0x0A, static_cast<uint8_t>(channel));
  }

  uint16_t ReadCurrent(uint16_t port) {
    bus.Write(0x0C, 0);
    const uint8_t low = bus.Read(port);
    return static_cast<uint16_t>(low | (bus.Read(port) << 8));
  }

  std::vector<uint8_t> memory;
  pc::PortBus bus;
  pc::DmaController dma;
};

constexpr uint8_t kSingleRead = 0x48;      // single, increment, memory to device
constexpr uint8_t kAutoInitRead = 0x58;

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
    std::optional<uint8_t> byte = dma.Fetch(channel);
    ASSERT_TRUE(byte.has_value()) << "byte " << i;
    EXPECT_EQ(*byte, memory[0x3A100 + i]);
  }
  EXPECT_FALSE(dma.Fetch(channel).has_value());
  EXPECT_TRUE(dma.Masked(channel));
  EXPECT_EQ(bus.Read(0x08) & 0x0F, 1 << channel);
  EXPECT_EQ(bus.Read(0x08) & 0x0F, 0) << "reading the status clears it";
  EXPECT_EQ(ReadCurrent(static_cast<uint16_t>(channel * 2 + 1)), 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaChannelTest,
                         ::testing::Values(ChannelCase{0, 0x87}, ChannelCase{1, 0x83}, ChannelCase{2, 0x81},
                                           ChannelCase{3, 0x82}));

TEST_F(DmaTest, AddressWrapsWithinItsPage) {
  Program(1, kSingleRead, 0x2FFFE, 3, 0x83);
  std::vector<uint8_t> got;
  while (std::optional<uint8_t> byte = dma.Fetch(1)) got.push_back(*byte);
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x2FFFE], memory[0x2FFFF], memory[0x20000], memory[0x20001]}));
}

TEST_F(DmaTest, CurrentAddressAndCountRunDownAsBytesMove) {
  Program(1, kSingleRead, 0x12340, 99, 0x83);
  for (int i = 0; i < 30; ++i) dma.Fetch(1);
  EXPECT_EQ(ReadCurrent(0x02), 0x2340 + 30);
  EXPECT_EQ(ReadCurrent(0x03), 99 - 30);
}

TEST_F(DmaTest, AutoInitialiseReloadsAndKeepsGoing) {
  Program(1, kAutoInitRead, 0x10000, 1, 0x83);
  std::vector<uint8_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(dma.Fetch(1).value_or(0));
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x10000], memory[0x10001], memory[0x10000], memory[0x10001],
                                       memory[0x10000]}));
  EXPECT_FALSE(dma.Masked(1));
}

TEST_F(DmaTest, DecrementModeStepsDown) {
  Program(1, kSingleRead | 0x20, 0x10005, 2, 0x83);
  std::vector<uint8_t> got;
  while (std::optional<uint8_t> byte = dma.Fetch(1)) got.push_back(*byte);
  EXPECT_EQ(got, (std::vector<uint8_t>{memory[0x10005], memory[0x10004], memory[0x10003]}));
}

TEST_F(DmaTest, MasksFromSingleAllAndMasterClear) {
  Program(1, kSingleRead, 0x10000, 100, 0x83);
  Program(2, kSingleRead, 0x10000, 100, 0x81);
  bus.Write(0x0A, 0x05);
  EXPECT_FALSE(dma.Fetch(1).has_value());
  EXPECT_TRUE(dma.Fetch(2).has_value());
  bus.Write(0x0F, 0x04);  // only channel 2 masked
  EXPECT_TRUE(dma.Fetch(1).has_value());
  EXPECT_FALSE(dma.Fetch(2).has_value());
  bus.Write(0x0D, 0);
  for (int channel = 0; channel < 4; ++channel) EXPECT_TRUE(dma.Masked(channel));
}

TEST_F(DmaTest, AttachedDeviceCatchesUpBeforeProgramAccess) {
  int catch_ups = 0;
  dma.AttachDevice(1, [&catch_ups] { ++catch_ups; });
  bus.Write(0x0A, 0x05);
  bus.Read(0x03);
  bus.Write(0x83, 0);
  EXPECT_EQ(catch_ups, 3);
}

}  // namespace
