/*
 * Formats timed records as lines of JSON and writes each to an optional output file, while scene
 * starts also go to registered watchers in the order they were added.
 */
#include "pc/timeline.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace pc {

Timeline::~Timeline() {
  // An exception leaving a destructor would end the program.
  try {
    Close();
  } catch (const std::exception&) {
    // The run has already ended another way; what it wrote is kept.
  }
}

void Timeline::Open(const std::filesystem::path& path) {
  // An earlier log is completed first; if that throws, the new one is not opened.
  Close();
  file_ = std::make_unique<OutputFile>(path);
}

bool Timeline::IsOpen() const { return file_ != nullptr; }

void Timeline::Close() {
  if (file_ == nullptr) return;
  // Moved out before the commit, so the timeline is closed even if Commit throws.
  const std::unique_ptr<OutputFile> file = std::move(file_);
  file->Commit();
}

void Timeline::Record(Nanos time, std::string_view fields) {
  if (file_ == nullptr) return;
  // Seconds with six decimals: whole microseconds, truncated.
  int64_t micros = time / kNanosPerMicrosecond;
  char stamp[48];
  // The padding keeps leading zeros: 2,000,005,999 ns prints as 2.000005.
  std::snprintf(stamp, sizeof stamp, "{\"t\":%" PRId64 ".%06" PRId64 ",", micros / 1'000'000, micros % 1'000'000);
  std::string line = stamp;
  line.append(fields);
  line += "}\n";
  try {
    file_->Write(line);
  } catch (...) {
    // An incomplete log does not take the user's name; nothing more is tried.
    file_.reset();
    throw;
  }
}

void Timeline::WatchScenes(SceneWatcher watcher) { scene_watchers_.push_back(std::move(watcher)); }

void Timeline::RecordScene(Nanos time, std::string_view name) {
  // If this write throws, the watchers are not told of this scene.
  Record(time, "\"ev\":\"scene\",\"name\":" + Quote(name));
  for (const SceneWatcher& watcher : scene_watchers_) watcher(time, name);
}

std::string Timeline::Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // The cast keeps bytes from 0x80 up, such as UTF-8 text, out of this branch where char is
        // signed.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

}  // namespace pc
