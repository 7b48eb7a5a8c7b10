/*
 * Encodes pictures as PNG files, directly or on a pool of threads, and makes indexed pictures from
 * scan-outs. RGB pictures use libpng's simplified interface; indexed ones go row by row, with
 * libpng's error jumps turned into exceptions after the file is closed. PngWriters shares a
 * bounded queue under mutex_: Write fills it, Work takes from it and compresses with the lock
 * released, and a failure waits in error_ until Write or Finish throws it.
 */
#include "host/png_file.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "host/screen_image.h"

namespace {

constexpr int kIndexedLevel = 3;
// Pictures waiting before the thread handing them over wakes a worker.
constexpr size_t kWakeBatch = 8;

void AppendColour(std::vector<uint8_t>& palette, Rgb c) { palette.insert(palette.end(), {c.r, c.g, c.b}); }

void Write(const std::filesystem::path& path, png_image& png, const void* pixels, const void* colormap) {
  png.version = PNG_IMAGE_VERSION;
  // The row stride of 0 lets libpng work it out from the width and format the caller has set.
  if (!png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, colormap)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + png.message);
  }
}

// libpng reports errors by jumping back to the setjmp in WriteIndexed, with
// its message kept here.
struct PngError {
  std::jmp_buf jump;
  char message[256] = "";
};

// libpng requires that an error handler not return, so this one leaves by the jump.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  std::longjmp(error->jump, 1);
}

// Given so that libpng's default handler does not print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

// Writes `image` to `file`; false with `error.message` set when libpng fails.
// (Only plain data lives across the setjmp.)
bool WriteIndexed(std::FILE* file, const IndexedImage& image, PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (png == nullptr) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Returns 0 when first passed and 1 when OnPngError jumps back, from whichever libpng call below
  // failed.
  if (setjmp(error.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Checked only now because png_error needs the jump target to be set.
  if (info == nullptr) png_error(png, "out of memory");
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(image.palette.data()),
               static_cast<int>(image.palette.size() / 3));
  png_set_compression_level(png, kIndexedLevel);
  // Palette indices are labels, not amounts, so filtering by differences between neighbours seldom
  // helps them compress.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePngFile(const std::filesystem::path& path, const RgbImage& image) {
  png_image png{};
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  Write(path, png, image.rgb.data(), nullptr);
}

void WritePngFile(const std::filesystem::path& path, const IndexedImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
  PngError error;
  const bool written = WriteIndexed(file, image, error);
  // Closed before either throw, so a failure does not leak the handle. Closing flushes the last
  // bytes and can itself fail, as on a full disk.
  const bool closed = std::fclose(file) == 0;
  if (!written) throw std::runtime_error("cannot write " + path.string() + ": " + error.message);
  if (!closed) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Zero threads count as one. The batch must not exceed the limit, or Write could block on a full
// queue with no worker woken: one thread gives limit 2 and batch 2, sixteen give 32 and 8.
PngWriters::PngWriters(unsigned threads)
    : limit_(2 * static_cast<size_t>(std::max(threads, 1u))), batch_(std::min<size_t>(kWakeBatch, limit_)) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { Work(); });
}

PngWriters::~PngWriters() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a worker cannot test the flag, miss the notification and then sleep
    // for good.
    stopping_ = true;
  }
  work_waiting_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PngWriters::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // An empty queue here means stopping_ is set. While pictures are left, a stopping worker goes
    // on taking them.
    if (waiting_.empty()) return;
    auto [path, image] = std::move(waiting_.front());
    waiting_.pop_front();
    // Raised under the same lock as the removal, so Finish cannot see an empty queue and no busy
    // worker while a picture is in hand.
    ++busy_;
    const bool more = !waiting_.empty();
    lock.unlock();
    if (more) work_waiting_.notify_one();
    std::exception_ptr error;
    try {
      WritePngFile(path, image);
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is carried to the
      // handing thread.
      error = std::current_exception();
    }
    lock.lock();
    --busy_;
    if (error && !error_) error_ = error;
    work_done_.notify_one();
  }
}

// Called with mutex_ held. Clearing error_ first means each kept error is thrown once.
void PngWriters::ThrowError() {
  if (!error_) return;
  std::exception_ptr error = std::exchange(error_, nullptr);
  std::rethrow_exception(error);
}

void PngWriters::Write(std::filesystem::path path, IndexedImage image) {
  std::unique_lock lock(mutex_);
  // An error ends the wait as well; the picture of the call that throws is not queued.
  work_done_.wait(lock, [this] { return waiting_.size() < limit_ || error_; });
  ThrowError();
  waiting_.emplace_back(std::move(path), std::move(image));
  // With a batch of 8, the first seven pictures may lie in the queue until the eighth arrives or
  // Finish wakes the workers.
  const bool wake = waiting_.size() >= batch_;
  lock.unlock();
  if (wake) work_waiting_.notify_one();
}

void PngWriters::Finish() {
  // A queue shorter than a batch may have woken nobody. Notifying before locking loses nothing,
  // since the pictures are already queued and a worker checks for them before it sleeps.
  work_waiting_.notify_all();
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
  ThrowError();
}

IndexedImage ScanOutImage(const pc::ScanOut& scan_out) {
  IndexedImage image;
  std::vector<uint32_t> indices;
  if (scan_out.graphics) {
    for (int i = 0; i < 256; ++i) AppendColour(image.palette, DacColour(scan_out.dac, i));
    image.width = kFrameWidth;
    image.height = kFrameHeight;
    // In graphics each pixel byte is already a DAC index, so the pixels are copied as they are.
    image.indices.assign(scan_out.pixels, scan_out.pixels + kFrameWidth * kFrameHeight);
    return image;
  }
  // The screen is drawn with each colour's number as its packed value.
  std::array<uint32_t, 16> numbers;
  for (uint32_t i = 0; i < 16; ++i) {
    numbers[i] = i;
    AppendColour(image.palette, TextColour(static_cast<int>(i)));
  }
  image.width = kTextWidth;
  image.height = kTextHeight;
  indices.resize(kTextWidth * kTextHeight);
  DrawTextScreen(scan_out.text, scan_out.cursor_row, scan_out.cursor_col, TextBlinkAt(scan_out.time), numbers,
                 indices.data(), kTextWidth);
  // The drawn values are only 0 to 15, so narrowing them to bytes loses nothing.
  image.indices.assign(indices.begin(), indices.end());
  return image;
}
