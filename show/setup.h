// The sound setup screen: the text-mode questions that choose the sound
// output (SoundDevice and MixRate, sound/device.h) and prepare it.
#pragma once

#include <cstdint>

#include "sound/device.h"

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

