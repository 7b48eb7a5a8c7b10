/*
 * Tests what the application writes besides its window: frame images, WAV files, recordings, the
 * manual page and the installed tree. The AppRun tests mostly run the application in-process on
 * the fixture's made-up data file and then read back what it left in the test's directory. Others
 * go through the shell, to decode a recording with ffmpeg, install the build with cmake or try the
 * completion in bash. The manual page is checked by reducing both it and the --help text to plain
 * lines and comparing them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "host/recorder_ffmpeg.h"
#include "tests/app/app_fixture.h"

namespace {

// What a command prints on its standard output.
std::string CommandOutput(const std::string& command) {
  // Stays empty if the command cannot be started. The exit status is not reported, so callers
  // judge by the text alone.
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

int Status(const std::string& command) {
  const int raw = std::system(command.c_str());
  // -1 stands for a command that did not exit by itself, for example one ended by a signal.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::vector<std::string> Files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no promised order. Frame numbers are padded with zeros, so sorting by
  // name puts the earliest frame first and the latest last.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AppRun, StartingPartWayShowsWhatAWholeRunShowsFromThere) {
  ASSERT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "3", "--frames", Path("whole")}), 0) << err_;
  const struct {
    const char* start_at;
    // At 70 frames a second, 2.5 s is frame 175. A partial run keeps the numbering of a whole one,
    // so equal names mean equal moments.
    const char* first_frame;  // the first retrace at or after the moment
  } cases[] = {{"2.5", "frame-000175.png"}, {"intro", "frame-000036.png"}};  // the intro starts at 0.5 s
  for (const auto& c : cases) {
    // Frames left by the previous case would otherwise be taken for this run's.
    std::filesystem::remove_all(Path("part"));
    ASSERT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "3", "--frames", Path("part"), "--start-at",
                   c.start_at}),
              0)
        << err_;
    const std::vector<std::string> part = Files(Path("part"));
    ASSERT_FALSE(part.empty()) << c.start_at;
    EXPECT_EQ(part.front(), c.first_frame) << c.start_at;
    // Both runs get Escape at 3 s of show time, so they must end on the same frame.
    EXPECT_EQ(part.back(), Files(Path("whole")).back());
    for (const std::string& name : part)
      ASSERT_EQ(ReadWholeFile(Path("part/" + name)), ReadWholeFile(Path("whole/" + name))) << name;
  }
}

TEST_F(AppRun, AStartTheShowNeverReachesFailsNamingIt) {
  // Escape at 1 s ends the show before either the scene or the 30th second. The command line
  // itself is valid, which is why the status is 1 and not 2.
  for (const char* start_at : {"credits", "30"}) {
    EXPECT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "1", "--wav", Path("s.wav"), "--start-at",
                   start_at}),
              1);
    EXPECT_NE(err_.find(std::string("--start-at ") + start_at), std::string::npos) << err_;
    EXPECT_FALSE(std::filesystem::exists(Path("s.wav"))) << "nothing half-made is left";
  }
}

TEST_F(AppRun, TheWavHoldsTheSoundOfEveryFrame) {
  ASSERT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "2", "--frames", Path("f"), "--wav", Path("s.wav")}),
            0)
      << err_;
  const std::string wav = ReadWholeFile(Path("s.wav"));
  const size_t frames = Files(Path("f")).size();
  // Two seconds of 70 frames are 140, and the show still needs a moment to end after Escape.
  ASSERT_GT(frames, 140u);
  // The header takes 44 bytes and each sample 4, at 48000 samples a second. The division comes
  // before the last multiplication, so only whole samples count: 141 frames give 96685 samples, or
  // 386740 bytes of sound.
  EXPECT_EQ(wav.size(), 44 + frames * 48000 / 70 * 4) << frames;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
}

TEST_F(AppRun, TwoRecordingsHaveTheSameFramesAndTheScenesAsChapters) {
  if (!FindFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const char* name : {"a.mp4", "b.mp4"})
    ASSERT_EQ(Run({"--headless", "--sound", "none", "--esc-at", "1.5", "--record", Path(name)}), 0) << err_;
  auto hashes = [&](const char* name) {
    // Prints one hash line for each decoded frame, once the "#" header lines are gone. This
    // compares the pictures and not the bytes of the files, and lets the lines be counted as
    // frames.
    return CommandOutput("ffmpeg -v error -i '" + Path(name) + "' -map 0:v -f framemd5 - | grep -v '^#'");
  };
  const std::string a = hashes("a.mp4");
  EXPECT_GE(std::count(a.begin(), a.end(), '\n'), 105) << "1.5 s of 70 frames";
  EXPECT_EQ(a, hashes("b.mp4"));
  // The intro starts at 0.5 s and Escape comes at 1.5 s, so no later scene gets a chapter.
  EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 '" + Path("a.mp4") + "'"),
            "setup\nintro\n");
}

TEST_F(AppRun, WithoutFfmpegARecordingStopsBeforeTheShow) {
  const char* path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = path ? path : "";
  ::setenv("PATH", dir_.c_str(), 1);
  // The test's directory is now the whole search path and holds no ffmpeg. PATH is put back before
  // anything is checked, so a failed check cannot leave it changed for later tests.
  const int status = Run({"--headless", "--sound", "none", "--record", Path("a.mp4"), "--timeline", Path("t.jsonl")});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err_.find("package ffmpeg"), std::string::npos) << err_;
  EXPECT_FALSE(std::filesystem::exists(Path("t.jsonl"))) << "the machine never started";
}

// ---- The manual page and the installation -------------------------------------

// The text of a manual page as man shows it, line by line: requests dropped
// but for section titles, font changes and escapes undone.
std::vector<std::string> ManText(const std::string& roff) {
  std::vector<std::string> lines;
  std::istringstream in(roff);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      lines.push_back(line.substr(4));
      continue;
    }
    // With the requests gone, an option's name and its text stand on neighbouring lines, which the
    // test's man_has relies on.
    if (!line.empty() && line[0] == '.') continue;
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      // A backslash that ends the line has nothing to escape and is kept.
      if (line[i] != '\\' || i + 1 == line.size()) {
        text += line[i];
        continue;
      }
      // Steps onto the character after the backslash, so it is not copied as text in the next
      // round. "\fB\-\-wav\fR" becomes "--wav".
      const char escape = line[++i];
      if (escape == 'f') ++i;  // \fB, \fI, \fR
      else if (escape == '-') text += '-';
      else if (escape == 'e') text += '\\';
      // \& is nothing
    }
    lines.push_back(text);
  }
  return lines;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Removes spaces only, at both ends. A line of nothing but spaces gives an empty string.
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Walks through the help text once, sorting each line by its shape and looking up its counterpart
// in the manual page. The kinds are counted on the way and compared with Help() at the end.
TEST(ManPage, SaysWhatHelpSays) {
  const std::string help = CommandOutput(std::string("'") + FLUXOR_BINARY_DIR + "/fluxor' --help");
  std::ifstream page_file(std::string(FLUXOR_BINARY_DIR) + "/fluxor.1");
  ASSERT_TRUE(page_file) << "the build writes fluxor.1";
  const std::vector<std::string> man =
      ManText(std::string(std::istreambuf_iterator<char>(page_file), std::istreambuf_iterator<char>()));
  auto man_has = [&](const std::string& line, const std::string& next) {
    // An empty `next` accepts any following line. The loop stops one short of the end so that
    // man[i + 1] exists.
    for (size_t i = 0; i + 1 < man.size(); ++i)
      if (Trim(man[i]) == line && (next.empty() || Trim(man[i + 1]) == next)) return true;
    return false;
  };

  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The lines from `i` on up to an empty one, joined: a wrapped paragraph.
  auto paragraph_at = [&](size_t& i) {
    std::string paragraph;
    // Leaves `i` on the empty line that ends the paragraph, or at the end of the text.
    for (; i < lines.size() && !lines[i].empty(); ++i) paragraph += (paragraph.empty() ? "" : " ") + lines[i];
    return paragraph;
  };

  // The first line names the program, the paragraph after it describes it.
  ASSERT_GT(lines.size(), 3u);
  ASSERT_EQ(lines[0].rfind("Fluxor: ", 0), 0u) << lines[0];
  // Skips the 8 characters of "Fluxor: " and also drops the line's last character: "Fluxor: A
  // demo." would be looked up as "fluxor - A demo".
  EXPECT_TRUE(man_has("NAME", "fluxor - " + lines[0].substr(8, lines[0].size() - 9)));
  size_t first = 2;
  EXPECT_TRUE(man_has("DESCRIPTION", paragraph_at(first)));

  // Then each line in its kind: synopsis lines, options (the text after the
  // name, or on the next line when the name is long, wrapped onto indented
  // lines), and section titles followed by their paragraphs, wrapped.
  int options = 0, synopsis = 0, sections = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // An indented bracket continues the synopsis only after a usage line has been seen.
    if (line.rfind("usage: fluxor ", 0) == 0 || (synopsis > 0 && line.rfind("              [", 0) == 0)) {
      const std::string words = line.substr(line.find('['));
      EXPECT_TRUE(man_has((synopsis == 0 ? "fluxor " : "") + words, "")) << line;
      ++synopsis;
    } else if (line.rfind("  --", 0) == 0) {
      std::string name, text;
      // Option texts start at column 34. If column 33 is not a space, the name has run into the
      // text's place and the text is on the next line.
      if (line.size() > 34 && line[33] == ' ') {
        name = Trim(line.substr(0, 34));
        text = Trim(line.substr(34));
      } else {  // a long name: its text on the next line
        name = Trim(line);
        text = Trim(lines[++i]);
      }
      const std::string indent(34, ' ');
      while (i + 1 < lines.size() && lines[i + 1].rfind(indent, 0) == 0) text += " " + Trim(lines[++i]);
      EXPECT_TRUE(man_has(name, text)) << name;
      ++options;
    } else if (!line.empty() && line.back() == ':' && line[0] != ' ' && line != "Options:") {
      ++i;
      const std::string paragraph = paragraph_at(i);
      // The manual page has its titles in capitals and without the colon.
      std::string title = line.substr(0, line.size() - 1);
      for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(man_has(title, paragraph)) << title;
      ++sections;
    }
  }
  // A help line that fits none of the shapes above is passed over in silence. The counts catch
  // that, as an entry missed by the loop makes them differ.
  EXPECT_EQ(options, static_cast<int>(Help().options.size()));
  EXPECT_EQ(synopsis, static_cast<int>(Help().synopsis.size()));
  EXPECT_EQ(sections, static_cast<int>(Help().sections.size()));
}

TEST_F(AppRun, TheInstalledProgramFindsItsDataFile) {
  const std::string prefix = Path("prefix");
  ASSERT_EQ(Status("cmake --install '" + std::string(FLUXOR_BINARY_DIR) + "' --prefix '" + prefix + "' >/dev/null"),
            0);
  for (const char* file : {"bin/fluxor", "bin/fluxor-modplay", "share/fluxor/FLUXOR.EXE", "share/man/man1/fluxor.1",
                           "share/applications/fluxor.desktop", "share/icons/hicolor/256x256/apps/fluxor.png",
                           "share/bash-completion/completions/fluxor"})
    EXPECT_TRUE(std::filesystem::exists(Path("prefix/") + file)) << file;
  // The menu entry starts the installed program by name, with its icon.
  const std::string desktop = ReadWholeFile(Path("prefix/share/applications/fluxor.desktop"));
  EXPECT_NE(desktop.find("\nExec=fluxor\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=fluxor\n"), std::string::npos) << desktop;
  // The completion offers every option and every scene.
  const std::string completion = ReadWholeFile(Path("prefix/share/bash-completion/completions/fluxor"));
  auto offers = [&completion](const std::string& word) {
    // The word must end there, or "--frames-every" would pass for "--frames".
    for (const char* after : {" ", "\n", "\""})
      if (completion.find(word + after) != std::string::npos) return true;
    return false;
  };
  for (const OptionHelp& option : Help().options) EXPECT_TRUE(offers(option.name)) << option.name;
  for (const std::string& scene : SceneNames()) EXPECT_TRUE(offers(scene)) << scene;
  // Sets the variables bash would set while completing "fluxor --start-at to", with word 2 under
  // the cursor, and expects "town" as the one suggestion.
  EXPECT_EQ(Status("bash -c 'source \"" + Path("prefix/share/bash-completion/completions/fluxor") +
                   "\" && COMP_WORDS=(fluxor --start-at to) COMP_CWORD=2 && _fluxor && [ \"${COMPREPLY[*]}\" = town ]'"),
            0);
  // This directory is empty, so the run succeeds only if the program finds the data file from its
  // own place under the prefix.
  std::filesystem::create_directories(Path("elsewhere"));
  EXPECT_EQ(Status("cd '" + Path("elsewhere") + "' && '" + prefix +
                   "/bin/fluxor' --headless --sound none --esc-at 1 >/dev/null 2>&1"),
            0);
}

}  // namespace
