#include "host/window_events.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

using Clock = std::chrono::steady_clock;

// SDL is let read its events at least this often even when none has come:
// it keeps the screen saver off and ends display mode changes from there.
constexpr Clock::duration kPumpEvery = std::chrono::milliseconds(500);

// Whole milliseconds up to `until`, rounded up: a wait that ends a fraction
// of a millisecond late changes nothing, a second wake-up for that fraction
// would cost more.
int MillisecondsTo(Clock::time_point until) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count());
}

}  // namespace

WindowEvents::WindowEvents(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) display_ = info.info.x11.display;
}

bool WindowEvents::Next(SDL_Event& event, Wall until) {
  if (!display_) return NextFromSdl(event, until);
  bool pumped = false;
  bool looked = false;  // at the connection, even when `until` has passed
  for (;;) {
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      flush_due_ = true;  // what is done about it may ask something of the server
      return true;
    }
    const Wall now = Clock::now();
    // Xlib may hold events read along with a reply to some other call.
    if (!pumped && (now >= next_pump_ || XEventsQueued(display_, QueuedAlready) > 0)) {
      SDL_PumpEvents();
      pumped = true;
      flush_due_ = true;
      next_pump_ = now + kPumpEvery;
      continue;
    }
    if (looked && now >= until) return false;
    // What SDL was asked to do goes to the server before the wait, as in
    // SDL's own wait (Xlib reads the connection at every flush, so only then).
    if (flush_due_) XFlush(display_);
    flush_due_ = false;
    pollfd ready{ConnectionNumber(display_), POLLIN, 0};
    const int got = poll(&ready, 1, std::max(0, MillisecondsTo(until)));
    looked = true;
    // Something came, or a signal did (which SDL may turn into an event).
    if (got > 0 || (got < 0 && errno == EINTR)) {
      pumped = false;
      next_pump_ = now;
    }
  }
}

bool WindowEvents::NextFromSdl(SDL_Event& event, Wall until) {
  for (;;) {
    const int left = MillisecondsTo(until);
    if (SDL_WaitEventTimeout(&event, left > 0 ? left : 0)) return true;
    if (left <= 0 || Clock::now() >= until) return false;
  }
}
