// The page's entry: the show run as the command line would run it, with the
// arguments that page.js makes of the page's URL, on the browser host.
#include <emscripten.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "app/text_screen.h"
#include "host/key_script.h"
#include "host/start_at.h"
#include "host/web/web_host.h"
#include "pc/machine.h"
#include "pc/memory_map.h"
#include "pc/silent_host.h"
#include "runtime/datafile.h"
#include "runtime/timeline.h"

namespace {

constexpr int kShowRan = 0;
constexpr int kCannotRun = 1;
constexpr int kBadCommandLine = 2;
constexpr uint8_t kTextMode = 0x03;
constexpr uint16_t kTextSegment = 0xB800;
// Where page.js puts the data file it fetched.
constexpr const char* kDataDirectory = "/data";

EM_JS(void, PageMessage, (const char* text), { Module.page.message(UTF8ToString(text)); });
EM_JS(void, PageScene, (const char* name), { Module.page.scene(UTF8ToString(name)); });

void Say(const std::string& text) { PageMessage(text.c_str()); }

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

pc::MachineConfig PageMachine(const Options& options, bool unpaced) {
  return MachineConfigOf(options, !unpaced, {{}, kDataDirectory, std::string(kDataDirectory) + "/" + DataFileName});
}

int RunShow(const Options& options, bool unpaced, bool sound) {
  WebHostOptions web;
  web.unpaced = unpaced;
  web.sound = sound;
  web.wav_path = options.wav_path;
  auto page = std::make_unique<WebHost>(web);
  WebHost& page_host = *page;
  std::unique_ptr<pc::Host> host =
      std::make_unique<ScriptedKeyHost>(std::move(page), KeyScript(SetupAnswerKeys(options) + options.keys,
                                                                   options.esc_at));
  StartAtHost* start_at = nullptr;
  if (options.start_at) {
    std::optional<pc::Nanos> moment;
    if (options.start_at->scene.empty()) moment = options.start_at->time;
    auto wrapped = std::make_unique<StartAtHost>(std::move(host), moment);
    start_at = wrapped.get();
    host = std::move(wrapped);
  }
  PageTurns turns(std::move(host));

  pc::Machine machine(PageMachine(options, unpaced), turns);
  if (!options.timeline_path.empty()) machine.timeline().Open(options.timeline_path);
  const std::string start_scene = options.start_at ? options.start_at->scene : "";
  machine.timeline().WatchScenes([start_at, start_scene](pc::Nanos time, std::string_view name) {
    PageScene(std::string(name).c_str());
    if (start_at && !start_scene.empty() && name == start_scene) start_at->GoLive(time);
  });
  const AttachedMachine attached(machine);
  turns.Turn();
  if (std::optional<std::string> damage = CheckDataFile()) {
    Say("fluxor: " + *damage + " (" + DataFileName + ")");
    TimelineExit(kCannotRun);
    return kCannotRun;
  }
  turns.Turn();
  int code = RunProgram(machine);
  if (start_at && (!start_at->has_moment() || machine.Now() < start_at->moment())) {
    Say("fluxor: the show ended before the moment of ?start=" + StartAtText(*options.start_at));
    code = kCannotRun;
  } else {
    if (*machine.Linear(pc::bda::kVideoMode) == kTextMode) {
      const uint8_t* cursor = machine.Linear(pc::bda::kCursor);
      const pc::ScanOut screen{machine.Now(), false, nullptr, nullptr, machine.At(kTextSegment, 0), cursor[1], cursor[0]};
      page_host.Finish(&screen);
      Say(TextScreenLines(machine.At(kTextSegment, 0)));
    } else {
      page_host.Finish(nullptr);
    }
  }
  TimelineExit(code);
  machine.timeline().Close();
  return code;
}

}  // namespace

extern "C" {

// Runs the show with `arguments` (the command line's options, one a line);
// `unpaced` runs it as fast as the page goes, `sound` plays the sound track.
// Returns the exit status the program would give; what it would print goes
// to the page's messages.
EMSCRIPTEN_KEEPALIVE int fluxor_run(const char* arguments, int unpaced, int sound) {
  Options options;
  try {
    options = ParseCommandLine(Lines(arguments));
  } catch (const UsageError& error) {
    Say(std::string("fluxor: ") + error.what());
    return kBadCommandLine;
  }
  try {
    return RunShow(options, unpaced != 0, sound != 0);
  } catch (const std::exception& error) {
    Say(std::string("fluxor: ") + error.what());
    return kCannotRun;
  }
}

// Whether the show can start with `arguments` and the data file page.js
// fetched: 0, or the exit status the program would give (2 for arguments,
// 1 for the data file) with the reason among the page's messages, in the
// program's words.
EMSCRIPTEN_KEEPALIVE int fluxor_check(const char* arguments) {
  try {
    ParseCommandLine(Lines(arguments));
  } catch (const UsageError& error) {
    Say(std::string("fluxor: ") + error.what());
    return kBadCommandLine;
  }
  pc::SilentHost unseen;
  pc::Machine machine(PageMachine(Options{}, true), unseen);
  const AttachedMachine attached(machine);
  if (std::optional<std::string> damage = CheckDataFile()) {
    Say("fluxor: " + *damage + " (" + DataFileName + ")");
    return kCannotRun;
  }
  return kShowRan;
}

// A byte from the page's keyboard: a set-1 make or break code, or E0h.
EMSCRIPTEN_KEEPALIVE void fluxor_key(int scan_code) { WebHost::TypeKey(static_cast<uint8_t>(scan_code)); }

}  // extern "C"
