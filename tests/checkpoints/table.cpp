/*
 * Turns a run of the show into checkpoint records, writes and reads them as text, and compares a
 * later run with them. TableOf uses the timeline to divide the scan-outs into stretches of one
 * scene and phase, then picks single frames and digests spans of up to a second from each; sounds
 * and events are copied over. FormatTable and ParseTable must agree on the order of fields.
 * Compare finds screens again by retrace number with a binary search, so the run's retrace times
 * have to be in ascending order.
 */
#include "tests/checkpoints/table.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "tests/support/timeline_log.h"

namespace checkpoints {
namespace {

// Splits off the first `count` space-separated fields; the rest of the line
// is the last field. Nothing when a field is empty or missing.
std::optional<std::vector<std::string>> Fields(const std::string& line, size_t count) {
  // The result has count + 1 strings. With a count of 2, "event gus {a b}" gives "event", "gus"
  // and "{a b}", the last with its space kept.
  std::vector<std::string> fields;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t space = line.find(' ', at);
    // A space right at the start of a field means the field is empty, so doubled spaces are
    // refused.
    if (space == std::string::npos || space == at) return std::nullopt;
    fields.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  // A line that stops right after its last separator has no last field.
  if (at >= line.size()) return std::nullopt;
  fields.push_back(line.substr(at));
  return fields;
}

template <typename T>
std::optional<T> Number(const std::string& text, int base = 10) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // The whole text has to be used up, so "12x" is no number, and a value too large for T is
  // reported through ec. from_chars takes a minus sign for signed types, hence the check of the
  // first character, which comes after the check for empty text.
  if (ec != std::errc() || ptr != end || text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  return value;
}

// Accepts exactly the form that Hex writes, so a digest has one spelling. Sixteen hex digits
// always fit into 64 bits.
std::optional<uint64_t> DigestField(const std::string& text) {
  if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return Number<uint64_t>(text, 16);
}

std::string Hex(uint64_t digest) {
  // Sixteen digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, digest);
  return text;
}

bool IsName(const std::string& text) {
  return !text.empty() && text.find_first_of(" \t") == std::string::npos;
}

// A scene or phase starting at a whole microsecond of the timeline.
struct Mark {
  // A phase's mark holds the scene it belongs to and its own name; a scene's mark leaves `name`
  // empty.
  int64_t micros;
  std::string scene, name;
};

// The first scan-out after machine time `micros` (whole microseconds, as the
// timeline writes them), as an index into the run's scan-outs.
size_t FirstScanOutAfter(const ShowRun& run, int64_t micros) {
  // Scan-out times are cut to microseconds before the comparison, and one within the same
  // microsecond counts as before the mark. For 1000, a scan-out at 1,000,400 ns is passed over and
  // the next one is taken. With none left, the result is the number of scan-outs.
  const auto at = std::upper_bound(run.retrace_times.begin(), run.retrace_times.end(), micros,
                                   [](int64_t m, pc::Nanos time) { return m < time / 1000; });
  return static_cast<size_t>(at - run.retrace_times.begin());
}

// A stretch of scan-outs (indices first to end - 1) of one scene and phase.
struct Stretch {
  std::string scene, phase;
  size_t first, end;
};

// Spans of one second.
constexpr size_t kSpanRetraces = 70;

// The scan-out of `retrace`; nothing when the run has none.
std::optional<size_t> ScanOutOf(const ShowRun& run, uint64_t retrace) {
  // Later times never give smaller retrace numbers, which is what the binary search needs. It
  // lands on the first scan-out at or past the retrace, so a gap in the numbers has to be told
  // apart from a match below.
  const auto at = std::lower_bound(run.retrace_times.begin(), run.retrace_times.end(), retrace,
                                   [](pc::Nanos time, uint64_t r) { return RetraceOf(time) < r; });
  if (at == run.retrace_times.end() || RetraceOf(*at) != retrace) return std::nullopt;
  return static_cast<size_t>(at - run.retrace_times.begin());
}

std::string Where(const FrameCheckpoint& frame) {
  return frame.path + ", scene " + frame.scene + ", phase " + frame.phase + " (" + frame.which + "), retrace " +
         std::to_string(frame.retrace);
}

// The scene and phase running at timeline line `index`.
std::string WhereInTimeline(const std::vector<std::string>& lines, size_t index) {
  // Line `index` itself is read too, so a differing scene line is placed in the scene it starts.
  // The index may lie past the end when the run's timeline is the shorter one; then the last scene
  // and phase are given.
  std::string scene = "setup", phase = "-";
  for (size_t i = 0; i < std::min(index + 1, lines.size()); ++i) {
    const std::string ev = timeline_log::Field(lines[i], "ev");
    if (ev == "scene") {
      scene = timeline_log::Field(lines[i], "name");
      // A phase does not outlive its scene.
      phase = "-";
    } else if (ev == "phase") {
      phase = timeline_log::Field(lines[i], "name");
    }
  }
  return "scene " + scene + ", phase " + phase;
}

}  // namespace

Table Table::Of(const std::string& path) const {
  Table part;
  for (const FrameCheckpoint& f : frames)
    if (f.path == path) part.frames.push_back(f);
  for (const SpanCheckpoint& s : spans)
    if (s.path == path) part.spans.push_back(s);
  for (const SoundCheckpoint& s : sounds)
    if (s.path == path) part.sounds.push_back(s);
  for (const EventCheckpoint& e : events)
    if (e.path == path) part.events.push_back(e);
  return part;
}

// Records are added as they are, without a search for duplicates or a new sort.
void Table::Append(const Table& other) {
  frames.insert(frames.end(), other.frames.begin(), other.frames.end());
  spans.insert(spans.end(), other.spans.begin(), other.spans.end());
  sounds.insert(sounds.end(), other.sounds.begin(), other.sounds.end());
  events.insert(events.end(), other.events.begin(), other.events.end());
}

// Stops at the first bad line by throwing a TableError that names the source, the line number and
// the text. Empty lines and those starting with # are skipped before any check, so the heading
// FormatTable writes does no harm.
Table ParseTable(const std::string& text, const std::string& source) {
  Table table;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Captures by reference, so it reports the line and number being read at the moment. It
    // returns the error, and the caller throws it.
    const auto bad = [&](const std::string& what) {
      return TableError(source + ":" + std::to_string(number) + ": " + what + ": \"" + line + "\"");
    };
    if (line.empty() || line[0] == '#') continue;
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == "frame") {
      // Six fields are split off and the phase is what remains, so a phase may hold spaces while a
      // scene may not.
      const auto f = Fields(line, 6);
      if (!f) throw bad("a frame record has 7 fields: frame PATH RETRACE DIGEST WHICH SCENE PHASE");
      FrameCheckpoint frame;
      frame.path = (*f)[1];
      const auto retrace = Number<uint64_t>((*f)[2]);
      const auto digest = DigestField((*f)[3]);
      if (!retrace) throw bad("the retrace is not a number");
      if (!digest) throw bad("the digest is not 16 hex digits");
      frame.retrace = *retrace;
      frame.digest = *digest;
      frame.which = (*f)[4];
      if (frame.which != "first" && frame.which != "middle" && frame.which != "last")
        throw bad("a frame is the first, middle or last of its stretch");
      frame.scene = (*f)[5];
      frame.phase = (*f)[6];
      table.frames.push_back(frame);
    } else if (kind == "span") {
      const auto f = Fields(line, 5);
      // Scene and phase are still joined in the last field and are parted at its first space. npos
      // stands for both a failed split and a missing phase, so one test covers them; position 0
      // would mean an empty scene, and a space at the very end an empty phase.
      const size_t scene_end = f ? (*f)[5].find(' ') : std::string::npos;
      if (scene_end == std::string::npos || scene_end == 0 || scene_end + 1 == (*f)[5].size())
        throw bad("a span record has 7 fields: span PATH FIRST LAST DIGEST SCENE PHASE");
      SpanCheckpoint span;
      span.path = (*f)[1];
      const auto first = Number<uint64_t>((*f)[2]);
      const auto last = Number<uint64_t>((*f)[3]);
      const auto digest = DigestField((*f)[4]);
      // The bounds are inclusive, so equal ones are a span of one retrace.
      if (!first || !last || *last < *first) throw bad("the retraces are numbers, the first not after the last");
      if (!digest) throw bad("the digest is not 16 hex digits");
      span.first = *first;
      span.last = *last;
      span.digest = *digest;
      span.scene = (*f)[5].substr(0, scene_end);
      span.phase = (*f)[5].substr(scene_end + 1);
      table.spans.push_back(span);
    } else if (kind == "sound") {
      const auto f = Fields(line, 5);
      // The last field takes the rest of the line, so surplus fields would end up in the section;
      // IsName refuses them by their space.
      if (!f || !IsName((*f)[5])) throw bad("a sound record has 6 fields: sound PATH FIRST FRAMES DIGEST SECTION");
      SoundCheckpoint sound;
      sound.path = (*f)[1];
      const auto first = Number<int64_t>((*f)[2]);
      const auto frames = Number<int64_t>((*f)[3]);
      const auto digest = DigestField((*f)[4]);
      if (!first || !frames) throw bad("the first frame and the frame count are numbers");
      if (!digest) throw bad("the digest is not 16 hex digits");
      sound.first = *first;
      sound.frames = *frames;
      sound.digest = *digest;
      sound.section = (*f)[5];
      table.sounds.push_back(sound);
    } else if (kind == "event") {
      const auto f = Fields(line, 2);
      // Fields never returns an empty last field, so front() and back() have a character to look
      // at. The JSON is kept as text and is not parsed here.
      if (!f || (*f)[2].front() != '{' || (*f)[2].back() != '}')
        throw bad("an event record is: event PATH {JSON}");
      table.events.push_back({(*f)[1], (*f)[2]});
    } else {
      throw bad("a record is a frame, a span, a sound or an event");
    }
    // This comes after the record was stored, but the exception discards the whole table. Empty
    // lines were skipped above, so back() has a character.
    if (line.back() == ' ' || line.find('\t') != std::string::npos || line.find('\r') != std::string::npos)
      throw bad("trailing space, tab or carriage return");
  }
  return table;
}

