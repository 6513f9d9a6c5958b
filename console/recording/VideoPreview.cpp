#include "VideoPreview.h"

#include <glog/logging.h>

#include <chrono>
#include <cstring>

#include "media/RecordError.h"
#include "platform/thread.h"
#include "platform/x11/image_pane.h"
#include "platform/x11/xlib_threads.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace recording {

namespace {
constexpr auto kUnseenLookInterval = std::chrono::milliseconds(200);
}  // namespace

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

int VideoPreview::OpenPane() {
  pane_ = std::make_unique<platform::x11::ImagePane>();
  switch (pane_->Open(window_, width_, height_)) {
    case platform::x11::ImagePane::OpenResult::kOk:
      LOG(INFO) << "preview pane " << window_ << (pane_->SharedMemory() ? ": X shared memory" : ": XPutImage");
      return 0;
    case platform::x11::ImagePane::OpenResult::kNoDisplay:
      LOG(INFO) << "SDL出事话失败,ErrorCode:" << kPreviewInitFailed << " no X display";
      return kPreviewInitFailed;
    case platform::x11::ImagePane::OpenResult::kNoWindow:
      break;
  }
  LOG(INFO) << "设置SDL模式失败,ErrorCode:" << kPreviewModeFailed << " no usable window " << window_;
  return kPreviewModeFailed;
}

void VideoPreview::Draw(const AVFrame* picture) {
  // Out of sight, it is asked again only now and then: each asking is a round trip to the server.
  const auto now = std::chrono::steady_clock::now();
  if (now < nextLook_) return;
  if (!pane_->Seen()) {
    nextLook_ = now + kUnseenLookInterval;
    return;
  }
  PreviewRect rect = FitPreview(pane_->Width(), pane_->Height(), picture->width, picture->height);
  rect.width &= ~1;
  rect.height &= ~1;
  if (rect.width <= 0 || rect.height <= 0) return;
  int stride = 0;
  uint8_t* pixels = pane_->Pixels(&stride);  // once the server took the last picture
  if (!pixels) return;
  if (!(drawnRect_ == rect)) {
    std::memset(pixels, 0, size_t(stride) * size_t(pane_->Height()));  // the bars
    drawnRect_ = rect;
  }
  uint8_t* target = pixels + rect.y * stride + rect.x * 4;
  if (LibyuvConverts(picture->format)) {
    if (ConvertToBgrx(picture, target, stride, rect.width, rect.height, &scratch_) < 0) return;
  } else {
    // The cached context is kept, or freed and replaced, by sws_getCachedContext itself.
    scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                       AVPixelFormat(picture->format), rect.width, rect.height, AV_PIX_FMT_BGR0,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_) return;
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    sws_scale(scaler_.get(), picture->data, picture->linesize, 0, picture->height, planes, strides);
  }
  pane_->Show();
  ++shown_;
}

void VideoPreview::Run() {
  const int result = OpenPane();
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
  pane_.reset();  // the pane's window itself stays
  scaler_.reset();
  scratch_ = {};
  drawnRect_ = {};
  nextLook_ = {};
}

}  // namespace recording
