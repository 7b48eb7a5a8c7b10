#include "host/recorder.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "host/screen_image.h"
#include "pc/output_file.h"

namespace {

// The cards hand their samples over every 10 ms; sound is mixed this many
// frames behind the picture so that all of it has come.
constexpr uint64_t kSoundHoldFrames = 7;

// The encoder's threads in each piece are fixed so that a recording is the
// same on every machine (the number of pieces encoded at once does not
// change it); a keyframe every two seconds keeps seeking quick.
constexpr const char* kEncoderThreads = "4";
constexpr const char* kKeyframeInterval = "140";

// A colour as one word whose first three bytes in memory are red, green and
// blue.
static_assert(std::endian::native == std::endian::little);
uint32_t PackedRgb(Rgb c) { return c.r | c.g << 8 | static_cast<uint32_t>(c.b) << 16; }

// Writes the colour of each of `count` pixels as three bytes: two pixels at a
// time in one 8-byte store, whose last two bytes the next store covers, and
// the last pixels three bytes each so that nothing is written past the end.
template <typename Pixel, typename Colour>
void PutPackedRgb(const Pixel* pixels, size_t count, Colour colour, uint8_t* out) {
  size_t i = 0;
  for (; i + 3 <= count; i += 2) {
    const uint64_t pair = colour(pixels[i]) | uint64_t{colour(pixels[i + 1])} << 24;
    std::memcpy(out + i * 3, &pair, 8);
  }
  for (; i < count; ++i) {
    const uint32_t word = colour(pixels[i]);
    std::memcpy(out + i * 3, &word, 3);
  }
}

// A value of an ffmetadata file: its special characters escaped.
std::string MetadataValue(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A fresh hidden directory beside `file`, for the pieces of its recording:
// .NAME.fluxor-PID-XXXXXX, so that a later run can tell whether its run is
// still going.
std::filesystem::path MakeWorkDirectory(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  if (parent.empty()) parent = ".";
  std::string pattern = (parent / (pc::HiddenPrefix(file) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  return pattern;
}

// ffmpeg's arguments for encoding the raw pictures on its standard input,
// frames (320×200) or text screens (640×400) as `graphics` says, into `video`.
std::vector<std::string> EncoderArguments(Recorder::Format format, bool graphics,
                                          const std::filesystem::path& video) {
  const std::string size = graphics ? std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight)
                                    : std::to_string(kTextWidth) + "x" + std::to_string(kTextHeight);
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                   "-pixel_format", "rgb24", "-video_size", size,
                                   "-framerate", std::to_string(kRecordFramesPerSecond), "-i", "pipe:0"};
  if (format == Recorder::Format::kMp4) {
    // For watching and sharing: H.264 in 4:2:0 at 1600×1200, with the colours
    // converted and marked as HD video players expect them. The colours are
    // converted at the picture's own size and then enlarged pixel for pixel,
    // which costs a twenty-fifth of converting the enlarged picture. A
    // colour sample of 4:2:0 covers 2×2 pixels of the enlarged frame; one in
    // five across falls on two of the frame's pixels and is their average
    // (widened five times, halved by area, then heightened six times: the
    // same picture as halving the whole enlarged frame's colours by area).
    const std::string enlarge =
        graphics ? "scale=1600:200:flags=neighbor,scale=flags=area,format=yuv422p,scale=1600:1200:flags=neighbor"
                 : "scale=1280:800:flags=neighbor,pad=1600:1200:160:200";
    // Superfast without its adaptive B-frames and scene-cut search, whose
    // look-ahead costs a quarter of the encoding: the keyframes come every
    // two seconds all the same.
    args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv444p," + enlarge +
                                         ",format=yuv420p",
                             "-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-x264-params",
                             "b-adapt=0:scenecut=0", "-colorspace", "bt709", "-color_primaries", "bt709",
                             "-color_trc", "bt709", "-color_range", "tv"});
  } else {
    // For keeping: every RGB pixel exactly as shown, at 640×400 with pixels
    // 5:6, so that the picture is 4:3.
    args.insert(args.end(), {"-vf", std::string(graphics ? "scale=640:400:flags=neighbor," : "") + "setsar=5/6",
                             "-c:v", "libx264rgb", "-preset", "fast", "-qp", "0", "-pix_fmt", "rgb24"});
  }
  // The pieces encoded at once keep the cores busy: the filters run in one
  // thread (the picture is the same with any number).
  args.insert(args.end(), {"-g", kKeyframeInterval, "-threads", kEncoderThreads, "-filter_threads", "1",
                           "-fflags", "+bitexact",
                           "-flags:v", "+bitexact", "-f", "nut", "-y", video.string()});
  return args;
}

