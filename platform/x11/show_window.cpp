#include "platform/x11/show_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

#include "platform/x11/xlib_threads.h"

namespace platform::x11 {

namespace {

// A window can go at any moment; its BadWindow must not reach Xlib's default handler, which
// ends the process. The handler is the process's, so one query at a time sets it, and errors
// of other connections (the previews') go on to the handler that was there.
std::mutex g_trapMutex;
std::atomic<Display*> g_trapped{nullptr};
std::atomic<XErrorHandler> g_previous{nullptr};
std::atomic<bool> g_failed{false};
int NoteError(Display* d, XErrorEvent* error) {
  if (d == g_trapped) {
    g_failed = true;
    return 0;
  }
  const XErrorHandler previous = g_previous;
  return previous ? previous(d, error) : 0;
}

struct Area {
  long left, top, right, bottom;
};

// The current desktop's work area, else the screen.
Area WorkArea(Display* d) {
  const Window root = DefaultRootWindow(d);
  const int screen = DefaultScreen(d);
  Area area{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  auto cardinals = [&](const char* name, unsigned long* count) -> long* {
    Atom type;
    int format;
    unsigned long after;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None ||
        XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, count,
                           &after, &data) != Success)
      return nullptr;
    if (type != XA_CARDINAL || format != 32) {
      if (data) XFree(data);
      return nullptr;
    }
    return reinterpret_cast<long*>(data);  // format 32 comes as longs
  };
  unsigned long count = 0;
  long* desktop = cardinals("_NET_CURRENT_DESKTOP", &count);
  const unsigned long current = desktop && count == 1 ? static_cast<unsigned long>(desktop[0]) : 0;
  if (desktop) XFree(desktop);
  if (long* areas = cardinals("_NET_WORKAREA", &count)) {
    if (count >= 4 * (current + 1)) {
      const long* a = areas + 4 * current;
      if (a[2] > 2 && a[3] > 2) area = {a[0], a[1], a[0] + a[2], a[1] + a[3]};
    }
    XFree(areas);
  }
  return area;
}

// The window at the point is `window` or lies inside it: `window` is on the chain of mapped
// windows from the root down to the deepest one containing the point.
bool IsWindowAtPoint(Display* d, long x, long y, Window window) {
  const Window root = DefaultRootWindow(d);
  Window at = root;
  for (int depth = 0; depth < 64; ++depth) {
    int cx, cy;
    Window child = None;
    if (!XTranslateCoordinates(d, root, at, static_cast<int>(x), static_cast<int>(y), &cx, &cy,
                               &child) ||
        child == None)
      return false;
    if (child == window) return true;
    at = child;
  }
  return false;
}

// Runs `query` (d, w, attributes) on a window that exists, with the X errors of `d` trapped:
// false when the window is not there or went while it was looked at.
template <class Query>
bool QueryWindow(std::uint64_t window, Query query) {
  if (window == 0 || window > 0xFFFFFFFFu) return false;
  EnableXlibThreads();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Window w = static_cast<Window>(window);
  bool result = false;
  {
    std::lock_guard<std::mutex> trap(g_trapMutex);
    XSync(d, False);
    g_failed = false;
    g_trapped = d;
    g_previous = XSetErrorHandler(NoteError);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w, &attributes) && !g_failed) result = query(d, w, attributes);
    XSync(d, False);
    XSetErrorHandler(g_previous);
    g_trapped = nullptr;
    if (g_failed) result = false;
  }
  XCloseDisplay(d);
  return result;
}

}  // namespace

bool IsShowWindowVisible(std::uint64_t window) {
  return QueryWindow(window, [](Display* d, Window w, const XWindowAttributes& attributes) {
    if (attributes.map_state != IsViewable) return false;
    const Area a = WorkArea(d);
    const long points[5][2] = {{a.left + 1, a.top + 1},
                               {a.right - 1, a.top + 1},
                               {a.left + 1, a.bottom - 1},
                               {a.right - 1, a.bottom - 1},
                               {a.left + (a.right - a.left) / 2, a.top + (a.bottom - a.top) / 2}};
    for (const auto& p : points) {
      if (IsWindowAtPoint(d, p[0], p[1], w)) return true;
    }
    return false;
  });
}

bool IsWindowViewable(std::uint64_t window) {
  return QueryWindow(window, [](Display*, Window, const XWindowAttributes& attributes) {
    return attributes.map_state == IsViewable;
  });
}

}  // namespace platform::x11
