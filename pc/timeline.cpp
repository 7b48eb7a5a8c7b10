#include "pc/timeline.h"

#include <cinttypes>
#include <utility>

namespace pc {

Timeline::~Timeline() { Close(); }

bool Timeline::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

bool Timeline::IsOpen() const { return file_ != nullptr; }

void Timeline::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Timeline::Record(Nanos time, std::string_view fields) {
  if (file_ == nullptr) return;
  // Seconds with six decimals: whole microseconds, truncated.
  int64_t micros = time / kNanosPerMicrosecond;
  std::fprintf(file_, "{\"t\":%" PRId64 ".%06" PRId64 ",%.*s}\n", micros / 1'000'000, micros % 1'000'000,
               static_cast<int>(fields.size()), fields.data());
}

void Timeline::WatchScenes(SceneWatcher watcher) { scene_watchers_.push_back(std::move(watcher)); }

void Timeline::RecordScene(Nanos time, std::string_view name) {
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
