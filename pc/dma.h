// The first 8237 DMA controller of the ISA bus: 8-bit channels 0-3 with their
// address, count, mode and mask registers, the byte-pointer flip-flop, the
// status register and the page registers. Devices pull bytes through Fetch at
// their own pace; the controller moves them from PC memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pc/port_bus.h"

namespace pc {

class DmaController {
 public:
  // `memory` is the PC's physical memory of `memory_bytes`; addresses beyond
  // it read as a floating bus (FFh).
  DmaController(PortBus& bus, const uint8_t* memory, uint32_t memory_bytes);

  // A device on `channel` that must bring its transfers up to the current
  // machine time before the program reads or reprograms the controller.
  void AttachDevice(int channel, std::function<void()> catch_up);

  // Up to `count` single transfers in a row on `channel` for its device, into
  // `out`: each the byte at the current address (memory to device), none
  // while the channel is masked. The address steps within its 64 KB page; the
  // count runs down, and after count + 1 transfers the channel reaches
  // terminal count (status bit set, then self-masked or reloaded in
  // auto-initialise mode). Returns the number of transfers made: fewer than
  // `count` only when the channel is (or became) masked.
  uint32_t Fetch(int channel, uint8_t* out, uint32_t count);

  // The channel's state as the program sees it (for tests of the device side).
  bool Masked(int channel) const { return channels_[channel].masked; }
  uint16_t CurrentAddress(int channel) const { return channels_[channel].current_address; }
  uint16_t CurrentCount(int channel) const { return channels_[channel].current_count; }

 private:
  struct Channel {
    uint16_t base_address = 0;
    uint16_t current_address = 0;
    uint16_t base_count = 0;
    uint16_t current_count = 0;
    uint8_t mode = 0;   // 0Bh: transfer type bits 3-2, auto-initialise bit 4, decrement bit 5
    uint8_t page = 0;   // physical address bits 23-16
    bool masked = true;
  };

  uint8_t ReadController(uint16_t port);
  void WriteController(uint16_t port, uint8_t value);
  // Low byte first, then high byte, as the flip-flop selects.
  void WriteWord(uint16_t& base, uint16_t& current, uint8_t value);
  uint8_t ReadWord(uint16_t value);
  void CatchUp();

  const uint8_t* memory_;
  uint32_t memory_bytes_;
  std::array<Channel, 4> channels_{};
  std::array<std::function<void()>, 4> devices_{};
  bool flip_flop_high_ = false;
  uint8_t status_ = 0;  // bits 0-3: terminal count reached, cleared by reading
  PortBus::Claim controller_ports_;
  PortBus::Claim page_ports_;      // 81h-83h: channels 2, 3, 1
  PortBus::Claim channel0_page_;   // 87h
};

}  // namespace pc
