// The timeline log: one JSON object per line, stamped with machine time, for
// measuring the show (scene starts, phases, music positions, waits, frames).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/output_file.h"
#include "pc/scheduler.h"

namespace pc {

class Timeline {
 public:
  Timeline() = default;
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Starts writing to `path` as an OutputFile: it takes the name when
  // closed. Throws std::runtime_error naming it when it cannot be written.
  // Without a file every record is dropped.
  void Open(const std::filesystem::path& path);
  bool IsOpen() const;
  // Completes the file under its name; throws std::runtime_error naming it
  // when that fails. Destruction does the same, quietly.
  void Close();

  // Writes {"t":<seconds>,<fields>} where `fields` is the rest of the
  // object, already JSON (for example "\"ev\":\"scene\",\"name\":\"intro\"").
  // Seconds are printed with 6 decimals from integer nanoseconds. Each line
  // goes to the file at once, so a killed run keeps every record it made.
  // Throws std::runtime_error naming the file when the write fails; the file
  // is then given up and the records after that are dropped.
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
  std::unique_ptr<OutputFile> file_;
  std::vector<SceneWatcher> scene_watchers_;
};

}  // namespace pc
