#include "pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint8_t kSlaveVectorBase = 0x70;
constexpr int kCascadeInput = 2;

// OCW2: bits 7-5 are the command, bits 2-0 the level of a specific EOI.
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSpecificEoi = 0x60;
// OCW3: bit 3 set (bit 4 clear) marks it; bits 1-0 = 10 read IRR, 11 read ISR.
constexpr uint8_t kOcw3Mark = 0x08;
constexpr uint8_t kIcw1Mark = 0x10;

uint8_t Bit(int n) { return static_cast<uint8_t>(1u << n); }
}  // namespace

// The masks an AT BIOS leaves: the timer, keyboard and cascade lines open on
// the master; on the slave line 9 open, because cards set to line 2 really
// drive line 9 and the BIOS passes it on to the line-2 vector.
Pic::Pic() {
  master_.mask = 0xB8;
  slave_.mask = 0xFD;
}

void Pic::SetLine(int irq, bool level) {
  if (irq == kCascadeInput) irq = 9;
  Chip& chip = irq < 8 ? master_ : slave_;
  uint8_t bit = Bit(irq & 7);
  bool was = (chip.level & bit) != 0;
  if (level && !was) {
    chip.level |= bit;
    chip.request |= bit;
  } else if (!level && was) {
    chip.level &= static_cast<uint8_t>(~bit);
    chip.request &= static_cast<uint8_t>(~bit);
  } else {
    return;
  }
  Update();
}

uint16_t Pic::Mask() const { return static_cast<uint16_t>(master_.mask | (slave_.mask << 8)); }
uint16_t Pic::Requests() const { return static_cast<uint16_t>(MasterRequests() | (slave_.request << 8)); }
uint16_t Pic::InService() const { return static_cast<uint16_t>(master_.in_service | (slave_.in_service << 8)); }

int Pic::Best(const Chip& chip, uint8_t requests) {
  for (int input = 0; input < 8; ++input) {
    uint8_t bit = Bit(input);
    if (chip.in_service & bit) return -1;  // this and every lower priority waits
    if ((requests & bit) && !(chip.mask & bit)) return input;
  }
  return -1;
}

uint8_t Pic::MasterRequests() const {
  uint8_t requests = static_cast<uint8_t>(master_.request & ~Bit(kCascadeInput));
  if (SlaveBest() >= 0) requests |= Bit(kCascadeInput);
  return requests;
}

std::optional<uint8_t> Pic::Pending() const {
  int input = Best(master_, MasterRequests());
  if (input < 0) return std::nullopt;
  if (input == kCascadeInput) return static_cast<uint8_t>(kSlaveVectorBase + SlaveBest());
  return static_cast<uint8_t>(kMasterVectorBase + input);
}

uint8_t Pic::Acknowledge() {
  int input = Best(master_, MasterRequests());
  uint8_t vector = 0;
  if (input == kCascadeInput) {
    int slave_input = SlaveBest();
    slave_.request &= static_cast<uint8_t>(~Bit(slave_input));
    slave_.in_service |= Bit(slave_input);
    vector = static_cast<uint8_t>(kSlaveVectorBase + slave_input);
  } else if (input >= 0) {
    master_.request &= static_cast<uint8_t>(~Bit(input));
    vector = static_cast<uint8_t>(kMasterVectorBase + input);
  } else {
    return kMasterVectorBase + 7;  // nothing pending: the spurious vector
  }
  master_.in_service |= Bit(input);
  Update();
  return vector;
}

uint8_t Pic::ReadPort(uint16_t port) const {
  switch (port) {
    case 0x20: return master_.read_in_service ? master_.in_service : MasterRequests();
    case 0x21: return master_.mask;
    case 0xA0: return slave_.read_in_service ? slave_.in_service : slave_.request;
    case 0xA1: return slave_.mask;
    default: return 0xFF;
  }
}

void Pic::WritePort(uint16_t port, uint8_t value) {
  bool slave = (port & 0x80) != 0;
  Chip& chip = slave ? slave_ : master_;
  if (port & 1) {
    chip.mask = value;
  } else if (value & kIcw1Mark) {
    return;  // re-initialisation is not modelled: the chips keep the BIOS set-up
  } else if (value & kOcw3Mark) {
    if (value & 0x02) chip.read_in_service = (value & 0x01) != 0;
    return;
  } else if ((value & 0xE0) == kNonSpecificEoi) {
    EndOfInterrupt(slave);
    return;
  } else if ((value & 0xE0) == kSpecificEoi) {
    chip.in_service &= static_cast<uint8_t>(~Bit(value & 7));
  } else {
    return;  // priority rotation is not modelled
  }
  Update();
}

void Pic::EndOfInterrupt(bool slave) {
  Chip& chip = slave ? slave_ : master_;
  for (int input = 0; input < 8; ++input) {
    if (chip.in_service & Bit(input)) {
      chip.in_service &= static_cast<uint8_t>(~Bit(input));
      break;
    }
  }
  Update();
}

void Pic::Update() { has_pending_ = Best(master_, MasterRequests()) >= 0; }

}  // namespace pc
