#include "sound/sound_blaster.h"

#include <array>

#include "runtime/cells.h"
#include "runtime/platform.h"
#include "sound/irq.h"
#include "sound/device.h"

SoundBlasterMixerLink SoundBlasterMixer = {};
int CurrentMixBuffer = 0;

bool SoundBlasterPresent = false;
uint16_t SoundBlasterBase = 0;
int SoundBlasterIrq = 0;
uint8_t TimeConstant = 0;

namespace {

// DSP ports, derived from the base.
uint16_t ResetPort = 0;
uint16_t ReadDataPort = 0;
uint16_t WritePort = 0;       // write command / data; read: write status
uint16_t ReadStatusPort = 0;  // read status; reading acknowledges the 8-bit interrupt

constexpr uint8_t kStatusBit = 0x80;

// DSP commands.
constexpr uint8_t kSetTimeConstant = 0x40;
constexpr uint8_t kSingleCycleOutput = 0x14;
constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kIdentify = 0xE0;
constexpr uint8_t kIdentifyData = 0xC6;
constexpr uint8_t kForceInterrupt = 0xF2;
constexpr uint8_t kResetAnswer = 0xAA;

// The status waits of detection give up after this many polls.
constexpr int kDetectionPolls = 512;
// During playback the write wait is bounded too, far beyond any DSP's busy
// time, so that a card that stops answering cannot hang the program.
constexpr int kPlaybackPolls = 65536;
constexpr int kInterruptPolls = 2048;
constexpr int kResetReads = 32;
constexpr int kResetDelayReads = 10;

// DMA controller, channel 1.
constexpr uint16_t kDmaMaskPort = 0x0A;
constexpr uint16_t kDmaModePort = 0x0B;
constexpr uint16_t kDmaFlipFlopPort = 0x0C;
constexpr uint16_t kDmaAddressPort = 0x02;
constexpr uint16_t kDmaCountPort = 0x03;
constexpr uint16_t kDmaPagePort = 0x83;
constexpr uint8_t kMaskChannel1 = 0x05;
constexpr uint8_t kUnmaskChannel1 = 0x01;
constexpr uint8_t kSingleReadChannel1 = 0x49;  // single transfer, increment, no auto-init, memory to device

constexpr uint16_t kMasterCommandPort = 0x20;
constexpr uint16_t kSlaveCommandPort = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr std::array<uint16_t, 7> kCandidateBases = {0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};
constexpr std::array<int, 4> kProbeLines = {2, 3, 5, 7};

// The line whose probe handler ran during interrupt detection; 0 while none has.
volatile int DetectedLine = 0;

void DerivePorts(uint16_t base) {
  ResetPort = static_cast<uint16_t>(base + 0x6);
  ReadDataPort = static_cast<uint16_t>(base + 0xA);
  WritePort = static_cast<uint16_t>(base + 0xC);
  ReadStatusPort = static_cast<uint16_t>(base + 0xE);
}

// Waits up to `polls` reads for the write status to show ready, then writes.
bool WriteDsp(uint8_t value, int polls) {
  for (int i = 0; i < polls; ++i) {
    if ((In(WritePort) & kStatusBit) == 0) {
      Out(WritePort, value);
      return true;
    }
  }
  return false;
}

bool WriteDspLimited(uint8_t value) { return WriteDsp(value, kDetectionPolls); }
void WriteDspPlaying(uint8_t value) { WriteDsp(value, kPlaybackPolls); }

bool ReadDsp(uint8_t& value) {
  for (int i = 0; i < kDetectionPolls; ++i) {
    if ((In(ReadStatusPort) & kStatusBit) != 0) {
      value = In(ReadDataPort);
      return true;
    }
  }
  return false;
}

bool ResetDsp() {
  Out(ResetPort, 1);
  for (int i = 0; i < kResetDelayReads; ++i) In(ResetPort);
  Out(ResetPort, 0);
  for (int i = 0; i < kResetReads; ++i) {
    uint8_t value = 0;
    if (ReadDsp(value) && value == kResetAnswer) return true;
  }
  return false;
}

bool ProbeDsp() {
  uint8_t answer = 0;
  return ResetDsp() && WriteDspLimited(kIdentify) && WriteDspLimited(kIdentifyData) && ReadDsp(answer);
}

void SendEndOfInterrupt() {
  Out(kSlaveCommandPort, kEndOfInterrupt);
  Out(kMasterCommandPort, kEndOfInterrupt);
}

template <int kLine>
void ProbeHandler() {
  DetectedLine = kLine;
  SendEndOfInterrupt();
}

constexpr std::array<pc::InterruptHandler, 4> kProbeHandlers = {ProbeHandler<2>, ProbeHandler<3>,
                                                                 ProbeHandler<5>, ProbeHandler<7>};

bool DetectInterruptLine() {
  DetectedLine = 0;
  std::array<SavedVectorSlot, kProbeLines.size()> saved;
  for (size_t i = 0; i < kProbeLines.size(); ++i) {
    InstallIrqHandler(kProbeLines[i], kProbeHandlers[i]);
    saved[i] = SavedVector;
  }
  WriteDspLimited(kForceInterrupt);
  // The card's probe handler records its line as the interrupt comes in.
  for (int i = 0; i < kInterruptPolls && DetectedLine == 0; ++i) {
  }
  for (size_t i = kProbeLines.size(); i-- > 0;) {
    SavedVector = saved[i];
    RemoveIrqHandler(kProbeLines[i]);
  }
  return DetectedLine != 0;
}

// Programs DMA channel 1 for one block of `count` + 1 bytes at `address`.
void ProgramDmaChannel1(uint32_t address, uint16_t count) {
  Out(kDmaMaskPort, kMaskChannel1);
  Out(kDmaFlipFlopPort, 0);
  Out(kDmaModePort, kSingleReadChannel1);
  Out(kDmaAddressPort, static_cast<uint8_t>(address));
  Out(kDmaAddressPort, static_cast<uint8_t>(address >> 8));
  Out(kDmaCountPort, static_cast<uint8_t>(count));
  Out(kDmaCountPort, static_cast<uint8_t>(count >> 8));
  Out(kDmaPagePort, static_cast<uint8_t>((address >> 16) & 0x0F));
  Out(kDmaMaskPort, kUnmaskChannel1);
}

// One interrupt per DMA block: start the row mixed last, then mix the next
// one into the other buffer with interrupts enabled.
void PlaybackInterrupt() {
  In(ReadStatusPort);
  const uint16_t count = static_cast<uint16_t>(SoundBlasterMixer.samples_per_row - 1);
  WriteDspPlaying(kSetTimeConstant);
  WriteDspPlaying(TimeConstant);
  ProgramDmaChannel1(SoundBlasterMixer.buffer_address[CurrentMixBuffer], count);
  WriteDspPlaying(kSingleCycleOutput);
  WriteDspPlaying(static_cast<uint8_t>(count));
  WriteDspPlaying(static_cast<uint8_t>(count >> 8));
  CurrentMixBuffer ^= 1;
  Sti();
  SoundBlasterMixer.mix_next_row();
  Cli();
  SendEndOfInterrupt();
}

}  // namespace

