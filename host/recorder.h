// Recording a headless run: the picture of every retrace as video at 70
// frames per second through ffmpeg, the cards' sound as one 48 kHz stereo
// track in step with it, one chapter per scene, and the track alone as WAV.
//
// The video is encoded while the show runs: each frame goes at its own size
// (320×200, or 640×400 for the text screen) into an ffmpeg's standard input,
// which enlarges and encodes it. The frames are encoded in pieces, each with
// its own ffmpeg: a piece ends where the picture changes size and after
// kPieceFrames frames, and several pieces are encoded at once, each fed from
// a queue while the show goes on. (One encoder alone keeps few of a
// machine's cores busy.) The sound goes to a WAV file as it is mixed.
// When the show has ended, a last ffmpeg run joins the pieces and puts
// video, sound and chapters into the final file without encoding the video
// again. Until then everything lives in a hidden working directory beside
// the recording, which goes away however the run ends (short of SIGKILL:
// then the next recording of that name removes it). The recording and the
// WAV take their names only when complete.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/audio_mix.h"
#include "host/recorder_ffmpeg.h"
#include "host/recorder_wav.h"
#include "pc/host.h"

inline constexpr int kRecordFramesPerSecond = 70;
// The longest piece of a recording: 4 s, two keyframe intervals.
inline constexpr uint64_t kPieceFrames = 280;
// Pieces encoded at once; the machine waits for the oldest before it starts
// one more.
inline constexpr size_t kPiecesAtOnce = 4;

// What goes into the pipe for a scan-out: the 320×200 frame in the DAC's
// colours or the 640×400 text screen in the text colours, RGB, rows top to
// bottom. Returns the picture's width (its height follows).
//
// The .mp4 shows it at 1600×1200: the frame with every pixel a block of 5×6
// (exactly 4:3), the text screen with every pixel a block of 2×2, centred on
// black. (The text screen filled the same 4:3 monitor, which would make its
// pixels 2.5×3; of the whole factors that fit, 2×2 keeps its shape
// closest.) The .mkv keeps every pixel at 640×400 with pixels 5:6 (4:3 on
// screen): the frame's pixels as blocks of 2×2, the text screen as it is.
int DrawScanOutRgb(const pc::ScanOut& scan_out, std::vector<uint8_t>& rgb);

struct RecorderOptions {
  std::filesystem::path video_path;  // F.mp4 (H.264 and AAC) or F.mkv (lossless RGB and FLAC); empty: none
  std::filesystem::path wav_path;    // the sound track alone; empty: none
};

// A chapter of a recording: from `start` (since its first frame) on.
struct Chapter {
  pc::Nanos start;
  std::string title;
  bool operator==(const Chapter&) const = default;
};

// The chapters of a recording of `duration` whose first frame is at machine
// time `origin`, from the scene starts of the run: a scene that began before
// the first frame (the recording started part-way) opens it at 0, and the
// time before the first scene is the "setup" chapter.
std::vector<Chapter> ChaptersOf(const std::vector<std::pair<pc::Nanos, std::string>>& scenes, pc::Nanos origin,
                                pc::Nanos duration);

class Recorder {
 public:
  enum class Format { kMp4, kMkv };
  // The format a file name asks for by its extension (.mp4 or .mkv, any case).
  static std::optional<Format> FormatOf(const std::filesystem::path& path);

  // Starts ffmpeg (for a video) and creates the files. Throws
  // std::runtime_error when ffmpeg is missing or a file cannot be made.
  explicit Recorder(const RecorderOptions& options);
  // A recording that was not finished leaves no files behind, and whatever
  // its names held before stays as it was.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The scan-outs in order, one per retrace; the first is the recording's
  // first frame.
  void Frame(const pc::ScanOut& scan_out);
  void Audio(const pc::AudioBlock& block);
  void SceneStarted(pc::Nanos time, std::string_view name);

  // Ends the recording after its last frame: the rest of the sound, then the
  // final file. Throws std::runtime_error when nothing was recorded or ffmpeg
  // failed.
  void Finish();

  uint64_t frames() const { return frames_; }

 private:
  // Sound track frames that belong to the first `frames` video frames.
  static int64_t TrackFramesFor(uint64_t frames);
  std::filesystem::path PiecePath(size_t piece) const;
  void StartPiece(bool graphics);
  void WriteSound(int64_t end);
  void Assemble();
  void RemoveFiles();

  RecorderOptions options_;
  Format format_ = Format::kMp4;
  std::filesystem::path ffmpeg_;
  std::filesystem::path work_dir_;  // empty: no video
  std::deque<std::unique_ptr<FfmpegFeed>> encoders_;  // the pieces being encoded, oldest first
  bool encoding_graphics_ = false;  // the last piece's frames are 320×200, not the text screen
  std::vector<uint64_t> piece_starts_;  // the first frame of each piece
  std::optional<WavFile> wav_;          // --wav
  std::optional<WavFile> sound_;        // the track in the working directory, for the video

  SoundTrack track_;
  std::vector<std::pair<pc::Nanos, std::string>> scenes_;
  pc::Nanos origin_ = 0;
  uint64_t frames_ = 0;
  bool finished_ = false;
};
