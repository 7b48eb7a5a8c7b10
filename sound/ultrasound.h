// The Gravis UltraSound: its settings from the ULTRASND variable, the probe,
// the interrupt and DMA latches, the card reset, and the register and
// card-memory access used to load samples and play voices.
#pragma once

#include <cstdint>

// Settings read from ULTRASND=base,playback DMA,record DMA,first line,second line.
extern uint16_t UltraSoundBase;
extern uint16_t UltraSoundPlaybackDma;
extern uint16_t UltraSoundRecordDma;
extern uint16_t UltraSoundIrq;       // the synthesiser's line, hooked for playback
extern uint16_t UltraSoundMidiIrq;   // the second line (MIDI)

extern bool UltraSoundPresent;           // set by a successful InitUltraSound
extern bool UltraSoundHandlerInstalled;  // set when playback hooked UltraSoundIrq

bool ReadUltrasndVariable();

// The bytes InitUltraSound writes to the DMA and IRQ latches, from the
// settings.
uint8_t UltraSoundDmaLatch();
uint8_t UltraSoundIrqLatch();

bool InitUltraSound();
void StopUltraSound();

// Synthesiser reset for 32 voices, all stopped.
void ResetUltraSound();

// Register access: voice registers act on the voice last selected.
void GusSelectVoice(uint8_t voice);
void GusWriteByte(uint8_t reg, uint8_t value);
void GusWriteWord(uint8_t reg, uint16_t value);
uint8_t GusReadByte(uint8_t reg);
uint16_t GusReadWord(uint8_t reg);
// Card memory (20-bit addresses).
void GusPokeByte(uint32_t address, uint8_t value);
uint8_t GusPeekByte(uint32_t address);
// Seven reads of the card memory data port.
void GusDelay();

class LoadedCells;
// Adds this file's own cells (the card's ports, from its base) to a layer's list.
void KeepUltraSoundCells(LoadedCells& cells);
