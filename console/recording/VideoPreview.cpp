#include "VideoPreview.h"

#include <SDL.h>
#include <glog/logging.h>

#include "media/PictureConvert.h"
#include "media/RecordError.h"
#include "SdlSubsystem.h"
#include "platform/thread.h"
#include "platform/x11/xlib_threads.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace recording {

PreviewRect FitPreview(int W, int H, int w, int h) {
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return {};
  const double X = double(W) * h / w;  // picture height at the full window width
  if (H > X) return {0, int((H - X) / 2), W, int(X)};
  const double Y = double(H) * w / h;  // picture width at the full window height
  return {int((W - Y) / 2), 0, int(Y), H};
}

VideoPreview::VideoPreview(unsigned long window, int width, int height)
    : window_(window), width_(width & ~1), height_(height & ~1) {}

VideoPreview::~VideoPreview() { Stop(); }

int VideoPreview::Start() {
  // Xlib is used from this thread and from the kit's; it must know before anything else.
  platform::EnableXlibThreads();
  std::unique_lock lock(mutex_);
  stop_ = false;
  startResult_ = -1;
  thread_ = platform::StartThread("preview", [this] { Run(); });
  wake_.wait(lock, [this] { return startResult_ != -1; });
  const int result = startResult_;
  lock.unlock();
  if (result != 0) Stop();
  return result;
}

void VideoPreview::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  pending_.reset();
}

void VideoPreview::Offer(const AVFrame* picture) {
  FramePtr copy(av_frame_clone(picture));  // a new reference, no pixels copied
  if (!copy) return;
  {
    std::lock_guard lock(mutex_);
    if (stop_ || startResult_ != 0) return;
    pending_ = std::move(copy);
  }
  wake_.notify_one();
}

int VideoPreview::CreateRenderer() {
  if (!SdlInit(SDL_INIT_VIDEO)) {
    LOG(INFO) << "SDL出事话失败,ErrorCode:" << kPreviewInitFailed << " " << SDL_GetError();
    return kPreviewInitFailed;
  }
  std::lock_guard lock(SdlMutex());
  sdlWindow_ = SDL_CreateWindowFrom(reinterpret_cast<void*>(window_));
  renderer_ = sdlWindow_ ? SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer_) {
    LOG(INFO) << "设置SDL模式失败,ErrorCode:" << kPreviewModeFailed << " " << SDL_GetError();
    return kPreviewModeFailed;
  }
  if (width_ > 0 && height_ > 0) SDL_SetWindowSize(sdlWindow_, width_, height_);
  return 0;
}

void VideoPreview::Draw(AVFrame* picture) {
  int W = 0, H = 0;
  {
    std::lock_guard lock(SdlMutex());
    SDL_GetWindowSize(sdlWindow_, &W, &H);
  }
  PreviewRect rect = FitPreview(W, H, picture->width, picture->height);
  rect.width &= ~1;
  rect.height &= ~1;
  if (rect.width <= 0 || rect.height <= 0) return;
  AVFrame* scaled = Reusable420(&scaled_, rect.width, rect.height);
  if (!scaled) return;
  if (LibyuvConverts(picture->format)) {
    if (ConvertTo420(picture, scaled, &unscaled_) < 0) return;
  } else {
    // The cached context is kept, or freed and replaced, by sws_getCachedContext itself.
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                       AVPixelFormat(picture->format), rect.width, rect.height,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return;
    sws_scale(scaler_.get(), picture->data, picture->linesize, 0, picture->height, scaled->data,
              scaled->linesize);
  }

  std::lock_guard lock(SdlMutex());
  if (!texture_ || !(textureRect_ == rect)) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                 rect.width, rect.height);
    textureRect_ = rect;
    if (!texture_) return;
  }
  SDL_UpdateYUVTexture(texture_, nullptr, scaled_->data[0], scaled_->linesize[0], scaled_->data[1],
                       scaled_->linesize[1], scaled_->data[2], scaled_->linesize[2]);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
  // Nobody reads SDL's events; the queue must not fill.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ++shown_;
}

void VideoPreview::DestroyRenderer() {
  {
    std::lock_guard lock(SdlMutex());
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);  // a foreign window: the pane itself stays
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  sdlWindow_ = nullptr;
  scaler_.reset();
  scaled_.reset();
}

void VideoPreview::Run() {
  const int result = CreateRenderer();
  {
    std::lock_guard lock(mutex_);
    startResult_ = result;
  }
  wake_.notify_all();
  if (result == 0) {
    for (;;) {
      FramePtr picture;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || pending_; });
        if (stop_) break;
        picture = std::move(pending_);
      }
      Draw(picture.get());
    }
  }
  DestroyRenderer();
  if (result != kPreviewInitFailed) SdlQuit(SDL_INIT_VIDEO);
}

}  // namespace recording
