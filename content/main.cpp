// fluxor-build-data OUT [--previews DIR] [--icon FILE.png]
//
// Draws the show's art, composes its music and writes the data file OUT
// (FLUXOR.EXE), the same bytes on every run. With --previews, also writes PNG
// previews of the art into DIR; with --icon, the program's icon.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/composition.h"
#include "content/datafile.h"
#include "content/png_preview.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fluxor-build-data OUT [--previews DIR] [--icon FILE.png]\n");
  return 2;
}

// Writes next to the target and renames, so that a failed build never leaves
// a half-written data file behind.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string previews;
  std::string icon;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--previews" && i + 1 < argc) {
      previews = argv[++i];
    } else if (arg == "--icon" && i + 1 < argc) {
      icon = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  try {
    const content::DataChunks chunks = content::BuildChunks();
    WriteFile(out, content::AssembleDataFile(chunks.bytes, content::BuildShowModule()));
    if (!icon.empty()) content::WriteIcon(icon, chunks);
    if (!previews.empty()) {
      std::filesystem::create_directories(previews);
      content::WritePreviews(previews, chunks);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fluxor-build-data: %s\n", e.what());
    return 1;
  }
  return 0;
}
