/*
 * Grabs keys on the X root window, so that their presses arrive whichever window has the focus.
 * Register opens a connection of its own on first use and keeps it for later calls; Descriptor
 * gives its socket to wait on, and Dispatch turns the key events read from it into ids. The
 * keycodes in `grabbed_` link these steps and tell Unregister what to release.
 */
#include "platform/x11/hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <glog/logging.h>

#include <atomic>

namespace platform::x11 {

namespace {

// Xlib reports a refused grab through the process's error handler; it is set only around the
// grab and its round trip.
std::atomic<bool> g_grabFailed{false};
int NoteGrabError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) g_grabFailed = true;
  return 0;
}

// A grab matches the exact modifier state, so each key is grabbed with and without Caps Lock and
// Mod2, usually Num Lock.
constexpr unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Display* Dpy(void* d) { return static_cast<Display*>(d); }

}  // namespace

GlobalHotKeys::~GlobalHotKeys() {
  Unregister();
  if (display_) XCloseDisplay(Dpy(display_));
}

// False means no display; a refused key is skipped and is then missing from GrabbedIds.
bool GlobalHotKeys::Register(const std::vector<Key>& keys) {
  Unregister();
  if (!display_) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      LOG(ERROR) << "hot keys: no X display";
      return false;
    }
    // A held key then repeats as presses only, without releases in between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(Dpy(display_), True, &supported);
  }
  Display* d = Dpy(display_);
  const Window root = DefaultRootWindow(d);
  for (const Key& key : keys) {
    const int keycode = XKeysymToKeycode(d, key.keysym);
    if (keycode == 0) {
      LOG(ERROR) << "hot keys: no key for keysym " << key.keysym;
      continue;
    }
    // Errors of earlier requests come in here, under the old handler, and are not taken for this
    // grab's.
    XSync(d, False);
    g_grabFailed = false;
    XErrorHandler previous = XSetErrorHandler(NoteGrabError);
    for (unsigned mods : kLockCombinations)
      XGrabKey(d, keycode, mods, root, False, GrabModeAsync, GrabModeAsync);
    // X errors arrive after their request; this round trip brings them in while the handler is
    // still set.
    XSync(d, False);
    XSetErrorHandler(previous);
    if (g_grabFailed) {
      LOG(ERROR) << "hot keys: the key " << key.keysym << " is held by another program";
      // Some of the combinations may have been granted, so all are given back.
      for (unsigned mods : kLockCombinations) XUngrabKey(d, keycode, mods, root);
      continue;
    }
    grabbed_.push_back({key.id, keycode});
  }
  XSelectInput(d, root, NoEventMask);
  XFlush(d);
  return true;
}

void GlobalHotKeys::Unregister() {
  if (!display_) return;
  Display* d = Dpy(display_);
  const Window root = DefaultRootWindow(d);
  for (const Grab& g : grabbed_) {
    for (unsigned mods : kLockCombinations) XUngrabKey(d, g.keycode, mods, root);
  }
  grabbed_.clear();
  XFlush(d);
}

int GlobalHotKeys::Descriptor() const { return display_ ? ConnectionNumber(Dpy(display_)) : -1; }

void GlobalHotKeys::Dispatch(const std::function<void(int id)>& pressed) {
  if (!display_) return;
  Display* d = Dpy(display_);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    // `pressed` must not call Register or Unregister: both change `grabbed_` under this loop.
    for (Grab& g : grabbed_) {
      if (static_cast<int>(event.xkey.keycode) != g.keycode) continue;
      if (event.type == KeyRelease) {
        g.down = false;
      } else if (!g.down) {
        // A held key sends press after press; the first one reports, and the release clears `down`
        // for the next.
        g.down = true;
        if (pressed) pressed(g.id);
      }
    }
  }
}

std::vector<int> GlobalHotKeys::GrabbedIds() const {
  std::vector<int> ids;
  for (const Grab& g : grabbed_) ids.push_back(g.id);
  return ids;
}

}  // namespace platform::x11
