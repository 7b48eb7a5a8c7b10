// Shared fixture and frame helpers of the render tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "render/fillers.h"
#include "render/meshes.h"
#include "render/morph.h"
#include "render/rotation.h"
#include "runtime/buffers.h"
#include "runtime/trig.h"

namespace render_test {

// Every test starts from the same process-wide state: trig tables built,
// identity rotation, default cells, an empty frame.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTrigTables();
    BuildRotation(0, 0, 0);
    SetFocalLength();
    ScaleX = ScaleY = 1024;
    FillColour = 0;
    WideSpanMode = false;
    ProjectionCentreX = ProjectionCentreY = 0;
    CameraDistance = kUnitDistance;
    NearCullThreshold = kUnitDistance;
    MorphAngle = 0;
    FrameTicks = 0;
    ClearProjectedVertices();
    std::memset(BackBuffer, 0, sizeof BackBuffer);
  }
};

inline uint8_t Pixel(int column, int row) { return BackBuffer[row * kScreenWidth + column]; }

// The set pixels of a row: first and last column (-1, -1 when empty) and count.
struct RowSpan {
  int left = -1;
  int right = -1;
  int count = 0;
  bool operator==(const RowSpan&) const = default;
};

inline void PrintTo(const RowSpan& span, std::ostream* out) {
  *out << "columns " << span.left << ".." << span.right << " (" << span.count << " set)";
}

inline RowSpan SpanOfRow(int row) {
  RowSpan span;
  for (int x = 0; x < kScreenWidth; ++x) {
    if (Pixel(x, row) == 0) continue;
    if (span.left < 0) span.left = x;
    span.right = x;
    ++span.count;
  }
  return span;
}

// A span that is one solid run from left to right.
inline RowSpan Span(int left, int right) { return {left, right, right - left + 1}; }
inline RowSpan Empty() { return {}; }

inline std::vector<int> FilledRows() {
  std::vector<int> rows;
  for (int y = 0; y < kScreenHeight; ++y) {
    if (SpanOfRow(y).count > 0) rows.push_back(y);
  }
  return rows;
}

inline bool FrameIsEmpty() { return FilledRows().empty(); }

// FNV-1a over the displayed frame.
inline uint64_t FrameHash() {
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < kFrameBytes; ++i) hash = (hash ^ BackBuffer[i]) * 1099511628211ull;
  return hash;
}

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// Writes the frame as an 8-bit indexed PNG into the directory named by
// FLUXOR_TEST_PNG_DIR, if that is set. The image data goes into stored
// (uncompressed) deflate blocks, so no compressor is needed.
inline void DumpFrameIfAsked(const std::string& name, const Palette& palette) {
  const char* dir = std::getenv("FLUXOR_TEST_PNG_DIR");
  if (dir == nullptr || *dir == '\0') return;

  std::vector<uint32_t> crc_table(256);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  std::string out = "\x89PNG\r\n\x1a\n";
  auto put32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
  };
  auto chunk = [&](const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : body) crc = crc_table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    out += body;
    put32(out, crc ^ 0xFFFFFFFFu);
  };

  std::string header;
  put32(header, kScreenWidth);
  put32(header, kScreenHeight);
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed, no interlace
  chunk("IHDR", header);
  std::string colours;
  for (const auto& rgb : palette) colours.append(reinterpret_cast<const char*>(rgb.data()), 3);
  chunk("PLTE", colours);

  std::string raw;
  for (int y = 0; y < kScreenHeight; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(reinterpret_cast<const char*>(BackBuffer + y * kScreenWidth), kScreenWidth);
  }
  std::string zlib = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t pos = 0; pos < raw.size(); pos += 65535) {
    const size_t len = std::min<size_t>(65535, raw.size() - pos);
    zlib.push_back(pos + len == raw.size() ? '\x01' : '\x00');
    zlib.push_back(static_cast<char>(len & 0xFF));
    zlib.push_back(static_cast<char>(len >> 8));
    zlib.push_back(static_cast<char>(~len & 0xFF));
    zlib.push_back(static_cast<char>((~len >> 8) & 0xFF));
    zlib.append(raw, pos, len);
  }
  put32(zlib, (b << 16) | a);
  chunk("IDAT", zlib);
  chunk("IEND", "");

  std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary) << out;
}

}  // namespace render_test
