// Test support for the music engine: small modules built with the S3M writer
// (one helper places one event), loaded for either path on a stand-in PC,
// and a recording UltraSound that logs every register write the player makes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/s3m_writer.h"
#include "music/engine.h"
#include "music/gus_player.h"
#include "music/loader.h"
#include "music/mixer.h"
#include "runtime/platform.h"
#include "sound/device.h"
#include "sound/ultrasound.h"
#include "tests/support/machine_fixture.h"

using content::Command;
using content::Note;
using content::S3mEvent;
using content::S3mModule;

// A module of `channels` left channels, order list {0, end}, one looped
// sample of `length` bytes of value `value` (C2Spd 8363, volume 64) and an
// empty pattern 0.
inline S3mModule SimpleModule(int channels = 1, uint8_t value = 255, uint32_t length = 4000) {
  S3mModule module;
  for (int c = 0; c < channels; ++c) module.channel_settings[c] = static_cast<uint8_t>(c);
  module.orders = {0, content::kOrderEnd};
  content::S3mInstrument instrument;
  instrument.name = "tone";
  instrument.sample.assign(length, value);
  instrument.looped = true;
  instrument.loop_begin = 0;
  instrument.loop_end = length;
  module.instruments.push_back(instrument);
  module.patterns.resize(1);
  return module;
}

// File offset of pattern `pattern`'s parapointer in module bytes.
inline size_t PatternParapointerAt(const std::vector<uint8_t>& bytes, int pattern) {
  const size_t orders = bytes[0x20] | bytes[0x21] << 8, instruments = bytes[0x22] | bytes[0x23] << 8;
  return 0x60 + orders + 2 * instruments + 2 * static_cast<size_t>(pattern);
}

// One event.
inline S3mEvent Ev(uint8_t note, uint8_t instrument = 0, uint8_t volume = content::kNoVolume, uint8_t command = 0,
                   uint8_t info = 0) {
  return S3mEvent{note, instrument, volume, command, info};
}
inline S3mEvent Cmd(char letter, uint8_t info) { return Ev(content::kNoNote, 0, content::kNoVolume, Command(letter), info); }

// A stand-in UltraSound for register traces: it keeps a register file and
// 1 MiB of memory, completes every volume ramp at once (the volume jumps to
// the ramp's limit), and logs each register write as "v<voice> <reg>=<value>"
// (card-memory address writes excepted; bank writes are kept apart).
class RecordingUltraSound {
 public:
  explicit RecordingUltraSound(pc::PortBus& bus, uint16_t base = 0x240) : base_(base), memory_(1 << 20) {
    low_ports_ = bus.Register(base, 16, [this](uint16_t p) { return ReadLow(p); },
                              [this](uint16_t p, uint8_t v) { WriteLow(p, v); });
    high_ports_ = bus.Register(static_cast<uint16_t>(base + 0x100), 8, [this](uint16_t p) { return ReadHigh(p); },
                               [this](uint16_t p, uint8_t v) { WriteHigh(p, v); });
  }

  std::vector<std::string> TakeWrites() {
    std::vector<std::string> taken;
    taken.swap(writes_);
    return taken;
  }
  const std::vector<uint8_t>& memory() const { return memory_; }
  std::vector<uint8_t> bank_writes;
  uint8_t status = 0;  // what the interrupt-status port reads

 private:
  static bool IsWordRegister(uint8_t reg) {
    return (reg >= 0x01 && reg <= 0x05) || reg == 0x09 || reg == 0x0A || reg == 0x0B || reg == 0x42 || reg == 0x43;
  }

