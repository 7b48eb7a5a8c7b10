/*
 * Each port has a pointer to a slot holding its handlers, and unclaimed ports share slot 0, whose
 * handlers are empty, so an access needs no separate test for a claim. Register fills a slot and
 * redirects its ports; the Claim it returns undoes that through a plain pointer to the bus, so the
 * bus must outlive its claims.
 */
#include "pc/port_bus.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace pc {

PortBus::Claim::Claim(Claim&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), slot_(std::exchange(other.slot_, 0)) {}

PortBus::Claim& PortBus::Claim::operator=(Claim&& other) noexcept {
  // Without this test, a self-move would release the ports it is meant to keep.
  if (this != &other) {
    Release();
    bus_ = std::exchange(other.bus_, nullptr);
    slot_ = std::exchange(other.slot_, 0);
  }
  return *this;
}

PortBus::Claim::~Claim() { Release(); }

void PortBus::Claim::Release() {
  if (bus_ != nullptr) bus_->Release(slot_);
  bus_ = nullptr;
  slot_ = 0;
}

PortBus::PortBus() : slots_(1) { route_.fill(&slots_[0]); }

PortBus::Claim PortBus::Register(uint16_t first, uint16_t count, ReadHandler read, WriteHandler write) {
  // Summed in 32 bits so that a range ending at port FFFFh gives 10000h instead of wrapping to 0.
  uint32_t end = static_cast<uint32_t>(first) + count;
  if (count == 0 || end > route_.size()) throw std::logic_error("port range out of the I/O space");
  // The whole range is checked before anything changes, so a refused claim leaves the routes as
  // they were.
  for (uint32_t port = first; port < end; ++port) {
    if (route_[port] != &slots_[0]) throw std::logic_error("port " + std::to_string(port) + " is claimed twice");
  }
  uint32_t slot = 1;
  while (slot < slots_.size() && slots_[slot].count != 0) ++slot;
  // Growing a deque at its end does not move its elements, so pointers in route_ stay valid.
  if (slot == slots_.size()) slots_.emplace_back();
  slots_[slot] = Slot{first, count, std::move(read), std::move(write), 0, {}, {}};
  for (uint32_t port = first; port < end; ++port) route_[port] = &slots_[slot];
  return Claim(this, slot);
}

void PortBus::RegisterWord(uint16_t port, ReadWordHandler read, WriteWordHandler write) {
  Slot& slot = *route_[port];
  if (&slot == &slots_[0]) throw std::logic_error("16-bit handlers on an unclaimed port");
  // A slot has one word port: a second call within the same claim replaces the first pair of
  // handlers.
  slot.word_port = port;
  slot.read_word = std::move(read);
  slot.write_word = std::move(write);
}

void PortBus::Release(uint32_t slot) {
  Slot& released = slots_[slot];
  for (uint32_t port = released.first; port < released.first + released.count; ++port) route_[port] = &slots_[0];
  // The zero count marks the slot for reuse, and the handlers are destroyed with it.
  released = Slot{};
}

uint16_t PortBus::ReadWord(uint16_t port) {
  const Slot& slot = *route_[port];
  if (slot.read_word && slot.word_port == port) return slot.read_word(port);
  uint8_t low = Read(port);
  // The low byte is read first, and the port after FFFFh wraps to 0.
  return static_cast<uint16_t>(low | (Read(static_cast<uint16_t>(port + 1)) << 8));
}

void PortBus::WriteWord(uint16_t port, uint16_t value) {
  const Slot& slot = *route_[port];
  if (slot.write_word && slot.word_port == port) {
    slot.write_word(port, value);
    return;
  }
  Write(port, static_cast<uint8_t>(value & 0xFF));
  Write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
