#include "show/setup.h"

#include "music/loader.h"
#include "runtime/datafile.h"
#include "runtime/platform.h"
#include "show/startup.h"
#include "sound/sound_blaster.h"
#include "sound/ultrasound.h"

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr uint8_t kLightGreyOnBlack = 0x07;
constexpr uint16_t kRowBytes = 160;
constexpr uint8_t kRowBreak = '$';

// The first question, from the top-left cell; the answer goes in the cell
// after the last line's ": ".
constexpr char kSoundBoardMenu[] =
    "Select Sound Board : 0 - Sound Blaster$"
    "                     1 - Gravis UltraSound$"
    "                     2 - No Sound$"
    " $"
    "Selection          : \x9C";

// The Sound Blaster's second question, from the start of row 6.
constexpr char kMixingRateMenu[] =
    "Select Mixing Rate : 0 -  8000 Hz$"
    "                     1 - 10000 Hz$"
    "                     2 - 16000 Hz$"
    "                     3 - 20000 Hz$"
    " $"
    "Selection          : \x9C";
constexpr uint16_t kMixingRateMenuRow = 6;

// MixRate by answer; the screen says 16000 for the rate 16129.
constexpr uint32_t kMixRates[4] = {8000, 10000, 16129, 20000};

constexpr char kNoSoundBlaster[] = "Sound Blaster not detected.\x9C";
constexpr char kNoUltrasndVariable[] = "ULTRASND environment variable not found.\x9C";
constexpr char kNoUltraSound[] = "UltraSound not detected.\x9C";

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Writes one character with the setup's attribute and returns the next cell.
uint16_t PutCharacter(uint8_t character, uint16_t position) {
  uint8_t* cell = Pc().At(kTextSegment, position);
  cell[0] = character;
  cell[1] = kLightGreyOnBlack;
  return static_cast<uint16_t>(position + 2);
}

// A device that could not be set up: no sound, and its message alone on a
// cleared text screen.
bool Fail(const char* message) {
  SoundDevice = kNoSound;
  Pc().SetVideoMode(0x03);
  PrintText(Bytes(message), 0);
  SetupFailed = true;
  return false;
}

// Opens the data file for the module reader, which closes it.
uint16_t OpenModuleFile() {
  ModuleOffset = kModuleOffset;
  return Pc().OpenFile(DataFileName).value_or(0xFFFF);
}

}  // namespace

uint16_t PrintText(const uint8_t* text, uint16_t position) {
  position = PutCharacter(*text++, position);
  for (;;) {
    const uint8_t character = *text++;
    if (character == kTextEnd) return position;
    if (character == kRowBreak) {
      while (position % kRowBytes != 0) position = static_cast<uint16_t>(position + 2);
      position = PutCharacter(*text++, position);
    } else {
      position = PutCharacter(character, position);
    }
  }
}

uint8_t ReadDigit(uint8_t highest) {
  for (;;) {
    const uint8_t character = Pc().ReadCharNoEcho();
    if (character >= '0' && character <= '0' + highest) return static_cast<uint8_t>(character - '0');
  }
}

bool SoundSetup() {
  Pc().SetVideoMode(0x03);
  const uint16_t answer_cell = PrintText(Bytes(kSoundBoardMenu), 0);
  SoundDevice = ReadDigit(2);
  if (SoundDevice == kNoSound) return true;
  PutCharacter(static_cast<uint8_t>('0' + SoundDevice), answer_cell);
  if (SoundDevice == kSoundBlaster) {
    const uint16_t rate_cell = PrintText(Bytes(kMixingRateMenu), kMixingRateMenuRow * kRowBytes);
    const uint8_t rate = ReadDigit(3);
    PutCharacter(static_cast<uint8_t>('0' + rate), rate_cell);
    MixRate = kMixRates[rate];
  }
  const uint16_t file = OpenModuleFile();
  if (SoundDevice == kSoundBlaster) {
    if (!DetectSoundBlaster()) return Fail(kNoSoundBlaster);
  } else {
    if (!ReadUltrasndVariable()) return Fail(kNoUltrasndVariable);
    if (!InitUltraSound()) return Fail(kNoUltraSound);
  }
  LoadModule(file);
  return true;
}
