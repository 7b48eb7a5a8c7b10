/*
 * Draws the show's art, encodes it into chunks and lays these out with the music module as one
 * file image. BuildChunks fills one byte vector per directory entry, and AssembleDataFile then
 * copies those vectors to their absolute offsets. Both walk kChunkDirectory, so the chunk numbers
 * below must follow its order.
 */
#include "content/datafile.h"

#include <stdexcept>

#include "content/art_ball.h"
#include "content/art_credits.h"
#include "content/art_first_picture.h"
#include "content/art_palettes.h"
#include "content/art_title.h"
#include "content/art_town_palette.h"
#include "content/art_tunnel.h"
#include "content/pcx_encoder.h"

namespace content {
namespace {

constexpr int kTitleChunk = 0;
constexpr int kCubePalette1Chunk = 1;
constexpr int kCubePalette2Chunk = 2;
constexpr int kBallChunk = 3;
constexpr int kTownPaletteChunk = 4;
constexpr int kFirstCreditChunk = 5;
constexpr int kCreditChunks = 8;
constexpr int kTunnelPaletteChunk = 13;
constexpr int kTunnelPathChunk = 14;
constexpr int kFirstPictureChunk = 15;

}  // namespace

DataChunks BuildChunks() {
  DataChunks out;
  // Holds pointers to the local pictures below, which must stay in place until the loop ends.
  // Slots of other chunk kinds stay null, and the kind test skips them before the dereference.
  std::array<const Picture*, kChunkCount> pictures{};
  const Picture title = MakeTitlePicture();
  const Picture first = MakeFirstPicture();
  const std::vector<Picture> credits = MakeCreditPictures();
  pictures[kTitleChunk] = &title;
  pictures[kFirstPictureChunk] = &first;
  // Credit pictures must come in directory order: credits[0] goes to chunk 5 and credits[7] to
  // chunk 12, just before the tunnel palette at 13.
  for (int i = 0; i < kCreditChunks; ++i) pictures[kFirstCreditChunk + i] = &credits[i];

  out.bytes[kCubePalette1Chunk] = PaletteBytes(MakeCubePalette1());
  out.bytes[kCubePalette2Chunk] = PaletteBytes(MakeCubePalette2());
  out.bytes[kBallChunk] = MakeBallImage();
  out.bytes[kTownPaletteChunk] = PaletteBytes(MakeTownPalette());
  out.bytes[kTunnelPaletteChunk] = PaletteBytes(MakeTunnelPalette());
  out.bytes[kTunnelPathChunk] = TunnelPathBytes(MakeTunnelPath());
  for (int i = 0; i < kChunkCount; ++i) {
    const ChunkEntry& entry = kChunkDirectory[i];
    if (entry.kind != ChunkKind::kPicture) continue;
    const Picture& picture = *pictures[i];
    if (picture.name != entry.name || picture.width != entry.width || picture.height != entry.height) {
      throw std::logic_error("picture '" + picture.name + "' does not match chunk '" + entry.name + "'");
    }
    out.bytes[i] = EncodePcx(picture, entry.size);
    out.pictures.push_back(picture);
  }
  return out;
}

// The closing 1Ah is the DOS end-of-file mark, so TYPE stops there instead of running on into the
// binary data.
std::string FileHeaderText() {
  return "FLUXOR data file\r\n"
         "Made by fluxor-build-data, the data builder of the Fluxor show.\r\n"
         "This is not a DOS program: it holds the show's pictures, palettes, ball image,\r\n"
         "tunnel path and music, read by absolute offsets from 7F58h on.\r\n\x1A";
}

std::vector<uint8_t> AssembleDataFile(const std::array<std::vector<uint8_t>, kChunkCount>& chunks,
                                      const std::vector<uint8_t>& module) {
  // Zero-filled up to the module's offset, so whatever neither header nor chunks cover stays zero.
  // The header must end before the first chunk, whose copy would overwrite it.
  std::vector<uint8_t> file(kModuleOffset, 0);
  const std::string header = FileHeaderText();
  std::copy(header.begin(), header.end(), file.begin());
  for (int i = 0; i < kChunkCount; ++i) {
    const ChunkEntry& entry = kChunkDirectory[i];
    // A longer chunk would run into its neighbour: chunk 1 starts at CA2Dh and its 768 bytes end
    // exactly where chunk 2 starts, CD2Dh.
    if (chunks[i].size() != entry.size) {
      throw std::runtime_error("chunk " + std::to_string(i) + " ('" + entry.name + "') has " +
                               std::to_string(chunks[i].size()) + " bytes, its place holds " +
                               std::to_string(entry.size));
    }
    std::copy(chunks[i].begin(), chunks[i].end(), file.begin() + entry.offset);
  }
  if (module.empty()) throw std::runtime_error("the music module is empty");
  // The vector is exactly kModuleOffset bytes long here, so appending puts the module at its fixed
  // offset, whatever its length.
  file.insert(file.end(), module.begin(), module.end());
  return file;
}

}  // namespace content
