// The video preview of a recorder. Capture threads hand the newest picture over (Offer never
// waits for drawing: a picture not yet drawn is replaced by the newer one); the preview thread
// owns the pane's X connection and draws the picture letter-boxed, converted once from its own
// format into the pane's pixels at their size. A pane the teacher cannot see (its window
// hidden, minimised or covered) gets no picture, and none goes faster than the X server takes
// them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "media/FfmpegHandles.h"
#include "media/PictureConvert.h"

extern "C" {
struct AVFrame;
}

namespace platform::x11 {
class ImagePane;
}

namespace recording {

struct PreviewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PreviewRect&) const = default;
};

// Where a w × h picture is drawn in a W × H window: full width with bars above and below, or
// full height with bars at the sides. Zero sizes give an empty rectangle.
PreviewRect FitPreview(int windowWidth, int windowHeight, int pictureWidth, int pictureHeight);

class VideoPreview {
 public:
  // `window` is a native X11 window id; its size is set to width × height, each made even.
  VideoPreview(unsigned long window, int width, int height);
  ~VideoPreview();
  VideoPreview(const VideoPreview&) = delete;
  VideoPreview& operator=(const VideoPreview&) = delete;

  // Starts the preview thread and waits until it took the window: 0, 10011 (no X display) or
  // 10012 (the window is not there, or has no 32-bit pixels).
  int Start();
  void Stop();

  void Offer(const AVFrame* picture);
  int64_t FramesShown() const { return shown_; }

 private:
  void Run();
  int OpenPane();
  void Draw(const AVFrame* picture);

  unsigned long window_;
  int width_, height_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  FramePtr pending_;  // newest picture not yet drawn; guarded by mutex_
  bool stop_ = false;
  int startResult_ = -1;  // -1 while the thread starts
  std::atomic<int64_t> shown_{0};

  // Owned by the preview thread.
  std::unique_ptr<platform::x11::ImagePane> pane_;
  SwsContextPtr scaler_;  // for the formats libyuv does not read
  PreviewRect drawnRect_;  // where the last picture went; the rest of the pane is black
  std::chrono::steady_clock::time_point nextLook_;  // an unseen pane is not asked before
  BgrxScratch scratch_;
};

}  // namespace recording
