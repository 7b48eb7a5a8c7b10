// A GoogleTest fixture with a stand-in PC attached as the program's machine.
//
// The constructor fills `config` with the machine defaults and a fresh, empty
// DOS current directory of the test's own; a derived fixture or a test may
// change `config` and the `host` script, then call Boot() again to rebuild the
// machine from them. SetUp() boots once; TearDown() detaches the machine and
// removes the directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "pc/machine.h"
#include "runtime/platform.h"
#include "tests/support/test_host.h"

class MachineFixture : public ::testing::Test {
 protected:
  MachineFixture() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    directory_ = std::filesystem::path(::testing::TempDir()) /
                 ("fluxor-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    config.current_directory = directory_;
  }

  void SetUp() override {
    if (!machine_) Boot();
  }

  void TearDown() override {
    AttachMachine(nullptr);
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // Builds a new machine from `config` and `host` and attaches it.
  void Boot() {
    AttachMachine(nullptr);
    machine_.reset();
    machine_ = std::make_unique<pc::Machine>(config, host);
    AttachMachine(machine_.get());
  }

  pc::Machine& machine() { return *machine_; }

  // Halts until machine time is `time`: an empty event marks the moment, so
  // the last halt ends there exactly.
  void RunUntil(pc::Nanos time) {
    if (machine_->Now() >= time) return;
    machine_->scheduler().Schedule(time, this, [] {});
    while (machine_->Now() < time) machine_->Halt();
  }

  // Writes a file into the DOS current directory.
  void WriteFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(directory_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  const std::filesystem::path& directory() const { return directory_; }

  pc::MachineConfig config;
  TestHost host;

 private:
  std::filesystem::path directory_;
  std::unique_ptr<pc::Machine> machine_;
};
