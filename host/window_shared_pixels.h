// The window's pixels in memory shared with the X server (MIT-SHM), for the
// case where the CPU draws. SDL's own window surface puts its pixels up the
// same way but then waits for the server to finish every time; here a put
// returns at once, and only the next drawing into the pixels waits, for the
// server's word that it has read them (by then long since sent). The puts go
// through a connection of their own, so that SDL's event loop, on its
// connection, never takes the server's replies away.
#pragma once

#include <SDL.h>

#include <memory>

class SharedPixels {
 public:
  // The shared pixels of `window`, sized to it; nothing when the window is
  // not on an X server that can share memory with this process (a remote
  // display, Wayland, no X11, no MIT-SHM, a visual that is not 32 bits a
  // pixel).
  static std::unique_ptr<SharedPixels> Open(SDL_Window* window);
  ~SharedPixels();
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;

  // The SDL pixel format of the pixels.
  uint32_t format() const { return format_; }

  // The pixels to draw into, `w` × `h`, once the server has read what was
  // put up from them before. `fresh` tells whether they were made anew (for
  // a new size), so that they hold nothing that is on the screen. Nothing
  // when no shared memory of that size can be had.
  SDL_Surface* Pixels(int w, int h, bool& fresh);

  // Puts `rects` of the pixels up in the window, without waiting.
  void Put(const SDL_Rect* rects, int count);

 private:
  struct Connection;
  struct Segment;
  SharedPixels(std::unique_ptr<Connection> connection, uint32_t format);
  void AwaitServer();

  std::unique_ptr<Connection> connection_;
  uint32_t format_;
  std::unique_ptr<Segment> segment_;
  bool put_pending_ = false;  // a put whose completion the server has not told yet
};
