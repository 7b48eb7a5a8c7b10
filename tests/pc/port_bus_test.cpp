/*
 * Exercises a bare port bus with handlers that are lambdas writing into local variables, so a test
 * can see which port and value reached them. The claim returned by registration is kept in a
 * local, because its lifetime decides how long the ports stay taken. Reads are checked by value,
 * writes by what the handlers recorded, for byte and for word accesses.
 */
#include "pc/port_bus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using pc::PortBus;

TEST(PortBus, UnclaimedPortsFloatAndClaimsRouteUntilReleased) {
  PortBus bus;
  EXPECT_EQ(bus.Read(0x300), 0xFF);
  bus.Write(0x300, 1);  // dropped

  std::vector<std::pair<uint16_t, uint8_t>> writes;
  {
    PortBus::Claim claim = bus.Register(
        0x300, 4, [](uint16_t port) { return static_cast<uint8_t>(port & 0x0F); },
        [&](uint16_t port, uint8_t value) { writes.emplace_back(port, value); });
    EXPECT_EQ(bus.Read(0x300), 0x00);
    EXPECT_EQ(bus.Read(0x303), 0x03);
    EXPECT_EQ(bus.Read(0x304), 0xFF);
    bus.Write(0x302, 0x5A);
    PortBus::Claim moved = std::move(claim);  // the claim travels with its handle
    EXPECT_EQ(bus.Read(0x301), 0x01);
  }
  // The moved-to claim ended with the block, so the port floats again.
  EXPECT_EQ(bus.Read(0x301), 0xFF);
  EXPECT_EQ(writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x302, 0x5A}}));
}

TEST(PortBus, WriteOnlyPortsReadFloatingAndOverlapIsRefused) {
  PortBus bus;
  int written = 0;
  PortBus::Claim claim = bus.Register(0x43, 1, nullptr, [&](uint16_t, uint8_t value) { written = value; });
  EXPECT_EQ(bus.Read(0x43), 0xFF);
  bus.Write(0x43, 0x36);
  EXPECT_EQ(written, 0x36);
  // Ports 40h to 43h share just 43h with the claim above; one common port is enough for the
  // refusal.
  EXPECT_THROW(static_cast<void>(bus.Register(0x40, 4, nullptr, nullptr)), std::logic_error);
  // The refused claim took nothing: the neighbours are still free.
  PortBus::Claim neighbour = bus.Register(0x40, 3, nullptr, nullptr);
}

TEST(PortBus, WordAccessSplitsIntoBytesUnlessThePortIsSixteenBit) {
  PortBus bus;
  std::vector<std::pair<uint16_t, uint8_t>> bytes;
  std::vector<uint16_t> words;
  PortBus::Claim claim = bus.Register(
      0x344, 2, [](uint16_t port) { return static_cast<uint8_t>(port == 0x344 ? 0x34 : 0x12); },
      [&](uint16_t port, uint8_t value) { bytes.emplace_back(port, value); });
  EXPECT_EQ(bus.ReadWord(0x344), 0x1234);
  bus.WriteWord(0x344, 0xBEEF);
  EXPECT_EQ(bytes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x344, 0xEF}, {0x345, 0xBE}}));

  bus.RegisterWord(0x344, [](uint16_t) -> uint16_t { return 0xCAFE; }, [&](uint16_t, uint16_t v) { words.push_back(v); });
  EXPECT_EQ(bus.ReadWord(0x344), 0xCAFE);
  bus.WriteWord(0x344, 0x0102);
  EXPECT_EQ(words, std::vector<uint16_t>{0x0102});
  EXPECT_EQ(bytes.size(), 2u);
  // The low byte 12h comes from the byte handler at 345h, the high byte from unclaimed 346h, which
  // floats at FFh.
  EXPECT_EQ(bus.ReadWord(0x345), 0xFF12);  // only `port` itself is 16 bits wide
}

}  // namespace
