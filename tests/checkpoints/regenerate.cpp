// Writes the checkpoint table anew (tests/checkpoints/update runs it):
//
//   checkpoints-regenerate run PATH DATA_FILE WORK_DIR PART_FILE
//     runs the show on one sound path and writes its records to PART_FILE;
//   checkpoints-regenerate merge TABLE PART_FILE...
//     puts the parts together as TABLE and prints what changed against the
//     TABLE that was there.
//
// Each path runs in a process of its own, as each test does.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/checkpoints/show_run.h"
#include "tests/checkpoints/table.h"

namespace {

using namespace checkpoints;

// An unknown path name or a failed run prints its reason and returns 1 before the part file is
// opened, so a part that was already there stays as it was.
int RunPath(const std::string& name, const std::filesystem::path& data_file, const std::filesystem::path& work,
            const std::filesystem::path& part) {
  const SoundPath* path = FindSoundPath(name);
  if (path == nullptr) {
    std::cerr << "checkpoints: no sound path " << name << "\n";
    return 1;
  }
  // The empty set asks for no screen copies: the table is made from the digests, which the run
  // keeps for each scan-out anyway.
  const ShowRun run = RunShow(*path, data_file, work, {});
  if (!run.error.empty()) {
    std::cerr << "checkpoints: " << name << ": " << run.error << "\n";
    return 1;
  }
  // Binary mode keeps the line ends as plain newlines, since ParseTable refuses a carriage return.
  // The unnamed stream closes the file at the end of the statement.
  std::ofstream(part, std::ios::binary) << FormatTable(TableOf(name, run));
  return 0;
}

// Leaves the retrace out so that the messages can print it apart; the lookups add it to the key. A
// frame that moves from retrace 500 to 501 is therefore reported twice, as new and as gone.
std::string FrameKey(const FrameCheckpoint& f) { return f.path + " " + f.scene + " " + f.phase + " (" + f.which + ")"; }

// Prints each path, scene and retrace whose record changed.
void PrintChanges(const Table& old_table, const Table& new_table) {
  int changes = 0;
  std::map<std::string, FrameCheckpoint> old_frames;
  for (const FrameCheckpoint& f : old_table.frames) old_frames.emplace(FrameKey(f) + " " + std::to_string(f.retrace), f);
  std::set<std::string> seen;
  for (const FrameCheckpoint& f : new_table.frames) {
    const std::string key = FrameKey(f) + " " + std::to_string(f.retrace);
    seen.insert(key);
    const auto old = old_frames.find(key);
    if (old == old_frames.end()) {
      std::cout << "new checkpoint:   " << FrameKey(f) << ", retrace " << f.retrace << "\n";
      ++changes;
    } else if (old->second.digest != f.digest) {
      std::cout << "screen changed:   " << FrameKey(f) << ", retrace " << f.retrace << "\n";
      ++changes;
    }
  }
  for (const auto& [key, f] : old_frames)
    if (!seen.contains(key)) {
      std::cout << "checkpoint gone:  " << FrameKey(f) << ", retrace " << f.retrace << "\n";
      ++changes;
    }
  // The digest is part of the key, so a span with a new digest and one with new bounds look alike
  // here: neither is in the set.
  std::set<std::string> old_spans;
  for (const SpanCheckpoint& s : old_table.spans)
    old_spans.insert(s.path + " " + std::to_string(s.first) + " " + std::to_string(s.last) + " " +
                     std::to_string(s.digest));
  for (const SpanCheckpoint& s : new_table.spans)
    if (!old_spans.contains(s.path + " " + std::to_string(s.first) + " " + std::to_string(s.last) + " " +
                            std::to_string(s.digest))) {
      std::cout << "screens changed:  " << s.path << " " << s.scene << " " << s.phase << ", retraces " << s.first
                << " to " << s.last << "\n";
      ++changes;
    }
  std::map<std::string, SoundCheckpoint> old_sounds;
  for (const SoundCheckpoint& s : old_table.sounds) old_sounds.emplace(s.path + " " + s.section, s);
  for (const SoundCheckpoint& s : new_table.sounds) {
    const auto old = old_sounds.find(s.path + " " + s.section);
    if (old == old_sounds.end() || !(old->second == s)) {
      std::cout << "sound changed:    " << s.path << " " << s.section << " (track frames " << s.first << " + "
                << s.frames << ")\n";
      ++changes;
    }
  }
  // Lines are compared by their position within a path. With A B C before and A X B C now,
  // positions 2 to 4 differ, so one inserted line reports 3 of 4.
  std::map<std::string, std::vector<std::string>> old_events, new_events;
  for (const EventCheckpoint& e : old_table.events) old_events[e.path].push_back(e.line);
  for (const EventCheckpoint& e : new_table.events) new_events[e.path].push_back(e.line);
  for (const auto& [path, lines] : new_events) {
    // A path the old table lacks gets an empty list here, so each of its lines counts as
    // different.
    const std::vector<std::string>& before = old_events[path];
    size_t differ = 0;
    for (size_t i = 0; i < std::max(lines.size(), before.size()); ++i)
      if (i >= lines.size() || i >= before.size() || lines[i] != before[i]) ++differ;
    if (differ == 0) continue;
    std::cout << "timeline changed: " << path << ", " << differ << " of " << lines.size() << " lines\n";
    ++changes;
  }
  std::cout << (changes == 0 ? "nothing changed\n" : std::to_string(changes) + " changes\n");
}

// The old table is read whole before anything is written, because the comparison runs after its
// file has been replaced. If it cannot be parsed, old_table stays empty and the merge goes on.
int Merge(const std::filesystem::path& table_file, const std::vector<std::filesystem::path>& parts) {
  Table old_table;
  if (std::filesystem::exists(table_file)) {
    try {
      old_table = ReadTable(table_file);
    } catch (const TableError& error) {
      std::cerr << "checkpoints: the old table is not read (" << error.what() << "); everything counts as new\n";
    }
  }
  Table new_table;
  // An unreadable part throws from here to main, before the table file is touched. The records
  // follow the order of the parts on the command line.
  for (const std::filesystem::path& part : parts) new_table.Append(ReadTable(part));
  // The new text goes to a file beside the table, so the rename stays within one directory and the
  // old table is in place until the new one is written.
  const std::filesystem::path temporary = table_file.string() + ".new";
  {
    // The enclosing block ends the stream's life, so the file is closed before it is renamed.
    std::ofstream out(temporary, std::ios::binary);
    out << FormatTable(new_table);
    if (!out.flush()) {
      std::cerr << "checkpoints: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::filesystem::rename(temporary, table_file);
  PrintChanges(old_table, new_table);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 5 && args[0] == "run") return RunPath(args[1], args[2], args[3], args[4]);
    if (args.size() >= 3 && args[0] == "merge")
      return Merge(args[1], std::vector<std::filesystem::path>(args.begin() + 2, args.end()));
  } catch (const std::exception& error) {
    std::cerr << "checkpoints: " << error.what() << "\n";
    return 1;
  }
  std::cerr << "usage: checkpoints-regenerate run PATH DATA_FILE WORK_DIR PART_FILE\n"
               "       checkpoints-regenerate merge TABLE PART_FILE...\n";
  return 2;
}
