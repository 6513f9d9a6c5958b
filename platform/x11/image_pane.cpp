/*
 * Draws 32-bit pictures into another client's window: Open connects, arms the error and loss flags
 * and checks the pixel format; then the caller repeats Seen, Pixels and Show. Seen refreshes the
 * size by which Pixels builds its image, so a resize takes effect at the next Pixels after it.
 * Show leaves a shared-memory put in flight, and Pixels waits a bounded time for its completion
 * event before it hands the memory out again. X errors and the loss of the server land in two
 * atomic flags that Seen, Pixels and Show test before they draw or report.
 */
#include "platform/x11/image_pane.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <glog/logging.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/x11/xlib_threads.h"
#include "surviving_display.h"

namespace platform::x11 {

namespace {

// A pane's window belongs to another client and may go at any moment; its errors must not
// reach Xlib's default handler, which ends the process. The handler is the process's: errors
// of our panes' connections mark their pane, others go on to the handler that was there.
std::mutex g_trapMutex;
std::vector<std::pair<Display*, std::atomic<bool>*>> g_trapped;  // guarded by g_trapMutex
XErrorHandler g_previous = nullptr;

int NoteError(Display* d, XErrorEvent* error) {
  {
    std::lock_guard lock(g_trapMutex);
    for (const auto& [display, failed] : g_trapped) {
      if (display == d) {
        *failed = true;
        return 0;
      }
    }
  }
  // Called with the mutex released, so the earlier handler may take its time or lock on its own.
  return g_previous ? g_previous(d, error) : 0;
}

void Trap(Display* d, std::atomic<bool>* failed) {
  static std::once_flag installed;
  std::call_once(installed, [] { g_previous = XSetErrorHandler(NoteError); });
  std::lock_guard lock(g_trapMutex);
  g_trapped.emplace_back(d, failed);
}

void Untrap(Display* d) {
  std::lock_guard lock(g_trapMutex);
  // The entry points into the pane's State, so it must go before that State does.
  std::erase_if(g_trapped, [d](const auto& t) { return t.first == d; });
}

// The server takes a put in this long, or the pane is gone.
constexpr auto kPutBound = std::chrono::milliseconds(250);

}  // namespace

struct ImagePane::State {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  std::atomic<bool> failed{false};  // an X error on this connection
  std::atomic<bool> lost{false};    // the X server has gone: nothing more is drawn
  bool shm = false;
  // −1 matches no event type, so without the extension Handle leaves inFlight alone.
  int completionType = -1;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool inFlight = false;  // a shared-memory put the server has not finished
  int width = 0, height = 0;
  bool covered = false;  // the last visibility notice: wholly covered

  bool Gone() const { return failed || lost; }

  void Handle(const XEvent& e) {
    if (e.type == VisibilityNotify) covered = e.xvisibility.state == VisibilityFullyObscured;
    else if (e.type == completionType) inFlight = false;
  }

  void DrainEvents() {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      Handle(e);
    }
  }

  void WaitTaken() {
    const auto until = std::chrono::steady_clock::now() + kPutBound;
    for (;;) {
      // Events may already sit in Xlib's own queue, where poll would not see them, so the queue is
      // emptied before each sleep.
      DrainEvents();
      if (!inFlight || Gone()) break;
      // Counted from one fixed deadline: a visibility notice after 100 ms leaves 150 ms for the
      // next poll, not a fresh 250.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        LOG(WARNING) << "the X server did not take a preview picture in time";
        break;
      }
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, int(left.count()));
    }
    inFlight = false;
  }

  // An XImage of the window's pixel format; false when it is not 32-bit B, G, R, X.
  bool Usable(const XImage* i) const {
    // With these masks and the low byte first, pixel 0x112233 lies in memory as 33 22 11 00: B, G,
    // R, X.
    return i && depth == 24 && i->bits_per_pixel == 32 && i->byte_order == LSBFirst && visual->red_mask == 0xff0000 &&
           visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
  }

  XImage* SharedImage(int w, int h) {
    XImage* i = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment, unsigned(w), unsigned(h));
    if (!i) return nullptr;
    segment.shmid = shmget(IPC_PRIVATE, size_t(i->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    void* at = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at == reinterpret_cast<void*>(-1)) {
      if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
      XDestroyImage(i);
      return nullptr;
    }
    segment.shmaddr = i->data = static_cast<char*>(at);
    segment.readOnly = False;
    // Brings in the errors of earlier requests first, so that `failed` can then speak for the
    // attach alone.
    XSync(display, False);
    failed = false;
    // XShmAttach only queues its request; a refusal comes as an X error during the XSync, and
    // NoteError sets `failed`.
    const bool attached = XShmAttach(display, &segment) && (XSync(display, False), !failed);
    // Both sides hold it now (or the server never will): it goes when the last lets it go.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
      // A refused attach is no fault of the window: left set, the flag would make the pane Gone
      // and bar the plain image.
      failed = false;
      shmdt(at);
      i->data = nullptr;
      XDestroyImage(i);
      return nullptr;
    }
    return i;
  }

  XImage* PlainImage(int w, int h) {
    XImage* i = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(w), unsigned(h), 32, 0);
    if (!i) return nullptr;
    // From the C heap, because XDestroyImage releases a plain image's data with free.
    i->data = static_cast<char*>(std::calloc(size_t(i->bytes_per_line), size_t(h)));
    if (!i->data) {
      XDestroyImage(i);
      return nullptr;
    }
    return i;
  }

  void FreeImage() {
    if (!image) return;
    // The server may still be reading the pixels of the last put.
    WaitTaken();
    if (shm) {
      XShmDetach(display, &segment);
      XSync(display, False);
      shmdt(segment.shmaddr);
      image->data = nullptr;
    }
    XDestroyImage(image);  // frees a plain image's pixels
    image = nullptr;
  }
};