// Binary mode lets carriage returns through to ParseTable, which refuses them.
Table ReadTable(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TableError("cannot read the checkpoint table " + file.string());
  return ParseTable({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, file.string());
}

std::string FormatTable(const Table& table) {
  std::string text =
      "# What the viewer sees and hears at chosen moments of the whole show, on\n"
      "# every sound path. Written by tests/checkpoints/update; see the README\n"
      "# (Testing) for when it may be regenerated.\n"
      "#   frame PATH RETRACE DIGEST WHICH SCENE PHASE\n"
      "#   span PATH FIRST LAST DIGEST SCENE PHASE\n"
      "#   sound PATH FIRST FRAMES DIGEST SECTION\n"
      "#   event PATH JSON\n";
  // Records are grouped by kind, and within a kind they keep the table's order, so equal tables
  // give equal text.
  for (const FrameCheckpoint& f : table.frames)
    text += "frame " + f.path + " " + std::to_string(f.retrace) + " " + Hex(f.digest) + " " + f.which + " " +
            f.scene + " " + f.phase + "\n";
  for (const SpanCheckpoint& s : table.spans)
    text += "span " + s.path + " " + std::to_string(s.first) + " " + std::to_string(s.last) + " " + Hex(s.digest) +
            " " + s.scene + " " + s.phase + "\n";
  for (const SoundCheckpoint& s : table.sounds)
    text += "sound " + s.path + " " + std::to_string(s.first) + " " + std::to_string(s.frames) + " " +
            Hex(s.digest) + " " + s.section + "\n";
  for (const EventCheckpoint& e : table.events) text += "event " + e.path + " " + e.line + "\n";
  return text;
}

namespace {

std::vector<Stretch> Stretches(const ShowRun& run) {
  // The time before the first scene gets a mark of its own at -1, ahead of the timeline's times.
  std::vector<Mark> scenes = {{-1, "setup", ""}};
  std::vector<Mark> phases;
  for (const std::string& line : run.timeline) {
    const std::string ev = timeline_log::Field(line, "ev");
    // Cut to whole microseconds, the unit FirstScanOutAfter compares in.
    const int64_t micros = timeline_log::Nanos(timeline_log::Field(line, "t")) / 1000;
    if (ev == "scene") scenes.push_back({micros, timeline_log::Field(line, "name"), ""});
    if (ev == "phase")
      phases.push_back({micros, timeline_log::Field(line, "scene"), timeline_log::Field(line, "name")});
  }
  std::vector<Stretch> stretches;
  const size_t scan_outs = run.retrace_times.size();
  for (size_t s = 0; s < scenes.size(); ++s) {
    // Setup starts at the first scan-out without a search. A scene ends at the scan-out where the
    // next one starts, so the scenes share none and leave none out.
    const size_t first = s == 0 ? 0 : FirstScanOutAfter(run, scenes[s].micros);
    const size_t end = s + 1 < scenes.size() ? FirstScanOutAfter(run, scenes[s + 1].micros) : scan_outs;
    // A scene too short to reach a scan-out has no screen to record.
    if (first >= end) continue;
    // The scene's own phases, each from the first scan-out after it began.
    std::vector<Stretch> own = {{scenes[s].scene, "-", first, end}};
    for (const Mark& p : phases) {
      // The time window is checked as well as the name, so that two scenes of the same name in one
      // show do not take each other's phases.
      if (p.scene != scenes[s].scene || p.micros < scenes[s].micros) continue;
      if (s + 1 < scenes.size() && p.micros >= scenes[s + 1].micros) continue;
      // Begins the phase and closes the one before at the same scan-out. In a scene of 100 to 300
      // with phases from 100 and 180, the stretch "-" shrinks to 100 to 100, and the phases get
      // 100 to 180 and 180 to 300.
      const size_t begin = std::clamp(FirstScanOutAfter(run, p.micros), first, end);
      own.back().end = begin;
      own.push_back({scenes[s].scene, p.name, begin, end});
    }
    // Drops stretches without a scan-out, such as a phase that the next one replaced before a
    // retrace came.
    for (const Stretch& stretch : own)
      if (stretch.first < stretch.end) stretches.push_back(stretch);
  }
  return stretches;
}

}  // namespace

Table TableOf(const std::string& path, const ShowRun& run) {
  Table table;
  const std::vector<Stretch> stretches = Stretches(run);
  const auto add = [&](size_t index, const Stretch& stretch, const char* which) {
    const uint64_t retrace = RetraceOf(run.retrace_times[index]);
    // A retrace is recorded once, under the first role it was given. In a scene with a single
    // scan-out that is "first"; "middle" and "last" then find it taken.
    for (const FrameCheckpoint& f : table.frames)
      if (f.retrace == retrace) return;
    table.frames.push_back({path, stretch.scene, stretch.phase, which, retrace, run.retrace_digests[index]});
  };
  for (size_t i = 0; i < stretches.size(); ++i) {
    const Stretch& stretch = stretches[i];
    // The first and last frames are taken once for neighbouring stretches of the same scene, the
    // middle one from each stretch.
    if (i == 0 || stretches[i - 1].scene != stretch.scene) add(stretch.first, stretch, "first");
    // The midpoint of the inclusive range: 100 to 180 gives (100 + 179) / 2 = 139, and a single
    // scan-out gives itself.
    add((stretch.first + stretch.end - 1) / 2, stretch, "middle");
    if (i + 1 == stretches.size() || stretches[i + 1].scene != stretch.scene) add(stretch.end - 1, stretch, "last");
    // Spans start anew with each stretch, so none crosses a phase, and the last one may be short:
    // 100 to 250 splits at 170 and 240 and leaves 10 scan-outs at the end.
    for (size_t begin = stretch.first; begin < stretch.end; begin += kSpanRetraces) {
      const size_t end = std::min(begin + kSpanRetraces, stretch.end);
      const uint64_t first = RetraceOf(run.retrace_times[begin]), last = RetraceOf(run.retrace_times[end - 1]);
      // Both bounds were just taken from this run, so SpanDigest finds them and the result can be
      // dereferenced. Compare calls the same function, which keeps both sides alike.
      table.spans.push_back({path, stretch.scene, stretch.phase, first, last, *SpanDigest(run, first, last)});
    }
  }
  std::sort(table.frames.begin(), table.frames.end(),
            [](const FrameCheckpoint& a, const FrameCheckpoint& b) { return a.retrace < b.retrace; });
  for (const SectionSound& s : run.sound) table.sounds.push_back({path, s.section, s.first, s.frames, s.digest});
  for (const std::string& line : run.timeline) table.events.push_back({path, line});
  return table;
}

// Hashes the digests of the screens rather than the screens, each continuing from the one before,
// so their order counts too. Gives nothing when either end has no scan-out in this run.
std::optional<uint64_t> SpanDigest(const ShowRun& run, uint64_t first, uint64_t last) {
  const std::optional<size_t> begin = ScanOutOf(run, first), end = ScanOutOf(run, last);
  if (!begin || !end) return std::nullopt;
  uint64_t digest = 0;
  for (size_t i = *begin; i <= *end; ++i) {
    const uint64_t screen = run.retrace_digests[i];
    digest = Digest(reinterpret_cast<const uint8_t*>(&screen), sizeof screen, digest);
  }
  return digest;
}

// Returns one message per difference, and an empty list when the run matches. Spans that differ
// are also added to `spans`, which is not cleared first, so that the caller has their retraces.
// `expected` should hold a single path, since some messages take the path from its first frame.
std::vector<std::string> Compare(const Table& expected, const ShowRun& run, const std::filesystem::path& screen_dir,
                                 std::vector<SpanCheckpoint>& spans) {
  std::vector<std::string> problems;
  const std::string scan_outs = std::to_string(run.retrace_times.size());
  for (const FrameCheckpoint& want : expected.frames) {
    const std::optional<size_t> index = ScanOutOf(run, want.retrace);
    if (!index) {
      problems.push_back(Where(want) + ": the show has no screen at this retrace (it ended after " + scan_outs +
                         " retraces)");
      continue;
    }
    const uint64_t got = run.retrace_digests[*index];
    if (got == want.digest) continue;
    std::string written = "not kept";
    // The run holds a screen only if its retrace was asked for in RunShow.
    if (const auto screen = run.screens.find(want.retrace); screen != run.screens.end()) {
      // A picture that cannot be written becomes part of the message, and the comparison goes on.
      try {
        written = WriteScreenPng(screen->second, screen_dir).string();
      } catch (const std::exception& error) {
        written = std::string("not written: ") + error.what();
      }
    }
    problems.push_back(Where(want) + ": the screen differs (digest " + Hex(got) + ", expected " + Hex(want.digest) +
                       "); this run's screen is " + written + ", the expected one is retrace " +
                       std::to_string(want.retrace) + " of the table's version");
  }
  for (const SpanCheckpoint& want : expected.spans) {
    const std::optional<uint64_t> got = SpanDigest(run, want.first, want.last);
    // An empty optional equals no digest, so a span the run never reached counts as different too.
    if (got == want.digest) continue;
    spans.push_back(want);
    problems.push_back(want.path + ", scene " + want.scene + ", phase " + want.phase + ", retraces " +
                       std::to_string(want.first) + " to " + std::to_string(want.last) +
                       (got ? ": a screen differs (span digest " + Hex(*got) + ", expected " + Hex(want.digest) + ")"
                            : ": the show ended before them (after " + scan_outs + " retraces)"));
  }
  // The conditional yields a temporary string, whose life the reference extends to the end of the
  // function. Without frames the path is empty.
  const std::string& path = expected.frames.empty() ? std::string() : expected.frames.front().path;
  // Sections are matched by position, so an extra one in the middle makes the later ones differ by
  // name as well.
  for (size_t i = 0; i < std::max(expected.sounds.size(), run.sound.size()); ++i) {
    if (i >= expected.sounds.size()) {
      problems.push_back(path + ", scene " + run.sound[i].section + ": a section the table does not have");
      continue;
    }
    const SoundCheckpoint& want = expected.sounds[i];
    if (i >= run.sound.size()) {
      problems.push_back(want.path + ", scene " + want.section + ": the run has no such section");
      continue;
    }
    const SectionSound& got = run.sound[i];
    if (got.section == want.section && got.first == want.first && got.frames == want.frames &&
        got.digest == want.digest)
      continue;
    problems.push_back(want.path + ", scene " + want.section + ": the sound track differs (scene " + got.section +
                       ", track frames " + std::to_string(got.first) + " + " + std::to_string(got.frames) +
                       ", digest " + Hex(got.digest) + "; expected track frames " + std::to_string(want.first) +
                       " + " + std::to_string(want.frames) + ", digest " + Hex(want.digest) + ")");
  }
  // Runs to the end of the longer list, so a timeline that stops early or goes on too long is
  // found as well; "(nothing)" takes the place of the missing line.
  for (size_t i = 0; i < std::max(expected.events.size(), run.timeline.size()); ++i) {
    const std::string want = i < expected.events.size() ? expected.events[i].line : "(nothing)";
    const std::string got = i < run.timeline.size() ? run.timeline[i] : "(nothing)";
    if (want == got) continue;
    problems.push_back(path + ", " + WhereInTimeline(run.timeline, i) + ": the timeline differs from its line " +
                       std::to_string(i + 1) + " on: " + got + ", expected " + want);
    // One line too many would shift all that follow, so the first difference alone is reported.
    break;
  }
  return problems;
}

}  // namespace checkpoints
