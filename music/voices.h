// The seam between the engine and the card: what the engine asks of a
// channel's voice and of the tick clock as it steps rows and ticks. The
// module reader chooses the back-end of the card the module is loaded for:
// the software mixer for the Sound Blaster (mixer.cpp) or the GF1's voices
// for the UltraSound (gus_player.cpp). Each does what its card does; the
// engine never asks which one it drives.
#pragma once

#include <cstdint>

struct ChannelState;

struct Voices {
  // The module is loaded and playback reset: ready the back-end for the
  // first row.
  void (*prepare)();
  // An entry for pattern channel `channel` begins.
  void (*begin_entry)(uint8_t channel);
  // The entry's note and instrument bytes: set the sample, restart it, or key
  // it off. Returns whether the voice's volume is to be updated at the end of
  // the entry.
  bool (*note)(ChannelState& channel, uint8_t note, uint8_t instrument);
  // The entry's end, when its note, volume or command changed the volume.
  void (*update)(const ChannelState& channel);
  // A new period or octave: the step or the frequency.
  void (*pitch)(ChannelState& channel);
  // A tick's volume slide has changed the channel's volume.
  void (*volume)(const ChannelState& channel);
  // O: the sample plays on from `offset` × 256.
  void (*offset)(ChannelState& channel, uint8_t offset);
  // The tick of an SCx note cut: the channel falls silent.
  void (*key_off)(ChannelState& channel);
  // A and T have set Speed or Tempo.
  void (*speed)(uint8_t speed);
  void (*tempo)(uint8_t tempo);
  // SEx: the row lasts `rows` (0..15) times its ticks.
  void (*pattern_delay)(uint8_t rows);
};

// The back-ends.
extern const Voices MixerVoices;
extern const Voices UltraSoundVoices;

// The back-end of the loaded module, chosen by the module reader.
extern const Voices* MusicVoices;