  uint8_t ReadLow(uint16_t port) { return port == base_ + 0x6 ? status : 0; }
  void WriteLow(uint16_t port, uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "port+%X=%02X", port - base_, value);
    writes_.push_back(line);
  }

  uint16_t RegisterValue() const {
    if (reg_ >= 0x80 && reg_ <= 0x8D) return voices_[voice_][reg_ & 0x7F];
    if (reg_ < 0x20) return voices_[voice_][reg_];
    return globals_[reg_];
  }

  uint8_t ReadHigh(uint16_t port) {
    switch (port - base_) {
      case 0x102: return voice_;
      case 0x103: return reg_;
      case 0x104: return static_cast<uint8_t>(RegisterValue());
      case 0x105: return static_cast<uint8_t>(IsWordRegister(reg_ & 0x7F) ? RegisterValue() >> 8 : RegisterValue());
      case 0x107: return memory_[Address()];
      default: return 0;
    }
  }

  uint32_t Address() const { return ((globals_[0x44] & 0x0F) << 16 | globals_[0x43]) & 0xFFFFF; }

  void WriteHigh(uint16_t port, uint8_t value) {
    switch (port - base_) {
      case 0x102: voice_ = value & 0x1F; return;
      case 0x103: reg_ = value; return;
      case 0x104: low_ = value; return;
      case 0x105: Commit(IsWordRegister(reg_) ? static_cast<uint16_t>(value << 8 | low_) : value); return;
      case 0x107: memory_[Address()] = value; return;
      default: return;
    }
  }

  void Commit(uint16_t value) {
    if (reg_ < 0x20) {
      voices_[voice_][reg_] = value;
      if (reg_ == 0x0D && (value & 3) == 0) {
        // The ramp runs to its limit at once.
        voices_[voice_][0x09] = static_cast<uint16_t>((value & 0x40 ? voices_[voice_][0x07] : voices_[voice_][0x08]) << 8);
      }
    } else {
      globals_[reg_] = value;
    }
    if (reg_ == 0x44) bank_writes.push_back(static_cast<uint8_t>(value));
    if (reg_ == 0x43 || reg_ == 0x44) return;
    char line[32];
    std::snprintf(line, sizeof line, IsWordRegister(reg_) ? "v%d %02X=%04X" : "v%d %02X=%02X", voice_, reg_, value);
    writes_.push_back(line);
  }

  uint16_t base_;
  pc::PortBus::Claim low_ports_, high_ports_;
  std::vector<uint8_t> memory_;
  std::array<std::array<uint16_t, 32>, 32> voices_{};
  std::array<uint16_t, 256> globals_{};
  uint8_t voice_ = 0, reg_ = 0, low_ = 0;
  std::vector<std::string> writes_;
};

class MusicTest : public MachineFixture {
 protected:
  MusicTest() { config.ultrasound.installed = false; }

  // The recording card goes before the machine whose ports it holds.
  void Boot() {
    gus.reset();
    MachineFixture::Boot();
  }
  void TearDown() override {
    gus.reset();
    MachineFixture::TearDown();
  }

  // Loads `bytes` for the Sound Blaster at `rate`, or for the recording
  // UltraSound. Returns the exit code when loading ended the program.
  std::optional<int> LoadBytes(const std::vector<uint8_t>& bytes, uint8_t device = kSoundBlaster,
                               uint32_t rate = 20000) {
    WriteFile("MUSIC.S3M", std::string(bytes.begin(), bytes.end()));
    SoundDevice = device;
    MixRate = rate;
    ModuleOffset = 0;
    try {
      if (device == kUltraSound) {
        gus.emplace(machine().bus());
        // The settings ULTRASND=240,3,3,5,5 gives.
        UltraSoundBase = 0x240;
        UltraSoundPlaybackDma = UltraSoundRecordDma = 3;
        UltraSoundIrq = UltraSoundMidiIrq = 5;
        EXPECT_TRUE(InitUltraSound());
        gus->TakeWrites();
        gus->bank_writes.clear();
      }
      LoadModule(*machine().OpenFile("MUSIC.S3M"));
    } catch (const pc::ProcessEnded& ended) {
      return ended.code;
    }
    if (gus) load_writes = gus->TakeWrites();
    return std::nullopt;
  }
  std::optional<int> Load(const S3mModule& module, uint8_t device = kSoundBlaster, uint32_t rate = 20000) {
    return LoadBytes(content::WriteS3m(module), device, rate);
  }

  // Row 0 of the text screen.
  std::string ScreenLine() {
    std::string line;
    for (int col = 0; col < 80; ++col) line += static_cast<char>(*machine().At(0xB800, static_cast<uint16_t>(col * 2)));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

  std::optional<RecordingUltraSound> gus;
  std::vector<std::string> load_writes;  // register writes of the last UltraSound load
};
