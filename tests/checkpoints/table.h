// The checkpoint table: plain text, one record per line, kept in
// tests/checkpoints/checkpoints.txt and written by tests/checkpoints/update.
//
//   # a comment; blank lines are allowed
//   frame PATH RETRACE DIGEST WHICH SCENE PHASE   a screen (WHICH: first, middle or last)
//   sound PATH FIRST FRAMES DIGEST SECTION        a section's sound track (in track frames)
//   event PATH JSON                               a line of the timeline, in order
//
// Fields are separated by one space; the phase, last, may hold spaces ("-"
// before a scene's first phase); a digest is 16 lower-case hex digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/checkpoints/show_run.h"

namespace checkpoints {

struct FrameCheckpoint {
  std::string path, scene, phase, which;
  uint64_t retrace = 0;
  uint64_t digest = 0;
  bool operator==(const FrameCheckpoint&) const = default;
};

struct SoundCheckpoint {
  std::string path, section;
  int64_t first = 0, frames = 0;
  uint64_t digest = 0;
  bool operator==(const SoundCheckpoint&) const = default;
};

struct EventCheckpoint {
  std::string path, line;
  bool operator==(const EventCheckpoint&) const = default;
};

struct Table {
  std::vector<FrameCheckpoint> frames;
  std::vector<SoundCheckpoint> sounds;
  std::vector<EventCheckpoint> events;

  // The records of one path, in order.
  Table Of(const std::string& path) const;
  // Adds `other`'s records after this table's.
  void Append(const Table& other);
};

// A table that cannot be read: the message names the line.
struct TableError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a table; throws TableError for the first malformed line, naming
// `source` and the line number.
Table ParseTable(const std::string& text, const std::string& source);
Table ReadTable(const std::filesystem::path& file);
std::string FormatTable(const Table& table);

// The retraces worth a checkpoint in a run's timeline: the setup's text
// screen and each scene's first and last screens and the middle of each of
// its phases (or of the scene, when it has none). Digests are left 0.
std::vector<FrameCheckpoint> ChooseCheckpoints(const std::string& path, const ShowRun& run);

// Everything a run of `path` gives at the checkpoints of `frames`.
Table TableOf(const std::string& path, const ShowRun& run, const std::vector<FrameCheckpoint>& frames);

// What differs between the table's records of a path and a run's, one
// message each, naming the path, the scene, the phase and the retrace. Each
// screen that differs is written as a PNG into `screen_dir`.
std::vector<std::string> Compare(const Table& expected, const Table& actual, const ShowRun& run,
                                 const std::filesystem::path& screen_dir);

}  // namespace checkpoints
