// Global hot keys on X11: keys grabbed on the root window (also with Caps Lock and Num Lock on)
// through a display connection of their own, whose descriptor the owner watches. A key held
// down gives one press, however long the key repeats.
#pragma once

#include <functional>
#include <vector>

namespace platform::x11 {

class GlobalHotKeys {
 public:
  struct Key {
    int id;         // what Dispatch reports
    unsigned long keysym;  // XK_F9 …
  };

  GlobalHotKeys() = default;
  ~GlobalHotKeys();  // ungrabs and closes
  GlobalHotKeys(const GlobalHotKeys&) = delete;
  GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

  // Opens the connection to $DISPLAY and grabs the keys. False when there is no display;
  // a key that cannot be grabbed (another client holds it) is logged and left out.
  bool Register(const std::vector<Key>& keys);
  void Unregister();  // ungrabs; the connection stays for a later Register
  bool Registered() const { return !grabbed_.empty(); }

  // The connection's descriptor, readable when events wait; −1 before Register.
  int Descriptor() const;
  // Reads the waiting events and reports each new press of a grabbed key.
  void Dispatch(const std::function<void(int id)>& pressed);

  // The ids whose grab succeeded.
  std::vector<int> GrabbedIds() const;

 private:
  struct Grab {
    int id;
    int keycode;
    bool down = false;
  };
  void* display_ = nullptr;  // Display*
  std::vector<Grab> grabbed_;
};

}  // namespace platform::x11