// ffmpeg's arguments for joining the pieces of encoded video (listed in the
// file `pieces`) and putting them, the sound track and the chapters into
// `recording` without encoding the video again.
std::vector<std::string> AssemblyArguments(Recorder::Format format, const std::filesystem::path& pieces,
                                           const std::filesystem::path& sound, const std::filesystem::path& chapters,
                                           const std::filesystem::path& recording) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "concat",
                                   "-safe", "0", "-i", pieces.string(),
                                   "-i", sound.string(), "-f", "ffmetadata", "-i", chapters.string(),
                                   "-map", "0:v", "-map", "1:a", "-map_metadata", "2", "-map_chapters", "2",
                                   "-c:v", "copy"};
  if (format == Recorder::Format::kMp4) {
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
  } else {
    args.insert(args.end(), {"-c:a", "flac"});
  }
  args.insert(args.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", "-y", recording.string()});
  return args;
}

}  // namespace

int DrawScanOutRgb(const pc::ScanOut& scan_out, std::vector<uint8_t>& rgb) {
  if (scan_out.graphics) {
    constexpr size_t kPixels = size_t{kFrameWidth} * kFrameHeight;
    rgb.resize(kPixels * 3);
    std::array<uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) colours[static_cast<size_t>(i)] = PackedRgb(DacColour(scan_out.dac, i));
    PutPackedRgb(scan_out.pixels, kPixels, [&colours](uint8_t index) { return colours[index]; }, rgb.data());
    return kFrameWidth;
  }
  // The screen is drawn with each colour as its packed bytes.
  std::array<uint32_t, 16> colours;
  for (int i = 0; i < 16; ++i) colours[static_cast<size_t>(i)] = PackedRgb(TextColour(i));
  std::vector<uint32_t> screen(size_t{kTextWidth} * kTextHeight);
  DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, TextBlinkAt(scan_out.time), colours,
                 screen.data(), kTextWidth);
  rgb.resize(screen.size() * 3);
  PutPackedRgb(screen.data(), screen.size(), std::identity{}, rgb.data());
  return kTextWidth;
}

std::vector<Chapter> ChaptersOf(const std::vector<std::pair<pc::Nanos, std::string>>& scenes, pc::Nanos origin,
                                pc::Nanos duration) {
  std::vector<Chapter> chapters;
  for (const auto& [time, name] : scenes) {
    const pc::Nanos start = std::max<pc::Nanos>(time - origin, 0);
    if (start >= duration) break;
    // A later scene at the same moment replaces the chapter: it is what shows.
    if (!chapters.empty() && chapters.back().start == start) chapters.pop_back();
    chapters.push_back({start, name});
  }
  if (chapters.empty() || chapters.front().start > 0) chapters.insert(chapters.begin(), {0, "setup"});
  return chapters;
}

std::optional<Recorder::Format> Recorder::FormatOf(const std::filesystem::path& path) {
  const std::string extension = Lower(path.extension().string());
  if (extension == ".mp4") return Format::kMp4;
  if (extension == ".mkv") return Format::kMkv;
  return std::nullopt;
}

Recorder::Recorder(const RecorderOptions& options) : options_(options) {
  if (!options_.video_path.empty()) {
    const std::optional<Format> format = FormatOf(options_.video_path);
    if (!format) throw std::runtime_error("a recording is .mp4 or .mkv, not " + options_.video_path.string());
    format_ = *format;
    const std::optional<std::filesystem::path> ffmpeg = FindFfmpeg();
    if (!ffmpeg) throw std::runtime_error(FfmpegMissingMessage());
    ffmpeg_ = *ffmpeg;
    work_dir_ = MakeWorkDirectory(options_.video_path);
  }
  try {
    if (!options_.wav_path.empty()) wav_.emplace(options_.wav_path, SoundTrack::kRateHz, SoundTrack::kChannels);
    if (!work_dir_.empty()) {
      // The track the recording is put together from (a --wav that is a
      // pipe or a device cannot be read back).
      sound_.emplace(work_dir_ / "sound.wav", SoundTrack::kRateHz, SoundTrack::kChannels);
    }
  } catch (...) {
    RemoveFiles();
    throw;
  }
}

Recorder::~Recorder() {
  if (!finished_) RemoveFiles();
}

void Recorder::RemoveFiles() {
  encoders_.clear();
  // Unfinished, they go without taking their names.
  wav_.reset();
  sound_.reset();
  std::error_code ignored;
  if (!work_dir_.empty()) std::filesystem::remove_all(work_dir_, ignored);
}

int64_t Recorder::TrackFramesFor(uint64_t frames) {
  return static_cast<int64_t>(frames) * SoundTrack::kRateHz / kRecordFramesPerSecond;
}

void Recorder::Frame(const pc::ScanOut& scan_out) {
  if (frames_ == 0) {
    origin_ = scan_out.time;
    track_.StartAt(origin_);
  }
  if (!work_dir_.empty()) {
    if (encoders_.empty() || encoding_graphics_ != scan_out.graphics || frames_ - piece_starts_.back() == kPieceFrames)
      StartPiece(scan_out.graphics);
    std::vector<uint8_t> picture;
    DrawScanOutRgb(scan_out, picture);
    encoders_.back()->Write(std::move(picture));
  }
  ++frames_;
  if (frames_ > kSoundHoldFrames) WriteSound(TrackFramesFor(frames_ - kSoundHoldFrames));
}

