/*
 * Keeps a native child window and the player that draws into it in step. Open needs that window
 * and passes on its id and the current size; later resizes and repaints are forwarded to the
 * player. The handler at the end creates the window, for the wndclass "D3D" only.
 */
#include "VideoPlayer.h"

#include <glog/logging.h>

#include "platform/ui/host.h"

SVideoPlayer::SVideoPlayer(platform::player::FilmCore& core)
    : control_(std::make_unique<composer::PlayerControl>(core)) {
  SetClassName("videoplayerwnd");
  // OnRealWndCreate compares this value; with a different one it returns no window, and Open has
  // nothing to play into.
  SetAttribute("wndclass", "D3D");
  SetAttribute("wndname", "VideoWnd");
}

SVideoPlayer::~SVideoPlayer() {
  // libvlc stops drawing before its window goes: the base class destroys the native window
  // after control_ is gone.
  control_->Close();
}

int SVideoPlayer::Open(const std::string& path) {
  if (!NativeWindow()) return -1;
  NativeWindow()->show();
  const unsigned long host = Host() ? static_cast<unsigned long>(Host()->winId()) : 0;
  const int result = control_->Open(path, NativeId(), host, width(), height());
  if (result != 0) LOG(WARNING) << "the video does not open: " << path;
  return result;
}

void SVideoPlayer::Close() {
  control_->Close();
  if (NativeWindow()) NativeWindow()->hide();
}

void SVideoPlayer::OnPaint(QPainter& painter) {
  control_->Repaint();
  RealWnd::OnPaint(painter);
}

void SVideoPlayer::resizeEvent(QResizeEvent* event) {
  RealWnd::resizeEvent(event);
  control_->Resize(width(), height());
}

QWidget* ComposerRealWndHandler::OnRealWndCreate(platform::ui::RealWnd* wnd) {
  if (wnd->WndClass() != QLatin1String("D3D")) return nullptr;
  auto* native = new platform::ui::NativeChildWindow(wnd);
  native->setWindowTitle(wnd->WndName());
  return native;
}
