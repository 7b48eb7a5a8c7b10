// The data file FLUXOR.EXE: a header of our own, zeros up to the data block at
// 7F58h, 20 unused bytes, the 16 chunks back to back at fixed absolute
// offsets, and the music module from 2018Ah to the end of the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/art_canvas.h"

namespace content {

enum class ChunkKind { kPicture, kPalette, kBallImage, kTunnelPath };

struct ChunkEntry {
  uint32_t offset;  // absolute file offset
  uint32_t size;    // bytes
  ChunkKind kind;
  const char* name;  // also the file name of its preview
  int width;         // pictures only
  int height;
};

inline constexpr int kChunkCount = 16;
inline constexpr uint32_t kDataBlockOffset = 0x7F58;
inline constexpr uint32_t kUnusedBlockBytes = 20;
inline constexpr uint32_t kModuleOffset = 0x2018A;

inline constexpr std::array<ChunkEntry, kChunkCount> kChunkDirectory = {{
    {0x7F6C, 19137, ChunkKind::kPicture, "title", 320, 200},
    {0xCA2D, 768, ChunkKind::kPalette, "cube-palette-1", 0, 0},
    {0xCD2D, 768, ChunkKind::kPalette, "cube-palette-2", 0, 0},
    {0xD02D, 935, ChunkKind::kBallImage, "ball", 0, 0},
    {0xD3D4, 768, ChunkKind::kPalette, "town-palette", 0, 0},
    {0xD6D4, 9508, ChunkKind::kPicture, "credits-code", 284, 74},
    {0xFBF8, 2700, ChunkKind::kPicture, "credits-dots", 284, 74},
    {0x10684, 9621, ChunkKind::kPicture, "credits-name-left", 284, 74},
    {0x12C19, 6136, ChunkKind::kPicture, "credits-name-right", 284, 74},
    {0x14411, 10236, ChunkKind::kPicture, "credits-graphics-left", 284, 74},
    {0x16C0D, 8305, ChunkKind::kPicture, "credits-graphics-right", 284, 74},
    {0x18C7E, 9337, ChunkKind::kPicture, "credits-music-left", 284, 74},
    {0x1B0F7, 3833, ChunkKind::kPicture, "credits-music-right", 284, 74},
    {0x1BFF0, 768, ChunkKind::kPalette, "tunnel-palette", 0, 0},
    {0x1C2F0, 1230, ChunkKind::kTunnelPath, "tunnel-path", 0, 0},
    {0x1C7BE, 14796, ChunkKind::kPicture, "first-picture", 320, 200},
}};

constexpr bool ChunksLieBackToBack() {
  if (kChunkDirectory[0].offset != kDataBlockOffset + kUnusedBlockBytes) return false;
  for (int i = 1; i < kChunkCount; ++i) {
    if (kChunkDirectory[i].offset != kChunkDirectory[i - 1].offset + kChunkDirectory[i - 1].size) return false;
  }
  return kChunkDirectory[kChunkCount - 1].offset + kChunkDirectory[kChunkCount - 1].size == kModuleOffset;
}
static_assert(ChunksLieBackToBack());

// What the data block holds besides the module: the bytes of every chunk, and
// the pictures as drawn (for previews).
struct DataChunks {
  std::array<std::vector<uint8_t>, kChunkCount> bytes;
  std::vector<Picture> pictures;  // in chunk order, pictures only
};

// Draws all the art and encodes every chunk at its exact size. Throws
// std::runtime_error when a picture cannot be made to fit its chunk.
DataChunks BuildChunks();

// The text at the start of the file, saying what the file is.
std::string FileHeaderText();

// The whole file. Throws std::runtime_error when a chunk has the wrong size.
std::vector<uint8_t> AssembleDataFile(const std::array<std::vector<uint8_t>, kChunkCount>& chunks,
                                      const std::vector<uint8_t>& module);

}  // namespace content
