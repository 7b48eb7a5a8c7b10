// The checkpoint table: plain text, one record per line, kept in
// tests/checkpoints/checkpoints.txt and written by tests/checkpoints/update.
//
//   # a comment; blank lines are allowed
//   frame PATH RETRACE DIGEST WHICH SCENE PHASE   a screen (WHICH: first, middle or last)
//   span PATH FIRST LAST DIGEST SCENE PHASE       every screen of retraces FIRST to LAST
//   sound PATH FIRST FRAMES DIGEST SECTION        a section's sound track (in track frames)
//   event PATH JSON                               a line of the timeline, in order
//
// Fields are separated by one space; the phase, last, may hold spaces ("-"
// before a scene's first phase); a digest is 16 lower-case hex digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The screens of at most a second of one phase, digested together, so that
// a change of any screen of the show is seen.
struct SpanCheckpoint {
  std::string path, scene, phase;
  uint64_t first = 0, last = 0;  // retraces
  uint64_t digest = 0;
  bool operator==(const SpanCheckpoint&) const = default;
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
  std::vector<SpanCheckpoint> spans;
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

// The checkpoints of a run of `path`, with the run's digests: the screens of
// the setup's text screen, of each scene's first and last retraces and of the
// middle of each of its phases; spans of at most 70 retraces that cover every
// retrace, none across a phase change; the sound of every section; the
// timeline.
Table TableOf(const std::string& path, const ShowRun& run);

// The digest of the run's screens of retraces first to last; nothing when
// the run did not reach them all.
std::optional<uint64_t> SpanDigest(const ShowRun& run, uint64_t first, uint64_t last);

// What differs between the table's records of one path and a run of it, one
// message each, naming the path, the scene, the phase and the retrace. Each
// checkpoint screen that differs is written as a PNG into `screen_dir`;
// `spans` gets the spans that differ.
std::vector<std::string> Compare(const Table& expected, const ShowRun& run, const std::filesystem::path& screen_dir,
                                 std::vector<SpanCheckpoint>& spans);

}  // namespace checkpoints