uint8_t ComputeTimeConstant(int rate) { return static_cast<uint8_t>(256 - 1'000'000 / rate); }

bool DetectSoundBlaster() {
  bool found = false;
  for (uint16_t base : kCandidateBases) {
    DerivePorts(base);
    if (ProbeDsp()) {
      SoundBlasterBase = base;
      found = true;
      break;
    }
  }
  if (!found) return false;
  if (!DetectInterruptLine()) return false;
  SoundBlasterIrq = DetectedLine;
  DerivePorts(SoundBlasterBase);
  if (!ResetDsp()) return false;
  TimeConstant = ComputeTimeConstant(static_cast<int>(MixRate));
  SoundBlasterPresent = true;
  WriteDspLimited(kSpeakerOn);
  InstallIrqHandler(SoundBlasterIrq, PlaybackInterrupt);
  return true;
}

void StartSoundBlaster() {
  if (!SoundBlasterPresent) return;
  SoundBlasterMixer.mix_next_row();
  WriteDspPlaying(kForceInterrupt);
}

void StopSoundBlaster() {
  if (!SoundBlasterPresent) return;
  RemoveIrqHandler(SoundBlasterIrq);
  ResetDsp();
  WriteDspPlaying(kSpeakerOff);
  Out(kDmaMaskPort, kMaskChannel1);
  Out(kDmaFlipFlopPort, 0);
}

void KeepSoundBlasterCells(LoadedCells& cells) {
  cells.Keep(ResetPort);
  cells.Keep(ReadDataPort);
  cells.Keep(WritePort);
  cells.Keep(ReadStatusPort);
  cells.Keep(DetectedLine);
}
