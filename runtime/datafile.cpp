/*
 * Finds, reads and checks the pieces of the data file, and turns picture chunks into pixels and a
 * palette. Each read opens and closes the file on its own, so no handle is held between calls.
 * LoadPicture takes its length from ChunkSize, which the caller sets first, fills LoadBuffer
 * through ReadChunk, sends the palette at the chunk's end to the DAC and then decodes the body.
 * CheckDataFile reads into LoadBuffer too and overwrites what it held.
 */
#include "runtime/datafile.h"

#include <cstring>

#include "runtime/platform.h"

const uint32_t ChunkDirectory[kChunkCount] = {
    0x07F6C, 0x0CA2D, 0x0CD2D, 0x0D02D, 0x0D3D4, 0x0D6D4, 0x0FBF8, 0x10684,
    0x12C19, 0x14411, 0x16C0D, 0x18C7E, 0x1B0F7, 0x1BFF0, 0x1C2F0, 0x1C7BE};

// The chunks lie back to back: 0x07F6C + 19137 = 0x0CA2D, the next start, and the last one ends at
// kModuleOffset. A changed size therefore moves every offset behind it.
const uint16_t ChunkByteCounts[kChunkCount] = {
    19137, 768, 768, 935, 768, 9508, 2700, 9621, 6136, 10236, 8305, 9337, 3833, 768, 1230, 14796};

uint16_t ChunkSize = 0;

namespace {

constexpr uint32_t kPcxHeaderBytes = 128;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

bool IsPictureChunk(int index) { return index == 0 || (index >= 5 && index <= 12) || index == 15; }

const char* ChunkName(int index) {
  switch (index) {
    case 0: return "the title picture";
    case 1: case 2: return "a cube palette";
    case 3: return "the ball image";
    case 4: return "the town palette";
    case 13: return "the tunnel palette";
    case 14: return "the tunnel path";
    case 15: return "the first picture";
    default: return "a credit picture";
  }
}

std::string ChunkText(int index) { return "chunk " + std::to_string(index) + " (" + ChunkName(index) + ")"; }

// Opens the file, reads `count` bytes from `offset` and closes it again;
// returns the bytes read.
uint16_t ReadBytes(uint32_t offset, uint16_t count, uint8_t* destination) {
  pc::Machine& machine = Pc();
  std::optional<uint16_t> handle = machine.OpenFile(DataFileName);
  // A file that will not open counts as zero bytes read, so callers see a short read.
  if (!handle) return 0;
  machine.SeekFile(*handle, offset);
  uint16_t read = machine.ReadFile(*handle, count, destination);
  machine.CloseFile(*handle);
  return read;
}

// The chunk that holds `offset`, as the messages name it.
std::string ChunkAt(uint32_t offset) {
  int index = 0;
  // Picks the highest start not beyond the offset; an offset before chunk 0 still gives chunk 0.
  for (int i = 0; i < kChunkCount; ++i)
    if (ChunkDirectory[i] <= offset && ChunkDirectory[i] >= ChunkDirectory[index]) index = i;
  return ChunkText(index);
}

}  // namespace

uint16_t ReadChunk(uint32_t offset, uint16_t count, uint8_t* destination) {
  const uint16_t read = ReadBytes(offset, count, destination);
  if (read == count) return read;
  // Text mode is set before the message is printed, and the message's dollar sign ends the string
  // for DOS.
  Pc().SetVideoMode(3);
  const std::string text = std::string(DataFileName) + " is cut short in " + ChunkAt(offset) + ".$";
  Pc().PrintString(reinterpret_cast<const uint8_t*>(text.c_str()));
  Pc().Terminate(1);
}

uint32_t DecodePictureBody(const uint8_t* chunk, uint32_t size, uint8_t* destination, uint32_t capacity) {
  // Header, marker and palette take 897 bytes; without this test the unsigned subtraction below
  // could wrap. At exactly 897 the body is empty and 0 is returned.
  if (size < kPcxHeaderBytes + kPaletteBytes + 1) return 0;
  const uint32_t marker = size - kPaletteBytes - 1;
  uint32_t read = kPcxHeaderBytes;
  uint32_t written = 0;
  while (read < marker && written < capacity) {
    const uint8_t code = chunk[read];
    // C0h itself is taken as a plain pixel, not as a run of length zero.
    if (code <= 0xC0) {
      destination[written++] = code;
      read += 1;
    } else {
      // A pair whose value byte would be the marker ends the body.
      if (read + 1 >= marker) break;
      const uint8_t value = chunk[read + 1];
      // The pair C5h 07h gives a run of 5 pixels of colour 7.
      uint32_t run = code == 0xC1 ? 1 : static_cast<uint32_t>(code - 0xC0);
      // The last run is cut to the room left, so written never passes capacity.
      if (run > capacity - written) run = capacity - written;
      std::memset(destination + written, value, run);
      written += run;
      read += 2;
    }
  }
  return written;
}

void LoadPicture(uint32_t offset, uint8_t* destination, uint16_t destination_offset) {
  // A 16-bit size is at most 65535, so the read fits the 65536 bytes of LoadBuffer.
  const uint16_t size = ChunkSize;
  ReadChunk(offset, size, LoadBuffer);
  if (size < kPaletteBytes) return;
  Out(kDacWriteIndex, 0);
  const uint8_t* palette = LoadBuffer + (size - kPaletteBytes);
  for (uint32_t i = 0; i < kPaletteBytes; ++i) {
    // The file holds 8-bit components and the DAC takes 6 bits: 255 becomes 63.
    const uint8_t component = static_cast<uint8_t>(palette[i] >> 2);
    Out(kDacData, component);
    DacPalette[i] = component;
  }
  // The capacity is what remains of the 64 KiB segment behind the offset, so destination must
  // point to a whole segment.
  DecodePictureBody(LoadBuffer, size, destination + destination_offset,
                    static_cast<uint32_t>(kSegmentBytes - destination_offset));
}

std::optional<std::string> CheckDataFile() {
  pc::Machine& machine = Pc();
  // This open only tells a missing file from a short one, which ReadBytes reports alike.
  std::optional<uint16_t> handle = machine.OpenFile(DataFileName);
  if (!handle) return std::string(DataFileName) + " cannot be opened.";
  machine.CloseFile(*handle);
  for (int index = 0; index < kChunkCount; ++index) {
    const uint16_t size = ChunkByteCounts[index];
    const std::string what = ChunkText(index);
    if (ReadBytes(ChunkDirectory[index], size, LoadBuffer) != size) {
      return std::string(DataFileName) + " is cut short in " + what + ".";
    }
    if (!IsPictureChunk(index)) continue;
    // A version 5 PCX with run-length encoding, 8 bits per pixel, one plane.
    const bool header_ok = LoadBuffer[0] == 0x0A && LoadBuffer[1] == 5 && LoadBuffer[2] == 1 &&
                           LoadBuffer[3] == 8 && LoadBuffer[65] == 1;
    if (!header_ok) return std::string(DataFileName) + " has a bad picture header in " + what + ".";
    if (LoadBuffer[size - kPaletteBytes - 1] != kPaletteMarker) {
      return std::string(DataFileName) + " has no palette marker in " + what + ".";
    }
  }
  uint8_t module_header[0x60];
  if (ReadBytes(kModuleOffset, sizeof module_header, module_header) != sizeof module_header ||
      std::memcmp(module_header + 0x2C, "SCRM", 4) != 0) {
    return std::string(DataFileName) + " has no music module after its chunks.";
  }
  return std::nullopt;
}
