// The data file: the chunk directory, chunk reads and the PCX picture loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/buffers.h"

// The file is opened by this name in the current directory for every read.
inline constexpr char DataFileName[11] = "FLUXOR.EXE";

inline constexpr int kChunkCount = 16;
// Absolute file offsets of the chunks.
extern const uint32_t ChunkDirectory[kChunkCount];
// Their sizes in bytes (the readers pass their own counts; the start-up check
// uses these).
extern const uint16_t ChunkByteCounts[kChunkCount];
// Where the music module begins; it runs to the end of the file.
inline constexpr uint32_t kModuleOffset = 0x2018A;

// Byte count of the picture chunk LoadPicture reads next, set by the caller.
extern uint16_t ChunkSize;

// Opens the data file, moves to `offset`, reads `count` bytes into
// `destination` and closes the file again; returns `count`. A read that comes
// back short (the file was cut or changed after the start-up check) ends the
// program: text mode, "FLUXOR.EXE is cut short in chunk N (what it holds).",
// exit status 1.
uint16_t ReadChunk(uint32_t offset, uint16_t count, uint8_t* destination);

// Reads the picture chunk at `offset` (ChunkSize bytes) into LoadBuffer, sets
// the DAC and DacPalette from its palette, then decodes its pixels into the
// segment `destination` from `destination_offset` on.
void LoadPicture(uint32_t offset, uint8_t* destination = PictureBuffer, uint16_t destination_offset = 0);

// Decodes the run-length body of a PCX chunk of `size` bytes: from byte 128
// up to the 0Ch marker in front of the palette. Never writes more than
// `capacity` bytes. Returns the number of pixels written.
uint32_t DecodePictureBody(const uint8_t* chunk, uint32_t size, uint8_t* destination, uint32_t capacity);

// Checks the data file once at start-up: present, long enough for every chunk
// and the module's header, every picture chunk with its header and marker.
// Returns a description of the first problem, or nothing when it is sound.
std::optional<std::string> CheckDataFile();
