// The window's events, waited for without asking SDL to read its connection
// to the display when nothing has come. On an X server the wait is a poll of
// that connection itself, and SDL reads it only once something is there (or
// now and then, for its own timed chores); SDL's own wait and poll read the
// connection a dozen times and more each time, whether anything came or not.
// Elsewhere (Wayland, another video driver) SDL's own wait is used.
#pragma once

#include <SDL.h>

#include <chrono>

class WindowEvents {
 public:
  using Wall = std::chrono::steady_clock::time_point;

  // The events of the video subsystem that `window` belongs to; called on
  // the thread that created it, as every other call is.
  explicit WindowEvents(SDL_Window* window);

  // The next event into `event`, waiting until `until` at most (not at all
  // when it has passed); false when none came by then.
  bool Next(SDL_Event& event, Wall until);

 private:
  bool NextFromSdl(SDL_Event& event, Wall until);

  struct _XDisplay* display_ = nullptr;  // SDL's own connection to the X server, if any
  Wall next_pump_{};                     // SDL gets its turn by then, events or not
  bool flush_due_ = true;                // SDL may have asked something of the server since the last wait
};
