/*
 * Runs two small topmost windows off GUI timers. Each splash tick advances a SplashSpin and hands
 * its angle to the SImageSplash element, which repaints the picture turned by that much.
 * RunSplashWhile holds the splash in a modal loop while a worker does the job and then posts a
 * close message, so the dialog is ended through its own message handling. The tip window reads its
 * type once, in OnInit, so the type has to be set before the window is created; its ticker then
 * ends it.
 */
#include "splash_tip_wnd.h"

#include "console_names.h"

#include "platform/folders.h"
#include "platform/thread.h"

#include <QCoreApplication>
#include <QPainter>
#include <glog/logging.h>

#include <atomic>
#include <thread>

using namespace platform::ui;

void SplashSpin::Tick() {
  ++ticks_;
  // The wrap drops the overshoot: with acceleration 10, 350 + 25 = 375 becomes 0, not 15.
  angle_ += step_ + acceleration_;
  if (angle_ >= 360) angle_ = 0;
  if (ticks_ * kTickMs % 1000 == 0) {
    if (acceleration_ < 20) acceleration_ += 5;
    ticks_ = 0;
  }
}

SImageSplash::SImageSplash() { SetClassName("imgsplash"); }

void SImageSplash::SetImage(const QString& path, bool flag) {
  // Stored before the path check, so a repeated path still changes the flag. A path that failed to
  // load is remembered too and is not tried again.
  flag_ = flag;
  if (path == path_) return;
  path_ = path;
  picture_ = QImage();
  if (!picture_.load(path))
    LOG(WARNING) << "SImageSplash::SetImage cannot read " << path.toStdString();
  update();
}

void SImageSplash::SetAngle(int degrees) {
  angle_ = degrees;
  update();
}

void SImageSplash::OnPaint(QPainter& painter) {
  if (picture_.isNull()) return Img::OnPaint(painter);
  const int cx = width() / 2, cy = height() / 2;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(cx, cy);
  painter.rotate(angle_);
  // Moves the origin back so the rotation pivots on the control's centre. The picture is drawn
  // from the top left corner, so it turns about its own centre only when it has the control's
  // size.
  painter.translate(-cx, -cy);
  painter.drawImage(QPoint(0, 0), picture_);
  painter.resetTransform();
}

SSplashWnd::SSplashWnd() : HostDialog(L"LAYOUT:XML_SPLASHWND") {}

void SSplashWnd::OnInit() {
  QString path = QString::fromStdString(platform::ProgramFolder()) + "/images/splash.png";
  if (auto* splash = FindChildByName2<SImageSplash>(R::name::splashimg))
    splash->SetImage(path, true);
  SetTopmost(true);
  CenterOnPrimaryScreen();
  SetTimer(kTimerId, SplashSpin::kTickMs);
}

void SSplashWnd::OnTimer(int id) {
  if (id != kTimerId) return;
  spin_.Tick();
  if (auto* splash = FindChildByName2<SImageSplash>(R::name::splashimg))
    splash->SetAngle(spin_.Angle());
}

void SSplashWnd::Close() { platform::bus::PostMessage(Hwnd(), platform::bus::WM_CLOSE, 0, 0); }

void SSplashWnd::OnClose() {
  KillTimer(kTimerId);
  EndDialog(IDCANCEL);
}

void RunSplashWhile(const std::function<void()>& work) {
  SSplashWnd splash;
  std::thread worker = platform::StartThread("splash-work", [&] {
    work();
    splash.Close();
  });
  splash.DoModal(nullptr);
  // The worker's lambda refers to `splash` and `work`, so it must finish before either goes out of
  // scope.
  worker.join();
}

CTipsWnd::CTipsWnd() : HostDialog(L"LAYOUT:XML_TIPWND") {
  // The tip must not take the focus from the slide show.
  SetShowWithoutActivating(true);
}

QString CTipsWnd::SkinForType(int type) {
  switch (type) {
    case 0:
      return "skin_pause_pic";
    case 1:
      return "skin_continue_pic";
    case 2:
      return "skin_mark_pic";
    default:
      return {};
  }
}

void CTipsWnd::OnInit() {
  QString skin = SkinForType(type_);
  if (Element* img = FindChildByName(R::name::img_pause); img && !skin.isEmpty())
    img->SetAttribute("skin", skin);
  SetTopmost(true);
  CenterOnPrimaryScreen();
  SetTimer(TipTicker::kTimerId, TipTicker::kTickMs);
}

void CTipsWnd::OnTimer(int id) {
  if (id != TipTicker::kTimerId) return;
  if (ticker_.Tick()) {
    KillTimer(TipTicker::kTimerId);
    EndDialog(IDCANCEL);
  }
}
