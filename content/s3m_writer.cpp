/*
 * Serializes a module into the bytes of an S3M file: header, order list, pointer tables,
 * instrument headers, packed patterns, then samples. WriteS3m reserves the tables as zeros and
 * fills in each pointer once the block it names has a position, so the blocks can be appended in a
 * single pass. Pointers count 16-byte paragraphs, which is why every block is aligned before its
 * offset is taken. PlaceEvent is how callers fill pattern cells beforehand; the values in them are
 * checked only when the pattern is packed.
 */
#include "content/s3m_writer.h"

#include <stdexcept>

namespace content {
namespace {

// Module header (0x60 bytes).
constexpr size_t kHeaderBytes = 0x60;
constexpr size_t kTitleOffset = 0x00;
constexpr size_t kTitleBytes = 28;
constexpr size_t kMarkerOffset = 0x1C;  // 0x1A
constexpr size_t kTypeOffset = 0x1D;    // 16: a ScreamTracker 3 module
constexpr size_t kOrdNumOffset = 0x20;
constexpr size_t kInsNumOffset = 0x22;
constexpr size_t kPatNumOffset = 0x24;
constexpr size_t kTrackerOffset = 0x28;    // tracker version 3.20
constexpr size_t kFormatOffset = 0x2A;     // 2: unsigned samples
constexpr size_t kSignatureOffset = 0x2C;  // "SCRM"
constexpr size_t kGlobalVolumeOffset = 0x30;
constexpr size_t kSpeedOffset = 0x31;
constexpr size_t kTempoOffset = 0x32;
constexpr size_t kMasterVolumeOffset = 0x33;
constexpr size_t kUltraClickOffset = 0x34;
constexpr size_t kChannelsOffset = 0x40;
constexpr uint16_t kTrackerVersion = 0x1320;
constexpr uint16_t kUnsignedSamples = 2;

// Instrument header (80 bytes).
constexpr size_t kInstrumentBytes = 80;
constexpr size_t kInsTypeOffset = 0x00;    // 1 sample, 0 empty
constexpr size_t kInsMemSegOffset = 0x0E;  // sample data parapointer (its high byte at 0x0D stays 0)
constexpr size_t kInsLengthOffset = 0x10;
constexpr size_t kInsLoopBeginOffset = 0x14;
constexpr size_t kInsLoopEndOffset = 0x18;
constexpr size_t kInsVolumeOffset = 0x1C;
constexpr size_t kInsFlagsOffset = 0x1F;  // 1 looped
constexpr size_t kInsC2SpdOffset = 0x20;
constexpr size_t kInsNameOffset = 0x30;
constexpr size_t kInsNameBytes = 28;
constexpr size_t kInsSignatureOffset = 0x4C;  // "SCRS"

// Packed entry header bits above the channel number.
constexpr uint8_t kHasNote = 0x20;
// These bits also tell a reader which bytes follow the entry header, in the order note and
// instrument, volume, command and info.
constexpr uint8_t kHasVolume = 0x40;
constexpr uint8_t kHasCommand = 0x80;

constexpr size_t kParagraph = 16;
// The highest offset a 16-bit paragraph number can name, 1,048,560.
constexpr size_t kMaxModuleBytes = 0xFFFF * kParagraph;

[[noreturn]] void Reject(const std::string& what) { throw std::invalid_argument("S3M module: " + what); }

// Writes little-endian values at absolute offsets into a vector it does not own. It keeps a
// reference and uses offsets, so it stays valid when WriteS3m resizes the vector in between. The
// write methods do not grow the vector: at() throws if the space was not reserved first.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void U8(size_t at, uint8_t value) { bytes_.at(at) = value; }
  void U16(size_t at, uint16_t value) {
    U8(at, static_cast<uint8_t>(value));
    U8(at + 1, static_cast<uint8_t>(value >> 8));
  }
  void U32(size_t at, uint32_t value) {
    U16(at, static_cast<uint16_t>(value));
    U16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  // A zero-terminated text in a field of field_bytes bytes (cut to fit).
  void Text(size_t at, const std::string& text, size_t field_bytes) {
    // The last byte of the field is left alone and no terminator is written, so the field must
    // already be zero. A 28-byte field keeps at most 27 characters.
    for (size_t i = 0; i < text.size() && i + 1 < field_bytes; ++i) U8(at + i, static_cast<uint8_t>(text[i]));
  }
  // Four signature characters, without a terminator.
  void Signature(size_t at, const char (&text)[5]) {
    // The array type makes the compiler refuse a literal that is not exactly four characters long.
    for (size_t i = 0; i < 4; ++i) U8(at + i, static_cast<uint8_t>(text[i]));
  }
  // Grows the file to the next paragraph boundary and returns that offset.
  size_t AlignToParagraph() {
    // Rounds up: 97 bytes grow to 112, while 112 stay 112.
    bytes_.resize((bytes_.size() + kParagraph - 1) / kParagraph * kParagraph, 0);
    return bytes_.size();
  }

 private:
  std::vector<uint8_t>& bytes_;
};

// Expects an aligned offset, since the division drops any remainder: 0x120 becomes 0x12.
uint16_t Parapointer(size_t offset) {
  if (offset > kMaxModuleBytes) Reject("module larger than 16-bit parapointers can address");
  return static_cast<uint16_t>(offset / kParagraph);
}

void CheckEvent(const S3mEvent& event, int pattern, int row, int channel) {
  const std::string where = "pattern " + std::to_string(pattern) + " row " + std::to_string(row) +
                            " channel " + std::to_string(channel);
  // The low four bits hold the semitone, 0 to 11. The two special note values are exempt, as they
  // are not pitches.
  if (event.note != kNoNote && event.note != kNoteOff && (event.note & 0x0F) > 11)
    Reject(where + ": semitone above 11");
  if (event.volume != kNoVolume && event.volume > 64) Reject(where + ": volume above 64");
  if (event.command > 26) Reject(where + ": command above Z");
}

// The info byte is not looked at, so a cell with nothing but info counts as empty and is not
// stored.
bool IsEmpty(const S3mEvent& event) {
  return event.note == kNoNote && event.instrument == 0 && event.volume == kNoVolume && event.command == 0;
}

// Packed rows of a pattern: per row its entries, then the 0 that ends the row.
std::vector<uint8_t> PackPattern(const S3mPattern& pattern, int number) {
  // The pattern number serves only the error messages.
  std::vector<uint8_t> packed;
  for (int row = 0; row < kS3mRows; ++row) {
    for (int channel = 0; channel < kS3mChannels; ++channel) {
      const S3mEvent& event = pattern.rows[row][channel];
      if (IsEmpty(event)) continue;
      CheckEvent(event, number, row, channel);
      // Note and instrument share one flag and are stored together, so an instrument without a
      // note is written with kNoNote in front of it.
      const bool has_note = event.note != kNoNote || event.instrument != 0;
      const bool has_volume = event.volume != kNoVolume;
      const bool has_command = event.command != 0;
      // A cell that is not empty sets at least one flag, so this byte cannot be 0 and be taken for
      // the end of the row, even on channel 0. Channel 3 with a note and a volume gives 0x63.
      packed.push_back(static_cast<uint8_t>(channel | (has_note ? kHasNote : 0) |
                                            (has_volume ? kHasVolume : 0) | (has_command ? kHasCommand : 0)));
      if (has_note) {
        packed.push_back(event.note);
        packed.push_back(event.instrument);
      }
      if (has_volume) packed.push_back(event.volume);
      if (has_command) {
        packed.push_back(event.command);
        packed.push_back(event.info);
      }
    }
    // Written for rows without entries too, so a reader can count rows by their zeros.
    packed.push_back(0);
  }
  return packed;
}

void CheckInstrument(const S3mInstrument& instrument, size_t number) {
  const std::string where = "instrument " + std::to_string(number);
  // An entry without a sample gets only its name written, so its other values do not matter.
  if (!instrument.is_sample) return;
  if (instrument.sample.size() > kS3mMaxSampleBytes) Reject(where + ": sample longer than 65,535 bytes");
  if (instrument.volume > 64) Reject(where + ": default volume above 64");
  // The loop end is exclusive: it may equal the sample size, and the loop must hold at least one
  // byte.
  if (instrument.looped &&
      (instrument.loop_begin >= instrument.loop_end || instrument.loop_end > instrument.sample.size()))
    Reject(where + ": loop outside the sample");
}

void WriteInstrumentHeader(ByteWriter& out, size_t at, const S3mInstrument& instrument) {
  // The name comes before the test so that empty entries can carry text. The rest of their header
  // stays zero, which makes the type 0.
  out.Text(at + kInsNameOffset, instrument.name, kInsNameBytes);
  if (!instrument.is_sample) return;
  out.U8(at + kInsTypeOffset, 1);
  out.U32(at + kInsLengthOffset, static_cast<uint32_t>(instrument.sample.size()));
  // Loop points of a sample that is not looped are written as 0, whatever the instrument holds,
  // and were not checked.
  out.U32(at + kInsLoopBeginOffset, instrument.looped ? instrument.loop_begin : 0);
  out.U32(at + kInsLoopEndOffset, instrument.looped ? instrument.loop_end : 0);
  out.U8(at + kInsVolumeOffset, instrument.volume);
  out.U8(at + kInsFlagsOffset, instrument.looped ? 1 : 0);
  out.U32(at + kInsC2SpdOffset, instrument.c2spd);
  out.Signature(at + kInsSignatureOffset, "SCRS");
}

}  // namespace

void PlaceEvent(S3mModule& module, int pattern, int row, int channel, const S3mEvent& event) {
  if (pattern < 0 || pattern > 255 || row < 0 || row >= kS3mRows || channel < 0 || channel >= kS3mChannels)
    throw std::out_of_range("S3M module: no cell at pattern " + std::to_string(pattern) + " row " +
                            std::to_string(row) + " channel " + std::to_string(channel));
  // Skipped pattern numbers are filled with default patterns: placing into pattern 4 of an empty
  // module creates patterns 0 to 4. An event already in the cell is replaced.
  if (module.patterns.size() <= static_cast<size_t>(pattern)) module.patterns.resize(pattern + 1);
  module.patterns[pattern].rows[row][channel] = event;
}

std::vector<uint8_t> WriteS3m(const S3mModule& module) {
  // The counts are checked before any layout is computed, because the sizes and table offsets
  // below depend on them.
  if (module.orders.size() > 256) Reject("more than 256 order entries");
  if (module.instruments.size() > 99) Reject("more than 99 instruments");
  if (module.patterns.size() > 254) Reject("more than 254 patterns");
  if (module.master_volume > 127) Reject("master volume above 127");

  const size_t order_count = module.orders.size();
  const size_t instrument_count = module.instruments.size();
  const size_t pattern_count = module.patterns.size();

  // Reserves the header and all three tables. With 10 orders, 14 instruments and 5 patterns that
  // is 96 + 10 + 28 + 10 = 144 bytes.
  std::vector<uint8_t> bytes(kHeaderBytes + order_count + 2 * instrument_count + 2 * pattern_count, 0);
  ByteWriter out(bytes);
  out.Text(kTitleOffset, module.title, kTitleBytes);
  out.U8(kMarkerOffset, 0x1A);
  out.U8(kTypeOffset, 16);
  out.U16(kOrdNumOffset, static_cast<uint16_t>(order_count));
  out.U16(kInsNumOffset, static_cast<uint16_t>(instrument_count));
  out.U16(kPatNumOffset, static_cast<uint16_t>(pattern_count));
  out.U16(kTrackerOffset, kTrackerVersion);
  out.U16(kFormatOffset, kUnsignedSamples);
  out.Signature(kSignatureOffset, "SCRM");
  out.U8(kGlobalVolumeOffset, module.global_volume);
  out.U8(kSpeedOffset, module.initial_speed);
  out.U8(kTempoOffset, module.initial_tempo);
  // The top bit means stereo, which is why the volume may not exceed 127: volume 48 in stereo
  // gives 0xB0.
  out.U8(kMasterVolumeOffset, static_cast<uint8_t>(module.master_volume | (module.stereo ? 0x80 : 0)));
  out.U8(kUltraClickOffset, 16);
  // One byte per channel; the header has room for 32 of them, from 0x40 to 0x5F.
  for (size_t c = 0; c < module.channel_settings.size(); ++c)
    out.U8(kChannelsOffset + c, module.channel_settings[c]);
  for (size_t i = 0; i < order_count; ++i) out.U8(kHeaderBytes + i, module.orders[i]);
  // The tables follow the order list without padding. With 10 orders and 14 instruments, the
  // instrument pointers start at 106 and the pattern pointers at 134.
  const size_t instrument_pointers = kHeaderBytes + order_count;
  const size_t pattern_pointers = instrument_pointers + 2 * instrument_count;

  // The instrument headers, one after another in instrument order.
  const size_t first_header = out.AlignToParagraph();
  // A header is 80 bytes, five whole paragraphs, so once the first is aligned all of them are. The
  // space must exist before the writer fills it.
  bytes.resize(first_header + kInstrumentBytes * instrument_count, 0);
  for (size_t i = 0; i < instrument_count; ++i) {
    // Messages number the instruments from 1, as pattern data does.
    CheckInstrument(module.instruments[i], i + 1);
    const size_t at = first_header + kInstrumentBytes * i;
    out.U16(instrument_pointers + 2 * i, Parapointer(at));
    WriteInstrumentHeader(out, at, module.instruments[i]);
  }

  // The packed patterns, each led by its packed length (which counts itself).
  for (size_t p = 0; p < pattern_count; ++p) {
    const std::vector<uint8_t> packed = PackPattern(module.patterns[p], static_cast<int>(p));
    const size_t at = out.AlignToParagraph();
    out.U16(pattern_pointers + 2 * p, Parapointer(at));
    // Makes room for the length word, which the writer could not store past the end. A pattern
    // packed into 64 bytes gets the length 66.
    bytes.resize(at + 2, 0);
    out.U16(at, static_cast<uint16_t>(packed.size() + 2));
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }

  // The sample data.
  for (size_t i = 0; i < instrument_count; ++i) {
    const S3mInstrument& instrument = module.instruments[i];
    if (!instrument.is_sample) continue;
    const size_t at = out.AlignToParagraph();
    const uint16_t pointer = Parapointer(at);
    // The header was written earlier with this field at zero; the sample's place is known only
    // now, after the patterns and the samples before it.
    out.U16(first_header + kInstrumentBytes * i + kInsMemSegOffset, pointer);
    bytes.insert(bytes.end(), instrument.sample.begin(), instrument.sample.end());
  }
  // Pads the end with zeros, so the file is a whole number of paragraphs long.
  out.AlignToParagraph();
  return bytes;
}

}  // namespace content
