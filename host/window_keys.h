// The window's keys as the keyboard of the stand-in PC sends them: set-1
// scan codes, a make code when a key goes down and make | 80h when it comes
// up, keys of the extended block preceded by E0h.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <vector>

struct SetOneKey {
  uint8_t make_code;
  bool extended;  // sent with the E0h prefix
};

// The PC key at the place of an SDL key; nothing for keys a PC keyboard of
// the time does not have.
std::optional<SetOneKey> SetOneKeyOf(SDL_Scancode scancode);

// The bytes the keyboard sends for the key going down or coming up.
std::vector<uint8_t> ScanBytes(SetOneKey key, bool released);

// What a key does in the window itself, as media players and emulators have
// it; such keys never reach the machine.
enum class WindowKey { kPause, kFullScreen, kEnd, kMute, kQuieter, kLouder, kScreenshot, kNextScene, kThisScene };

// The window's use of a key going down with modifiers `mod`; nothing for a
// key that is the machine's. While the setup screen shows (`setup_screen`),
// the digits are all the machine's: they answer its questions.
std::optional<WindowKey> WindowKeyOf(SDL_Scancode scancode, uint16_t mod, bool setup_screen);
