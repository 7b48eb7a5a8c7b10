// The window host: the stand-in PC's monitor, speakers and keyboard as an
// SDL2 window with audio, running in real time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pc/host.h"

struct WindowOptions {
  int scale = 0; /*0 = fit*/
  bool fullscreen = false;
  // Where F12 saves the show's picture; when it cannot be written there, the
  // current directory.
  std::string screenshot_dir;
  int volume_percent = 100;  // the sound's loudness at the start, 0 to 100
  bool notes = true;         // a note over the picture for a second after each window key
  // Asked at every display refresh while the show is paused: once it says
  // the run is to end (a signal came), the pause ends so that the show can.
  std::function<bool()> ending;
};

// The window as the run sees it: the machine's host, and the calls the run
// makes between one machine and the next.
class ShowWindow : public pc::Host {
 public:
  enum class Jump { kNextScene, kThisScene };
  // Thrown by Pace when a jump key was pressed in the show (never at the
  // text screen): the run ends this machine and starts another that runs
  // unseen to the scene.
  struct JumpAsked {
    Jump jump;
  };

  // The next machine starts from power-on: the clock, the picture, the sound
  // and the keys start again with its first paced moment.
  virtual void NewMachine() = 0;
  // A note over the picture: for a second, or until the next note when
  // `held`.
  virtual void Note(const std::string& text, bool held) = 0;
  // Whether ESC has gone to the machine: the ESC key, q, or the window closed.
  virtual bool EndAsked() const = 0;
};

// Opens the window and the audio device. Throws std::runtime_error when no
// display can be opened (the message suggests --headless). When the
// environment variable FLUXOR_WINDOW_STATS names a file, what the run
// measured (how evenly frames were shown, how far sound and picture were
// apart, underruns, pauses) is written there as one line of JSON at its end.
std::unique_ptr<ShowWindow> MakeWindowHost(const WindowOptions&);
