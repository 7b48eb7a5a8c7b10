// Running the application in-process from a directory of the test's own that
// holds a data file the start-up check accepts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/datafile.h"

// A data file with the directory's layout: every chunk starts with a version 5
// PCX header and has the palette marker 769 bytes before its end; the music
// module's header follows the chunks.
inline void WriteTestDataFile(const std::filesystem::path& path) {
  std::string bytes(kModuleOffset + 0x60, '\0');
  for (int index = 0; index < kChunkCount; ++index) {
    const uint32_t start = ChunkDirectory[index];
    bytes[start + 0] = 0x0A;
    bytes[start + 1] = 5;
    bytes[start + 2] = 1;
    bytes[start + 3] = 8;
    bytes[start + 65] = 1;
    bytes[start + ChunkByteCounts[index] - 769] = 0x0C;
  }
  bytes.replace(kModuleOffset + 0x2C, 4, "SCRM");
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AppRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = std::filesystem::path(::testing::TempDir()) / ("fluxor-app-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "bin");
    WriteTestDataFile(dir_ / DataFileName);
    place_.current_directory = dir_;
    place_.program_directory = dir_ / "bin";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs fluxor with `args`; keeps what it wrote.
  int Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = RunFluxor(args, place_, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  RunPlace place_;
  std::string out_, err_;
};
