// Pictures drawn into another client's window (a preview pane of the kit) through a display
// connection of their own: 32-bit pixels in the byte order B, G, R, X, put through MIT shared
// memory where the server grants it, else with plain XPutImage. One thread uses an ImagePane.
// Once the X server has gone its calls return at once: it is not seen and draws nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::x11 {

class ImagePane {
 public:
  enum class OpenResult { kOk, kNoDisplay, kNoWindow };

  ImagePane();
  ~ImagePane();
  ImagePane(const ImagePane&) = delete;
  ImagePane& operator=(const ImagePane&) = delete;

  // Opens $DISPLAY and takes `window`, first sized to width × height when both are positive.
  // kNoWindow also for a window whose pixels are not 32-bit B, G, R, X.
  OpenResult Open(std::uint64_t window, int width, int height);

  // Whether the teacher can see the pane: it is mapped with all its parents and not wholly
  // covered. Reads the window's size too.
  bool Seen();
  int Width() const;
  int Height() const;

  // The picture to fill, Width() × Height(), `*stride` bytes a row; black where nothing was
  // drawn since the size changed. It waits until the server took the last one (no tearing, and
  // no picture faster than the server shows them); nullptr when the pane is gone.
  std::uint8_t* Pixels(int* stride);
  // Puts the picture into the window.
  void Show();

  bool SharedMemory() const;  // false: plain XPutImage

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace platform::x11
