// Writing pictures as PNG files (libpng), the same bytes for the same picture
// on every run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pc/host.h"

// An RGB picture, 8 bits per component, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width × height × 3
};

// A picture of at most 256 colours: indices into a palette of red, green, blue.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 1..256 colours × red, green, blue
  std::vector<uint8_t> indices;  // width × height, rows top to bottom
};

// Both throw std::runtime_error naming the file when it cannot be written.
void WritePngFile(const std::filesystem::path& path, const RgbImage& image);
// Indexed pictures are compressed at zlib's level 3: a third of the time of
// its default level, for about a fifth more bytes.
void WritePngFile(const std::filesystem::path& path, const IndexedImage& image);

// Writes indexed pictures as PNG files on worker threads, in any order; each
// file is as WritePngFile makes it.
class PngWriters {
 public:
  explicit PngWriters(unsigned threads);
  // Waits until every picture handed over is written.
  ~PngWriters();
  PngWriters(const PngWriters&) = delete;
  PngWriters& operator=(const PngWriters&) = delete;

  // Hands a picture over; waits while many are waiting already. Throws the
  // error of a file that could not be written since the last call.
  void Write(std::filesystem::path path, IndexedImage image);
  // Waits until every picture is written; throws the first error.
  void Finish();

 private:
  void Work();
  void ThrowError();

  std::mutex mutex_;
  // Each side sleeps on its own: a worker waits for a picture, the thread
  // handing them over for room in the queue or the end of the work. Waking a
  // thread costs the waker a system call, so the handing thread wakes one
  // worker for a batch of pictures and each worker that takes one wakes the
  // next while pictures are left.
  std::condition_variable work_waiting_;
  std::condition_variable work_done_;
  std::deque<std::pair<std::filesystem::path, IndexedImage>> waiting_;
  size_t busy_ = 0;
  size_t limit_;
  size_t batch_;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

// What the monitor shows for a scan-out, at the show's own size: the frame at
// 320×200 in the DAC's colours, the text screen at 640×400 in the sixteen
// text colours.
IndexedImage ScanOutImage(const pc::ScanOut& scan_out);
