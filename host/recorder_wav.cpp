#include "host/recorder_wav.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kPcmFormat = 1;
constexpr uint16_t kBitsPerSample = 16;

void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

std::runtime_error Failure(const char* what, const std::filesystem::path& path) {
  return std::runtime_error(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

WavFile::WavFile(const std::filesystem::path& path, int rate_hz, int channels)
    : path_(path), rate_hz_(rate_hz), channels_(channels) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw Failure("create", path_);
  const std::array<uint8_t, kHeaderBytes> placeholder{};
  if (std::fwrite(placeholder.data(), 1, placeholder.size(), file_) != placeholder.size())
    throw Failure("write", path_);
}

WavFile::~WavFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void WavFile::Write(const std::vector<int16_t>& samples) {
  // Little-endian 16-bit samples, whatever the host's byte order.
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) Put16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) throw Failure("write", path_);
  data_bytes_ += bytes.size();
}

void WavFile::Close() {
  if (file_ == nullptr) return;
  if (data_bytes_ > UINT32_MAX - kHeaderBytes) throw std::runtime_error(path_.string() + " is over 4 GiB");
  const uint32_t block_align = static_cast<uint32_t>(channels_) * kBitsPerSample / 8;
  std::array<uint8_t, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  Put32(&header[4], static_cast<uint32_t>(kHeaderBytes - 8 + data_bytes_));
  std::memcpy(&header[8], "WAVEfmt ", 8);
  Put32(&header[16], 16);
  Put16(&header[20], kPcmFormat);
  Put16(&header[22], static_cast<uint32_t>(channels_));
  Put32(&header[24], static_cast<uint32_t>(rate_hz_));
  Put32(&header[28], static_cast<uint32_t>(rate_hz_) * block_align);
  Put16(&header[32], block_align);
  Put16(&header[34], kBitsPerSample);
  std::memcpy(&header[36], "data", 4);
  Put32(&header[40], static_cast<uint32_t>(data_bytes_));
  const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header.data(), 1, header.size(), file_) == header.size();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed) throw Failure("write", path_);
}
