/*
 * Takes over and gives back an interrupt line, changing vector and mask together with interrupts
 * disabled. Both directions share one slot, so a removal must find the values its own install
 * saved.
 */
#include "sound/irq.h"

SavedVectorSlot SavedVector;

namespace {

constexpr uint16_t kMasterMaskPort = 0x21;
constexpr uint16_t kSlaveMaskPort = 0xA1;

uint16_t MaskPort(int line) { return line < 8 ? kMasterMaskPort : kSlaveMaskPort; }
uint8_t MaskBit(int line) { return static_cast<uint8_t>(1 << (line & 7)); }

}  // namespace

uint8_t IrqVector(int line) { return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x70 + (line - 8)); }

void InstallIrqHandler(int line, pc::InterruptHandler handler) {
  Cli();
  SavedVector.vector = Pc().Vector(IrqVector(line));
  const uint8_t mask = In(MaskPort(line));
  SavedVector.masked = (mask & MaskBit(line)) != 0;
  Pc().SetVector(IrqVector(line), Pc().CodeAddress(handler));
  // Unmasking comes last, once the vector already points at the handler.
  Out(MaskPort(line), static_cast<uint8_t>(mask & ~MaskBit(line)));
  Sti();
}

void RemoveIrqHandler(int line) {
  Cli();
  Pc().SetVector(IrqVector(line), SavedVector.vector);
  // The mask is read afresh so that changes made to other lines since the install survive.
  const uint8_t mask = In(MaskPort(line));
  const uint8_t restored = SavedVector.masked ? static_cast<uint8_t>(mask | MaskBit(line))
                                              : static_cast<uint8_t>(mask & ~MaskBit(line));
  Out(MaskPort(line), restored);
  Sti();
}
