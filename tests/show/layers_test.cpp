// The program's layers look only down: every #include of a layer's folder
// names a header of its own layer or of one below it, never of the host or
// the application that wires the program to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The layers from the ground up.
const std::vector<std::string> kLayers = {"pc", "runtime", "sound", "music", "render", "scenes", "show"};

int Rank(const std::string& folder) {
  for (size_t i = 0; i < kLayers.size(); ++i)
    if (kLayers[i] == folder) return static_cast<int>(i);
  return -1;
}

// The quoted name of an `#include "..."` line (white space allowed around
// the '#'), or nothing for any other line.
std::optional<std::string> QuotedInclude(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return std::nullopt;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || line[at] != '"') return std::nullopt;
  const size_t end = line.find('"', at + 1);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(at + 1, end - at - 1);
}

struct Scan {
  std::vector<std::string> violations;  // "file: include", sorted
  int files = 0;
};

// Reads every source file of the layers under `root`.
Scan ScanLayers(const fs::path& root) {
  Scan scan;
  for (const std::string& layer : kLayers) {
    if (!fs::exists(root / layer)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      ++scan.files;
      const std::string file = fs::relative(entry.path(), root).string();
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        const std::optional<std::string> included = QuotedInclude(line);
        if (!included) continue;
        const std::string& target = *included;
        const std::string folder = target.substr(0, target.find('/'));
        const int rank = target.find('/') == std::string::npos ? -1 : Rank(folder);
        if (rank < 0 || rank > Rank(layer)) scan.violations.push_back(file + ": " + target);
      }
    }
  }
  std::sort(scan.violations.begin(), scan.violations.end());
  return scan;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

TEST(LayersTest, NoFileIncludesALayerAboveItsOwnOrTheHost) {
  const Scan scan = ScanLayers(FLUXOR_SOURCE_DIR);
  EXPECT_GT(scan.files, 100);
  EXPECT_TRUE(scan.violations.empty()) << "includes that look up or out:\n" << Joined(scan.violations);
}

TEST(LayersTest, FindsIncludesUpwardsAndOutOfTheProgram) {
  char pattern[] = "/tmp/fluxor-layers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const std::map<std::string, std::string> files = {
      {"sound/card.cpp", "#include \"sound/card.h\"\n#include \"runtime/platform.h\"\n#include <cstdint>\n"},
      {"sound/card.h", "  #  include \"music/engine.h\"\n"},
      {"scenes/intro/intro.cpp", "#include \"host/window.h\"\n#include \"render/blits.h\"\n"},
      {"render/blits.h", "#include \"app/options.h\"\n#include \"blits_inner.h\"\n"},
  };
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
  const Scan scan = ScanLayers(root);
  fs::remove_all(root);
  EXPECT_EQ(scan.files, 4);
  EXPECT_EQ(Joined(scan.violations), Joined({"render/blits.h: app/options.h", "render/blits.h: blits_inner.h",
                                             "scenes/intro/intro.cpp: host/window.h", "sound/card.h: music/engine.h"}));
}

}  // namespace