std::filesystem::path Recorder::PiecePath(size_t piece) const {
  return work_dir_ / ("video-" + std::to_string(piece) + ".nut");
}

// The piece so far is complete (it goes on being encoded) and the next one
// begins with its own ffmpeg, once fewer than kPiecesAtOnce are left.
void Recorder::StartPiece(bool graphics) {
  if (!encoders_.empty()) encoders_.back()->EndInput();
  if (encoders_.size() == kPiecesAtOnce) {
    encoders_.front()->Finish();
    encoders_.pop_front();
  }
  encoders_.push_back(std::make_unique<FfmpegFeed>(ffmpeg_,
                                                   EncoderArguments(format_, graphics, PiecePath(piece_starts_.size())),
                                                   options_.video_path, "encoding the video"));
  encoding_graphics_ = graphics;
  piece_starts_.push_back(frames_);
}

void Recorder::Audio(const pc::AudioBlock& block) { track_.Add(block); }

void Recorder::SceneStarted(pc::Nanos time, std::string_view name) { scenes_.emplace_back(time, name); }

void Recorder::WriteSound(int64_t end) {
  std::vector<int16_t> samples = track_.Mix(end);
  if (wav_) wav_->Write(samples);
  if (sound_) sound_->Write(samples);
}

void Recorder::Finish() {
  if (frames_ == 0) throw std::runtime_error("nothing was recorded: the show ended before its first frame");
  WriteSound(TrackFramesFor(frames_));
  if (!encoders_.empty()) {
    sound_->Close();
    for (const std::unique_ptr<FfmpegFeed>& encoder : encoders_) encoder->EndInput();
    for (; !encoders_.empty(); encoders_.pop_front()) encoders_.front()->Finish();
    Assemble();
  }
  // The sound track takes its name last, when everything else has worked.
  if (wav_) wav_->Close();
  finished_ = true;
  if (!work_dir_.empty()) std::filesystem::remove_all(work_dir_);
}

void Recorder::Assemble() {
  const pc::Nanos duration = static_cast<pc::Nanos>(frames_) * pc::kNanosPerSecond / kRecordFramesPerSecond;
  const std::vector<Chapter> chapters = ChaptersOf(scenes_, origin_, duration);
  const std::filesystem::path chapters_path = work_dir_ / "chapters.txt";
  {
    std::ofstream out(chapters_path);
    out << ";FFMETADATA1\ntitle=Fluxor\n";
    for (size_t i = 0; i < chapters.size(); ++i) {
      const pc::Nanos end = i + 1 < chapters.size() ? chapters[i + 1].start : duration;
      out << "[CHAPTER]\nTIMEBASE=1/1000000000\nSTART=" << chapters[i].start << "\nEND=" << end
          << "\ntitle=" << MetadataValue(chapters[i].title) << "\n";
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + options_.video_path.string() + ": its chapters failed");
  }
  const std::filesystem::path pieces_path = work_dir_ / "pieces.txt";
  {
    std::ofstream out(pieces_path);
    // Each piece lasts exactly its frames, whatever its last frame's time
    // says: its length in whole microseconds, from frame times rounded so
    // that the pieces add up without drifting.
    const auto microseconds = [](uint64_t frame) {
      return (frame * 1'000'000 + kRecordFramesPerSecond / 2) / kRecordFramesPerSecond;
    };
    out << "ffconcat version 1.0\n";
    for (size_t piece = 0; piece < piece_starts_.size(); ++piece) {
      const uint64_t end = piece + 1 < piece_starts_.size() ? piece_starts_[piece + 1] : frames_;
      const uint64_t length = microseconds(end) - microseconds(piece_starts_[piece]);
      char duration[32];
      std::snprintf(duration, sizeof duration, "%llu.%06llu", static_cast<unsigned long long>(length / 1'000'000),
                    static_cast<unsigned long long>(length % 1'000'000));
      out << "file " << PiecePath(piece).filename().string() << "\nduration " << duration << "\n";
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + options_.video_path.string() + ": its list of pieces failed");
  }
  const std::filesystem::path assembled = work_dir_ / ("recording" + options_.video_path.extension().string());
  const std::vector<std::string> args =
      AssemblyArguments(format_, pieces_path, sound_->path(), chapters_path, assembled);
  FfmpegRun(ffmpeg_, args, false, options_.video_path).Finish("putting the recording together");
  std::error_code error;
  std::filesystem::rename(assembled, options_.video_path, error);
  if (error) throw std::runtime_error("cannot write " + options_.video_path.string() + ": " + error.message());
}
