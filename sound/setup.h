// The sound setup screen: the text-mode questions that choose the sound
// output, and the dispatch through which the rest of the program starts and
// stops the music without knowing the device.
#pragma once

#include <cstdint>

// SoundDevice values.
inline constexpr uint8_t kSoundBlaster = 0;
inline constexpr uint8_t kUltraSound = 1;
inline constexpr uint8_t kNoSound = 2;

// The chosen output: kSoundBlaster, kUltraSound or kNoSound.
extern uint8_t SoundDevice;

// The Sound Blaster's output rate in Hz (8000, 10000, 16129 or 20000); on the
// UltraSound path the module reader stores the card's output rate here.
extern uint32_t MixRate;

// A stored text: "$" moves to the start of the next row and the byte 9Ch ends
// the text.
inline constexpr uint8_t kTextEnd = 0x9C;

// Writes `text` to the colour text screen with attribute 07h from the cell at
// byte offset `position` of segment B800h; returns the offset of the cell
// after the last character written. The first character, and the character
// after each "$", is written whatever it is (so "$$" prints a "$" at the start
// of the next row).
uint16_t PrintText(const uint8_t* text, uint16_t position);

// Waits for a key whose character is a digit from 0 to `highest` and returns
// its value; every other key is ignored without echo.
uint8_t ReadDigit(uint8_t highest);

// Asks for the device (and for the Sound Blaster the mixing rate) and
// prepares it. Returns false after a failure, with its message on the screen
// and SetupFailed set.
bool SoundSetup();

// Start and stop the music on the chosen device; nothing without sound.
void StartMusic();
void StopMusic();
