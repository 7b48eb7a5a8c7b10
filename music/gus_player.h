// Hardware-voice playback on the UltraSound: pattern channel c plays on card
// voice c from the samples in card memory. The card's timer 2 interrupts once
// per tick; each interrupt reads the next row or runs the tick actions, and
// the voices are steered through their address, frequency, control and
// volume-ramp registers.
#pragma once

#include <cstdint>

#include "music/engine.h"

// Card volumes (16-bit, only the high byte reaches the ramp registers) for
// the channel volumes 0..64.
extern const uint16_t VolumeCurve[65];
inline constexpr uint16_t kSilentVolume = 0x0E00;

// Timer interrupts until the next row is read; 1 when playback starts.
extern uint16_t TickCountdown;
// Ticks since the current row was read (0 on the row's own tick).
extern uint16_t RowTick;

// Timer 2 count for a tempo: (4080 − ⌊125,000 / tempo⌋) / 16, rounded down;
// a tick lasts (256 − value) × 320 µs.
uint8_t TimerValue(uint8_t tempo);

// Starts the tick clock: the handler on the card's first line, timer 2 at the
// initial tempo. Nothing without a card.
void StartUltraSound();
void UltraSoundInterrupt();
void PlayTick();

// Moves the selected voice's volume to `target` with a ramp.
void RampVolume(uint16_t target);

// ---- Voice programming asked for by the rows (the voice is selected) ------------

// Ramps toward silence and stops the voice, as every note start does.
void SilenceAndStopVoice();
// The sample of `instrument`: start, and loop start and end or the end.
void SetVoiceSample(ChannelState& channel, uint16_t instrument);
// Only the start address of `instrument`.
void SetVoiceStart(uint16_t instrument);
// Start of `instrument` plus `offset` × 256 bytes.
void SetVoiceOffset(uint16_t instrument, uint8_t offset);
// Frequency control from the channel's pitch constant, period and octave.
void SetVoiceFrequency(const ChannelState& channel);
// The control byte (starting the voice unless stopped), then a ramp to the
// channel's volume.
void UpdateVoice(const ChannelState& channel);
// Timer 2 reprogrammed for a new tempo.
void SetTimerTempo(uint8_t tempo);
