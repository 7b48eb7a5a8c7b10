// fluxor-fuzz-seeds DATAFILE OUTDIR
//
// Writes the fuzz targets' seed corpora into OUTDIR/<target>/ from our own
// files: the picture chunks, the whole data file, its module and that
// module's patterns, taken from the built data file; a module written with
// the S3M writer whose pattern uses every command the engine knows; a few
// environment blocks and command lines as users give them.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/datafile.h"
#include "content/s3m_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the target's directory on first use and truncates an existing file, so a rerun replaces
// seeds of the same name and leaves other files in place.
void Write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Strings each followed by a zero byte.
Bytes ZeroSeparated(const std::vector<std::string>& pieces) {
  // The counterpart of SplitAtZeros in the fuzz targets: "--sb", "240,5" becomes 4 + 1 + 5 + 1 =
  // 11 bytes and splits back into the same two arguments.
  Bytes bytes;
  for (const std::string& piece : pieces) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    bytes.push_back(0);
  }
  return bytes;
}

// Little-endian. at() throws std::out_of_range past the end, so a truncated module ends in main's
// error message instead of a read beyond the vector.
uint16_t U16(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); }

// The packed bytes of every pattern of an S3M module.
std::vector<Bytes> PackedPatterns(const Bytes& module) {
  // The counts in the header locate the pattern parapointers, which follow the order list and the
  // two-byte instrument parapointers. With 4 orders and 3 instruments, pattern 0's pointer is at
  // 0x60 + 4 + 6 = 0x6A. A parapointer counts 16-byte paragraphs, hence the multiplication by 16.
  const size_t orders = U16(module, 0x20), instruments = U16(module, 0x22), patterns = U16(module, 0x24);
  std::vector<Bytes> packed;
  for (size_t p = 0; p < patterns; ++p) {
    const size_t at = static_cast<size_t>(U16(module, 0x60 + orders + 2 * instruments + 2 * p)) * 16;
    if (at == 0) break;
    const size_t length = U16(module, at);
    // The stored length includes its own two bytes, so 2 is the smallest valid value and means no
    // packed data. The copy below starts after those bytes, because the pattern target adds a
    // length of its own.
    if (length < 2 || at + length > module.size()) throw std::runtime_error("a pattern lies outside the module");
    packed.emplace_back(module.begin() + static_cast<std::ptrdiff_t>(at + 2),
                        module.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  return packed;
}

// A module of four channels whose pattern 0 runs through every command the
// engine acts on, with notes, note offs, volumes and all three instruments
// (a looped sample, an empty header, a short unlooped sample).
Bytes EveryCommandModule() {
  using content::Command;
  using content::Note;
  using content::S3mEvent;
  content::S3mModule module;
  // Settings 0, 3, 6 and 9: three channels on the left and one on the right.
  for (int channel = 0; channel < 4; ++channel) module.channel_settings[channel] = static_cast<uint8_t>(channel * 3);
  module.orders = {0, content::kOrderSkip, 1, content::kOrderEnd};
  content::S3mInstrument looped;
  looped.name = "looped";
  // A ramp from 103 to 152 that repeats every 50 bytes. The loop from 1000 to 3000 holds exactly
  // 40 repeats, so the jump back continues the waveform as if it had gone on.
  for (int i = 0; i < 3000; ++i) looped.sample.push_back(static_cast<uint8_t>(128 + (i % 50) - 25));
  looped.looped = true;
  looped.loop_begin = 1000;
  looped.loop_end = 3000;
  module.instruments.push_back(looped);
  content::S3mInstrument empty;
  empty.is_sample = false;
  module.instruments.push_back(empty);
  content::S3mInstrument short_sample;
  short_sample.name = "short";
  short_sample.sample.assign(40, 200);
  short_sample.c2spd = 22050;
  module.instruments.push_back(short_sample);

  // A command of 0 has to bypass Command(), which would turn it into 0 - 65 + 1 = -64, stored as
  // 192 and beyond the 26 that WriteS3m accepts.
  const auto event = [](uint8_t note, uint8_t instrument, uint8_t volume, char command, uint8_t info) {
    return S3mEvent{note, instrument, volume, command == 0 ? uint8_t{0} : Command(command), info};
  };
  const uint8_t none = content::kNoNote, no_volume = content::kNoVolume;
  // Each row and channel pair occurs once, since PlaceEvent replaces a cell. Row 11 slides up from
  // the highest note, Note(7, 11), and row 12 slides down from the lowest, Note(0, 0). Row 13
  // names no instrument, so channel 0 keeps instrument 1, and offset 8 means byte 8 * 256 = 2048,
  // inside its 3000 bytes. Row 16 gives an explicit volume of 0, which differs from no_volume.
  const struct {
    int row, channel;
    S3mEvent event;
  } events[] = {
      {0, 0, event(Note(4, 0), 1, no_volume, 'A', 3)},  {0, 1, event(Note(5, 7), 3, 40, 'T', 150)},
      {1, 0, event(none, 0, no_volume, 'D', 0x0F)},     {2, 0, event(none, 0, no_volume, 'D', 0xF0)},
      {3, 0, event(none, 0, no_volume, 'D', 0x30)},     {4, 0, event(none, 0, no_volume, 'D', 0x03)},
      {5, 0, event(none, 0, no_volume, 'K', 0)},        {6, 0, event(none, 0, no_volume, 'L', 0x21)},
      {7, 1, event(none, 0, no_volume, 'E', 0x20)},     {8, 1, event(none, 0, no_volume, 'F', 0xF3)},
      {9, 1, event(none, 0, no_volume, 'E', 0xE5)},     {10, 1, event(none, 0, no_volume, 'F', 0)},
      {11, 2, event(Note(7, 11), 1, 64, 'F', 0x7F)},   {12, 2, event(Note(0, 0), 3, 10, 'E', 0x7F)},
      {13, 0, event(Note(3, 5), 0, no_volume, 'O', 8)}, {14, 0, event(none, 0, no_volume, 'S', 0xC2)},
      {15, 3, event(Note(4, 2), 2, no_volume, 0, 0)},   {16, 0, event(Note(2, 9), 1, 0, 'S', 0xE2)},
      {17, 1, event(content::kNoteOff, 0, no_volume, 0, 0)}, {18, 0, event(none, 0, no_volume, 'T', 40)},
      {19, 0, event(none, 0, no_volume, 'A', 31)},      {20, 0, event(none, 0, no_volume, 'C', 0)},
  };
  for (const auto& e : events) content::PlaceEvent(module, 0, e.row, e.channel, e.event);
  // Pattern 1 is created by this call. Its jump to order 0 leads back to pattern 0, so the song
  // can go round instead of reaching kOrderEnd.
  content::PlaceEvent(module, 1, 0, 0, event(Note(4, 0), 1, no_volume, 'B', 0));
  return content::WriteS3m(module);
}

void WriteSeeds(const fs::path& data_file, const fs::path& out) {
  const Bytes file = ReadWhole(data_file);
  // Must hold before the module is cut out below: a start iterator beyond the end of the file
  // would be undefined behaviour. Equality is refused too, as it leaves an empty module.
  if (file.size() <= content::kModuleOffset) throw std::runtime_error(data_file.string() + " has no module");

  for (const content::ChunkEntry& chunk : content::kChunkDirectory) {
    if (chunk.kind != content::ChunkKind::kPicture) continue;
    const auto begin = file.begin() + chunk.offset;
    Write(out / "picture" / (std::string(chunk.name) + ".pcx"), Bytes(begin, begin + chunk.size));
  }
  Write(out / "data_file" / "FLUXOR.EXE", file);

  // The module is taken to run from its offset to the end of the file.
  const Bytes show_module(file.begin() + content::kModuleOffset, file.end());
  const Bytes every_command = EveryCommandModule();
  // Both module targets read the same file format and differ only in the sound device, so they get
  // the same seeds.
  for (const char* target : {"module_sb", "module_gus"}) {
    Write(out / target / "show.s3m", show_module);
    Write(out / target / "every-command.s3m", every_command);
  }

  int number = 0;
  for (const Bytes& pattern : PackedPatterns(show_module)) {
    Write(out / "pattern" / ("show-" + std::to_string(number++)), pattern);
  }
  // Only pattern 0 is taken, the one holding the command table; pattern 1 has a single cell.
  Write(out / "pattern" / "every-command", PackedPatterns(every_command).at(0));

  // Each block lacks the empty string that ends a DOS environment; the environment target zeroes
  // the block before copying the input in, which supplies it. The first block uses one DMA channel
  // and one IRQ for both roles, the third has different ones for each, and the last has the
  // variable without a value.
  const std::vector<std::vector<std::string>> environments = {
      {"ULTRASND=240,3,3,5,5"},
      {"PATH=C:\\DOS", "ULTRASND=220,1,1,11,11", "BLASTER=A220 I7 D1"},
      {"COMSPEC=C:\\COMMAND.COM", "ULTRASND=260,5,6,12,15"},
      {"ULTRASND=2F0,7,7,2,7"},
      {"ULTRASND="},
  };
  number = 0;
  for (const auto& environment : environments) {
    Write(out / "environment" / ("block-" + std::to_string(number++)), ZeroSeparated(environment));
  }

  // Options and their values are separate arguments, so every value gets its own zero byte.
  const std::vector<std::vector<std::string>> command_lines = {
      {"--headless", "--sound", "sb", "--rate", "16000", "--timeline", "t.jsonl"},
      {"--sound", "gus", "--gus", "260,11", "--no-sb", "--conventional-kb", "300"},
      {"--headless", "--sound", "none", "--fps", "max", "--keys", "2", "--esc-at", "12.345678901"},
      {"--frames", "out", "--frames-every", "7", "--fps", "35", "--scale", "3", "--fullscreen"},
      {"--sb", "240,5", "--data", "FLUXOR.EXE", "--start-at", "town", "--record", "show.mp4", "--wav", "a.wav"},
      {"--help"},
      {"--version"},
  };
  number = 0;
  for (const auto& line : command_lines) {
    Write(out / "command_line" / ("line-" + std::to_string(number++)), ZeroSeparated(line));
  }
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when reading, parsing or writing fails; seeds
// written before the failure stay on disk.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fluxor-fuzz-seeds DATAFILE OUTDIR\n");
    return 2;
  }
  try {
    WriteSeeds(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fluxor-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
