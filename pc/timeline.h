// The timeline log: one JSON object per line, stamped with machine time, for
// measuring the show (scene starts, phases, music positions, waits, frames).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/scheduler.h"

namespace pc {

class Timeline {
 public:
  Timeline() = default;
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Starts writing to `path` (truncated). Returns false with errno set when
  // the file cannot be created. Without a file every record is dropped.
  bool Open(const std::string& path);
  bool IsOpen() const;
  // Flushes and closes the file (also done on destruction).
  void Close();

  // Writes {"t":<seconds>,<fields>} where `fields` is the rest of the
  // object, already JSON (for example "\"ev\":\"scene\",\"name\":\"intro\"").
  // Seconds are printed with 6 decimals from integer nanoseconds.
  void Record(Nanos time, std::string_view fields);

  // Someone who wants to know when each scene or section starts (the
  // recording's chapters, the progress bar, a start at a scene).
  using SceneWatcher = std::function<void(Nanos time, std::string_view name)>;
  void WatchScenes(SceneWatcher watcher);

  // Writes {"t":…,"ev":"scene","name":…} and tells the watchers, whether or
  // not a file is open.
  void RecordScene(Nanos time, std::string_view name);

  // JSON string escaping for values placed in `fields`.
  static std::string Quote(std::string_view text);

 private:
  std::FILE* file_ = nullptr;
  std::vector<SceneWatcher> scene_watchers_;
};

}  // namespace pc