ImagePane::ImagePane() : s_(std::make_unique<State>()) {}

ImagePane::~ImagePane() {
  if (!s_->display) return;
  s_->FreeImage();
  if (s_->gc) XFreeGC(s_->display, s_->gc);
  // The last round trip collects outstanding errors while the pane is still trapped; after Untrap
  // they would go to the earlier handler.
  XSync(s_->display, False);
  Untrap(s_->display);
  XCloseDisplay(s_->display);
  ForgetSurvivor(s_->display);
}

ImagePane::OpenResult ImagePane::Open(std::uint64_t window, int width, int height) {
  EnableXlibThreads();
  State& s = *s_;
  s.display = XOpenDisplay(nullptr);
  if (!s.display) return OpenResult::kNoDisplay;
  // Armed before the first request that names the foreign window, which may already be gone.
  Trap(s.display, &s.failed);
  SurviveLoss(s.display, &s.lost);
  s.window = static_cast<Window>(window);
  // Rounded down to even numbers: 321 × 241 becomes 320 × 240.
  if (width > 1 && height > 1) XResizeWindow(s.display, s.window, unsigned(width & ~1), unsigned(height & ~1));
  XSelectInput(s.display, s.window, VisibilityChangeMask);
  XWindowAttributes a{};
  // The attributes need a reply, so errors from the resize and the event selection above have also
  // arrived when `failed` is read.
  if (window == 0 || window > 0xFFFFFFFFu || !XGetWindowAttributes(s.display, s.window, &a) || s.failed)
    return OpenResult::kNoWindow;
  s.visual = a.visual;
  s.depth = a.depth;
  s.width = a.width;
  s.height = a.height;
  // A 1 × 1 image without data is enough to learn the pixel layout Xlib uses for this visual.
  XImage* probe = XCreateImage(s.display, s.visual, unsigned(s.depth), ZPixmap, 0, nullptr, 1, 1, 32, 0);
  const bool usable = s.Usable(probe);
  if (probe) XDestroyImage(probe);
  if (!usable) {
    LOG(ERROR) << "a preview pane of depth " << s.depth << " has no 32-bit B, G, R, X pixels";
    return OpenResult::kNoWindow;
  }
  s.gc = XCreateGC(s.display, s.window, 0, nullptr);
  // The extension being there does not mean the server can attach our memory; the first
  // SharedImage finds that out.
  s.shm = XShmQueryExtension(s.display);
  if (s.shm) s.completionType = XShmGetEventBase(s.display) + ShmCompletion;
  XSync(s.display, False);
  return s.failed ? OpenResult::kNoWindow : OpenResult::kOk;
}

bool ImagePane::Seen() {
  State& s = *s_;
  if (!s.display || s.Gone()) return false;
  s.DrainEvents();
  XWindowAttributes a{};
  // A server round trip: the answer is current, and a window that has gone shows up here.
  if (!XGetWindowAttributes(s.display, s.window, &a) || s.Gone()) return false;
  s.width = a.width;
  s.height = a.height;
  return a.map_state == IsViewable && !s.covered;
}

int ImagePane::Width() const { return s_->width; }
int ImagePane::Height() const { return s_->height; }
bool ImagePane::SharedMemory() const { return s_->shm; }

std::uint8_t* ImagePane::Pixels(int* stride) {
  State& s = *s_;
  if (!s.display || s.Gone() || s.width <= 0 || s.height <= 0) return nullptr;
  s.WaitTaken();
  if (!s.image || s.image->width != s.width || s.image->height != s.height) {
    s.FreeImage();
    // One refusal turns shared memory off for the rest of the pane's life. No image exists at this
    // point, so FreeImage's choice by `shm` still fits the image it frees.
    if (s.shm && !(s.image = s.SharedImage(s.width, s.height))) {
      LOG(INFO) << "the X server refuses shared memory: previews go through XPutImage";
      s.shm = false;
    }
    if (!s.image) s.image = s.PlainImage(s.width, s.height);
    if (!s.image) return nullptr;
    std::memset(s.image->data, 0, size_t(s.image->bytes_per_line) * size_t(s.height));
  }
  *stride = s.image->bytes_per_line;
  return reinterpret_cast<std::uint8_t*>(s.image->data);
}

void ImagePane::Show() {
  State& s = *s_;
  if (!s.image || s.Gone()) return;
  const unsigned w = unsigned(s.image->width), h = unsigned(s.image->height);
  if (s.shm) {
    // True asks for the completion event that clears inFlight.
    XShmPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, w, h, True);
    s.inFlight = true;
  } else {
    // XPutImage copies the pixels out, so the image may be refilled at once and nothing is in
    // flight.
    XPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, w, h);
  }
  XFlush(s.display);
}

}  // namespace platform::x11
