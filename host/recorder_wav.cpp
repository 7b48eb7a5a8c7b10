/*
 * Encodes 16-bit samples as little-endian WAV data behind a 44-byte header. The first Write puts
 * out a header with the largest sizes, since the length is still unknown. Samples then gather in
 * held_, which WriteHeld empties after each Write for a stream, or otherwise when the next block
 * would not fit. Close writes what is left, puts the real sizes in the header and commits the
 * file.
 */
#include "host/recorder_wav.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kBitsPerSample = 16;
// The RIFF size is 32 bits and counts the header's last 36 bytes too.
constexpr uint64_t kMostDataBytes = UINT32_MAX - (kHeaderBytes - 8);
// The most sound held before it is written (44 s at 48 kHz), reserved at
// once so that holding it never takes more.
constexpr size_t kMostHeldBytes = size_t{8} << 20;

void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

// The header for `data_bytes` of sound; the largest sizes for a stream whose
// length is not known yet.
std::array<uint8_t, kHeaderBytes> Header(int rate_hz, int channels, uint64_t data_bytes) {
  // For stereo this is 2 * 16 / 8 = 4 bytes a frame, so 48000 Hz gives 192000 bytes a second
  // below.
  const uint32_t block_align = static_cast<uint32_t>(channels) * kBitsPerSample / 8;
  const bool known = data_bytes <= kMostDataBytes;
  std::array<uint8_t, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  // With 1000 bytes of sound this is 1036, and the data size at offset 40 is 1000.
  Put32(&header[4], known ? static_cast<uint32_t>(kHeaderBytes - 8 + data_bytes) : UINT32_MAX);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  Put32(&header[16], 16);
  Put16(&header[20], kPcmFormat);
  Put16(&header[22], static_cast<uint32_t>(channels));
  Put32(&header[24], static_cast<uint32_t>(rate_hz));
  Put32(&header[28], static_cast<uint32_t>(rate_hz) * block_align);
  Put16(&header[32], block_align);
  Put16(&header[34], kBitsPerSample);
  std::memcpy(&header[36], "data", 4);
  Put32(&header[40], known ? static_cast<uint32_t>(data_bytes) : UINT32_MAX - (kHeaderBytes - 8));
  return header;
}

}  // namespace

WavFile::WavFile(const std::filesystem::path& path, int rate_hz, int channels)
    : rate_hz_(rate_hz), channels_(channels), streamed_(pc::IsSpecialOutput(path)) {
  file_.emplace(path);
}

void WavFile::SetFormat(int rate_hz, int channels) {
  // Close builds its header from these fields again, so they must not change once samples are
  // written.
  rate_hz_ = rate_hz;
  channels_ = channels;
}

WavFile::~WavFile() = default;

void WavFile::Write(const std::vector<int16_t>& samples) {
  // Checked before anything changes, so a refused block leaves the file and the counts as they
  // were.
  if (data_bytes_ + samples.size() * 2 > kMostDataBytes)
    throw std::runtime_error("cannot write " + path().string() + ": a WAV file holds at most 4 GiB of sound");
  if (!header_written_) {
    const std::array<uint8_t, kHeaderBytes> header = Header(rate_hz_, channels_, UINT64_MAX);
    file_->Write(header.data(), header.size());
    header_written_ = true;
  }
  // Emptied before the block is added, so held_ outgrows its reservation only if a single block
  // exceeds 8 MiB.
  if (!streamed_ && held_.size() + samples.size() * 2 > kMostHeldBytes) WriteHeld();
  if (!streamed_ && held_.capacity() < kMostHeldBytes) held_.reserve(kMostHeldBytes);
  // Little-endian 16-bit samples, whatever the host's byte order.
  const size_t at = held_.size();
  held_.resize(at + samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) Put16(&held_[at + i * 2], static_cast<uint16_t>(samples[i]));
  data_bytes_ += samples.size() * 2;
  if (streamed_) WriteHeld();
}

void WavFile::WriteHeld() {
  file_->Write(held_.data(), held_.size());
  held_.clear();
}

void WavFile::Close() {
  WriteHeld();
  const std::array<uint8_t, kHeaderBytes> header = Header(rate_hz_, channels_, data_bytes_);
  // Without any Write there is no header to replace, so one for zero bytes of sound is written.
  if (header_written_) {
    file_->WriteAt(0, header.data(), header.size());
  } else {
    file_->Write(header.data(), header.size());
  }
  file_->Commit();
}
