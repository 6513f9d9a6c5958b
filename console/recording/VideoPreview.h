// The video preview of a recorder. Capture threads hand the newest picture over (Offer never
// waits for drawing: a picture not yet drawn is replaced by the newer one); the preview thread
// owns every SDL video call for the window it was given and draws the picture letter-boxed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "media/FfmpegHandles.h"

extern "C" {
struct AVFrame;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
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

  // Starts the preview thread and waits until it made its SDL window and renderer: 0, 10011
  // (SDL video cannot start) or 10012 (no window or renderer on the given window).
  int Start();
  void Stop();

  void Offer(const AVFrame* picture);
  int64_t FramesShown() const { return shown_; }

 private:
  void Run();
  int CreateRenderer();
  void Draw(AVFrame* picture);
  void DestroyRenderer();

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
  SDL_Window* sdlWindow_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SwsContextPtr scaler_;  // for the formats libyuv does not read
  PreviewRect textureRect_;
  FramePtr scaled_;
  FramePtr unscaled_;  // a picture's 4:2:0 at its own size before the scaling
};

}  // namespace recording
