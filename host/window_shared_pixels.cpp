#include "host/window_shared_pixels.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <vector>

namespace {

// A server that has not said within this time that it has read the pixels
// is not waited for any longer: the picture goes on.
constexpr std::chrono::milliseconds kLongestWait{1000};

// The error code of the last X request that failed while KeepError was the
// error handler (Xlib's own would end the process).
int kept_error = 0;
int KeepError(Display*, XErrorEvent* error) {
  kept_error = error->error_code;
  return 0;
}

// While it lasts, failed X requests are kept rather than fatal.
class ErrorTrap {
 public:
  ErrorTrap() : previous_(XSetErrorHandler(KeepError)) { kept_error = 0; }
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Whether a request sent so far on `display` failed.
  bool Failed(Display* display) const {
    XSync(display, False);
    return kept_error != 0;
  }

 private:
  XErrorHandler previous_;
};

}  // namespace

struct SharedPixels::Connection {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  int completion_type = 0;  // the event that says a put has been read

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (gc) XFreeGC(display, gc);
    if (display) XCloseDisplay(display);
  }
};

// One image of the window's size in a shared memory segment, and an SDL
// surface over its pixels.
struct SharedPixels::Segment {
  Display* display = nullptr;
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  bool attached = false;
  SDL_Surface* surface = nullptr;

  explicit Segment(Display* d) : display(d) { info.shmaddr = reinterpret_cast<char*>(-1); }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment() {
    if (surface) SDL_FreeSurface(surface);
    // The server lets go of the segment in turn, after any put before.
    if (attached) XShmDetach(display, &info);
    if (info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
    if (image) {
      image->data = nullptr;  // not Xlib's to free
      XDestroyImage(image);
    }
  }
};

namespace {

// Whether `image` holds 32-bit pixels in this machine's byte order, which
// the window's drawing writes as whole words.
bool WordPixels(const XImage& image) {
  const int order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
  return image.bits_per_pixel == 32 && image.byte_order == order;
}

}  // namespace

SharedPixels::SharedPixels(std::unique_ptr<Connection> connection, uint32_t format)
    : connection_(std::move(connection)), format_(format) {}

SharedPixels::~SharedPixels() {
  AwaitServer();
  segment_.reset();
}

std::unique_ptr<SharedPixels> SharedPixels::Open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  // Kept until after a failed start is undone.
  const ErrorTrap trap;
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(DisplayString(info.info.x11.display));
  Display* display = connection->display;
  if (!display || !XShmQueryExtension(display)) return nullptr;
  connection->window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, connection->window, &attributes)) return nullptr;
  connection->visual = attributes.visual;
  connection->depth = attributes.depth;
  const Visual& visual = *attributes.visual;
  const uint32_t format =
      SDL_MasksToPixelFormatEnum(32, static_cast<uint32_t>(visual.red_mask), static_cast<uint32_t>(visual.green_mask),
                                 static_cast<uint32_t>(visual.blue_mask), 0);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
  connection->gc = XCreateGC(display, connection->window, 0, nullptr);
  if (trap.Failed(display)) return nullptr;
  connection->completion_type = XShmGetEventBase(display) + ShmCompletion;
  std::unique_ptr<SharedPixels> pixels(new SharedPixels(std::move(connection), format));
  // The first segment tells whether the server can attach this process's
  // memory at all (it cannot from another machine).
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window, &w, &h);
  bool fresh = false;
  if (!pixels->Pixels(w, h, fresh)) return nullptr;
  return pixels;
}

SDL_Surface* SharedPixels::Pixels(int w, int h, bool& fresh) {
  AwaitServer();
  fresh = false;
  if (segment_ && segment_->surface->w == w && segment_->surface->h == h) return segment_->surface;
  fresh = true;
  segment_.reset();
  if (w <= 0 || h <= 0) return nullptr;
  const Connection& c = *connection_;
  auto segment = std::make_unique<Segment>(c.display);
  segment->image = XShmCreateImage(c.display, c.visual, static_cast<unsigned>(c.depth), ZPixmap, nullptr,
                                   &segment->info, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!segment->image || !WordPixels(*segment->image)) return nullptr;
  const size_t bytes = static_cast<size_t>(segment->image->bytes_per_line) * static_cast<size_t>(h);
  segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment->info.shmid < 0) return nullptr;
  segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
  segment->info.readOnly = False;
  if (segment->info.shmaddr != reinterpret_cast<char*>(-1)) {
    segment->image->data = segment->info.shmaddr;
    const ErrorTrap trap;
    XShmAttach(c.display, &segment->info);
    segment->attached = !trap.Failed(c.display);
  }
  // Gone as soon as both sides have let go of it, however the process ends.
  shmctl(segment->info.shmid, IPC_RMID, nullptr);
  if (!segment->attached) return nullptr;
  segment->surface =
      SDL_CreateRGBSurfaceWithFormatFrom(segment->image->data, w, h, 32, segment->image->bytes_per_line, format_);
  if (!segment->surface) return nullptr;
  segment_ = std::move(segment);
  return segment_->surface;
}

void SharedPixels::Put(const SDL_Rect* rects, int count) {
  if (!segment_) return;
  const Connection& c = *connection_;
  const SDL_Rect whole{0, 0, segment_->surface->w, segment_->surface->h};
  std::vector<SDL_Rect> parts;
  for (int i = 0; i < count; ++i)
    if (SDL_Rect part{}; SDL_IntersectRect(&rects[i], &whole, &part)) parts.push_back(part);
  for (size_t i = 0; i < parts.size(); ++i) {
    // Only the last put asks to be told when it has been read: the server
    // takes them in order.
    const SDL_Rect& part = parts[i];
    XShmPutImage(c.display, c.window, c.gc, segment_->image, part.x, part.y, part.x, part.y,
                 static_cast<unsigned>(part.w), static_cast<unsigned>(part.h), i + 1 == parts.size());
  }
  if (parts.empty()) return;
  XFlush(c.display);
  put_pending_ = true;
}

void SharedPixels::AwaitServer() {
  if (!put_pending_) return;
  put_pending_ = false;
  Display* display = connection_->display;
  const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
  XEvent event;
  while (!XCheckTypedEvent(display, connection_->completion_type, &event)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return;
  }
}
