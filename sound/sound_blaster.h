// The Sound Blaster: finding its DSP and interrupt line, and playing the
// software mixer's rows through it, one DMA block per row, two buffers
// alternating, each block started from the interrupt that ends the previous.
#pragma once

#include <cstdint>

// The row source the playback handler plays. mix_next_row mixes the next row
// into buffer CurrentMixBuffer and sets samples_per_row to that row's sample
// count; buffer_address holds the two buffers' physical addresses.
struct SoundBlasterMixerLink {
  void (*mix_next_row)();
  uint32_t buffer_address[2];
  uint16_t samples_per_row;
};
extern SoundBlasterMixerLink SoundBlasterMixer;  // filled by the software mixer when it is prepared
extern int CurrentMixBuffer;                      // 0 or 1: the buffer the next row is mixed into / played from

// The card as detection found it.
extern bool SoundBlasterPresent;
extern uint16_t SoundBlasterBase;
extern int SoundBlasterIrq;     // the detected line: 2, 3, 5 or 7; 0 while none
extern uint8_t TimeConstant;    // 256 - 1,000,000 / MixRate

// 256 - floor(1,000,000 / rate).
uint8_t ComputeTimeConstant(int rate);

bool DetectSoundBlaster();
void StartSoundBlaster();
void StopSoundBlaster();

class LoadedCells;
// Adds this file's own cells (the DSP's ports, the line the probe found) to a layer's list.
void KeepSoundBlasterCells(LoadedCells& cells);
