// A machine for the stand-in PC's own tests. The program layer's Pc() is not
// part of pc/, so interrupt handlers written in these tests reach the machine
// through PcTest::Current().
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "pc/machine.h"
#include "tests/support/test_host.h"

class PcTest : public ::testing::Test {
 public:
  // The machine of the running test, for its interrupt handlers.
  static pc::Machine& Current() { return *current_; }

 protected:
  static constexpr pc::Nanos kMs = pc::kNanosPerMillisecond;
  static constexpr pc::Nanos kUs = pc::kNanosPerMicrosecond;

  void SetUp() override {
    if (!machine_) Boot();
  }
  void TearDown() override {
    current_ = nullptr;
    machine_.reset();
  }

  // Builds a new machine from `config` and `host`.
  void Boot() {
    current_ = nullptr;
    machine_.reset();
    machine_ = std::make_unique<pc::Machine>(config, host);
    current_ = machine_.get();
  }

  pc::Machine& machine() { return *machine_; }

  // Halts until machine time is `time`: an empty event marks the moment, so
  // the last halt ends there exactly.
  void RunUntil(pc::Nanos time) {
    if (machine_->Now() >= time) return;
    machine_->scheduler().Schedule(time, this, [] {});
    while (machine_->Now() < time) machine_->Halt();
  }

  // Points the vector of hardware line `irq` at `handler` and unmasks it.
  void Hook(int irq, pc::InterruptHandler handler) {
    uint8_t vector = static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
    machine_->SetVector(vector, machine_->CodeAddress(handler));
    if (irq < 8) {
      machine_->Out(0x21, machine_->In(0x21) & ~(1 << irq));
    } else {
      machine_->Out(0x21, machine_->In(0x21) & ~(1 << 2));
      machine_->Out(0xA1, machine_->In(0xA1) & ~(1 << (irq - 8)));
    }
  }

  pc::MachineConfig config;
  TestHost host;

 private:
  static inline pc::Machine* current_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
};
