/*
 * Models DMA on demand: nothing moves until a device asks Fetch for bytes, which steps the
 * channel's address and count. Registers would therefore lag behind machine time, so each port
 * access first runs CatchUp, letting the attached devices fetch what is due under the old
 * settings. The program loads 16-bit registers a byte at a time through one flip-flop shared by
 * all channels. Base values stay as programmed, while current values run on and are reloaded from
 * them in auto-initialise mode.
 */
#include "pc/dma.h"

#include <algorithm>

namespace pc {

namespace {

constexpr uint16_t kStatusPort = 0x08;
constexpr uint16_t kSingleMaskPort = 0x0A;
constexpr uint16_t kModePort = 0x0B;
constexpr uint16_t kFlipFlopPort = 0x0C;
constexpr uint16_t kMasterClearPort = 0x0D;
constexpr uint16_t kClearMasksPort = 0x0E;
constexpr uint16_t kAllMasksPort = 0x0F;

constexpr uint8_t kTransferTypeMask = 0x0C;
constexpr uint8_t kMemoryToDevice = 0x08;
constexpr uint8_t kAutoInitialise = 0x10;
constexpr uint8_t kDecrement = 0x20;

// The page register of each channel, by port 80h + n.
int ChannelOfPagePort(uint16_t port) {
  switch (port) {
    case 0x87: return 0;
    case 0x83: return 1;
    case 0x81: return 2;
    default: return 3;  // 82h
  }
}

}  // namespace

DmaController::DmaController(PortBus& bus, const uint8_t* memory, uint32_t memory_bytes)
    : memory_(memory), memory_bytes_(memory_bytes) {
  controller_ports_ = bus.Register(
      0x00, 0x10, [this](uint16_t port) { return ReadController(port); },
      [this](uint16_t port, uint8_t value) { WriteController(port, value); });
  // The page ports are not contiguous, so two registrations share these handlers, and
  // ChannelOfPagePort sorts out the channel.
  auto read_page = [this](uint16_t port) {
    CatchUp();
    return channels_[ChannelOfPagePort(port)].page;
  };
  auto write_page = [this](uint16_t port, uint8_t value) {
    CatchUp();
    channels_[ChannelOfPagePort(port)].page = value;
  };
  page_ports_ = bus.Register(0x81, 3, read_page, write_page);
  channel0_page_ = bus.Register(0x87, 1, read_page, write_page);
}

void DmaController::AttachDevice(int channel, std::function<void()> catch_up) {
  // A channel holds one callback; attaching again replaces it. The callback must not go through
  // this controller's ports, as that would enter CatchUp again.
  devices_[channel] = std::move(catch_up);
}

void DmaController::CatchUp() {
  for (const auto& device : devices_)
    if (device) device();
}

uint32_t DmaController::Fetch(int channel, uint8_t* out, uint32_t count) {
  Channel& c = channels_[channel];
  const bool decrement = (c.mode & kDecrement) != 0;
  const bool from_memory = (c.mode & kTransferTypeMask) == kMemoryToDevice;
  uint32_t done = 0;
  // Each pass copies up to the next boundary. With address FFF0h, count 001Fh and 32 bytes wanted,
  // the first run is 16 bytes to the page end; the address wraps to 0000h in the same page, and
  // the second run of 16 reaches terminal count.
  while (done < count && !c.masked) {
    // A run up to terminal count or the end of the page, whichever is first.
    const uint32_t to_page_end = decrement ? c.current_address + 1u : 0x10000u - c.current_address;
    // The sums are 32-bit, so a count of FFFFh stands for 65,536 transfers.
    const uint32_t run = std::min({count - done, c.current_count + 1u, to_page_end});
    const uint32_t physical = (static_cast<uint32_t>(c.page) << 16) | c.current_address;
    uint8_t* to = out + done;
    // In the other transfer types the device gets FFh, yet address and count still advance and
    // terminal count is still reached.
    if (!from_memory) {
      std::fill_n(to, run, uint8_t{0xFF});
    } else if (!decrement && physical + run <= memory_bytes_) {
      std::copy_n(memory_ + physical, run, to);
    } else {
      for (uint32_t i = 0; i < run; ++i) {
        const uint32_t at = decrement ? physical - i : physical + i;
        to[i] = at < memory_bytes_ ? memory_[at] : 0xFF;
      }
    }
    c.current_address = static_cast<uint16_t>(decrement ? c.current_address - run : c.current_address + run);
    done += run;
    if (run == c.current_count + 1u) {
      status_ = static_cast<uint8_t>(status_ | (1 << channel));
      // Reloading lets the loop carry on within one call: a base count of 3 and a request for 10
      // give runs of 4, 4 and 2.
      if (c.mode & kAutoInitialise) {
        c.current_address = c.base_address;
        c.current_count = c.base_count;
      } else {
        // FFFFh is what the count holds after stepping below zero. The mask ends the loop, so the
        // caller may get fewer bytes than it asked for.
        c.current_count = 0xFFFF;
        c.masked = true;
      }
    } else {
      c.current_count = static_cast<uint16_t>(c.current_count - run);
    }
  }
  return done;
}

void DmaController::WriteWord(uint16_t& base, uint16_t& current, uint8_t value) {
  if (flip_flop_high_) {
    base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
  } else {
    base = static_cast<uint16_t>((base & 0xFF00) | value);
  }
  // The whole base is copied after each half, so a half-written value is already live: with base
  // 1234h, a low byte of 78h makes both registers 1278h, discarding any progress in current.
  current = base;
  flip_flop_high_ = !flip_flop_high_;
}

uint8_t DmaController::ReadWord(uint16_t value) {
  const uint8_t byte = static_cast<uint8_t>(flip_flop_high_ ? value >> 8 : value);
  flip_flop_high_ = !flip_flop_high_;
  return byte;
}

uint8_t DmaController::ReadController(uint16_t port) {
  CatchUp();
  // Even ports are addresses and odd ones counts: port 05h is the count of channel 2.
  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    return ReadWord(port & 1 ? c.current_count : c.current_address);
  }
  if (port == kStatusPort) {
    const uint8_t status = status_;
    status_ = 0;
    return status;
  }
  return 0xFF;
}

void DmaController::WriteController(uint16_t port, uint8_t value) {
  CatchUp();
  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    if (port & 1) {
      WriteWord(c.base_count, c.current_count, value);
    } else {
      WriteWord(c.base_address, c.current_address, value);
    }
    return;
  }
  switch (port) {
    case kSingleMaskPort:
      // Bits 0-1 pick the channel and bit 2 is its new mask.
      channels_[value & 3].masked = (value & 0x04) != 0;
      break;
    case kModePort:
      channels_[value & 3].mode = value;
      break;
    case kFlipFlopPort:
      flip_flop_high_ = false;
      break;
    case kMasterClearPort:
      // Addresses, counts and modes survive a master clear; the channels are merely masked.
      for (Channel& c : channels_) c.masked = true;
      flip_flop_high_ = false;
      status_ = 0;
      break;
    case kClearMasksPort:
      for (Channel& c : channels_) c.masked = false;
      break;
    case kAllMasksPort:
      for (int i = 0; i < 4; ++i) channels_[i].masked = (value & (1 << i)) != 0;
      break;
    default:  // 08h command and 09h request registers: not modelled
      break;
  }
}

}  // namespace pc
