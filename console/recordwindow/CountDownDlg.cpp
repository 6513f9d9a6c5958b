/*
 * Plays the count-down once and then moves its dialog away. Each tick of the control's timer steps
 * the frame counter, and the step after the last frame calls the callback set in OnInit, which
 * starts the dialog's own glide timer. That timer moves and shrinks the window until it ends the
 * dialog.
 */
#include "CountDownDlg.h"

#include <QScreen>

#include <algorithm>

#include "platform/ui/factory.h"
#include "platform/ui/skin.h"

using namespace platform::ui;

// With three states, the first three calls give frames 0, 1 and 2, the fourth sets callEnd and
// leaves frame_ at 3, and the fifth sets stop and puts frame_ back to 0.
CountDownFrames::Step CountDownFrames::Next(int states) {
  Step step;
  if (frame_ == states) {
    frame_ = 0;
    step.stop = true;
    return step;
  }
  step.callEnd = frame_ == states - 1;
  ++frame_;
  return step;
}

SCountDown::SCountDown() { SetClassName("countdown"); }

void SCountDown::OnCreated() {
  AnimateImg::OnCreated();
  Advance();  // the first frame shows at once
}

void SCountDown::OnTimer(int id) {
  if (id != kTimer) return AnimateImg::OnTimer(id);
  Advance();
}

void SCountDown::Advance() {
  if (!GetSkin()) {
    Stop();
    return;
  }
  const CountDownFrames::Step step = frames_.Next(GetSkin()->States());
  if (step.callEnd && callback_) callback_();
  if (step.stop) Stop();
  update();
}

int SCountDown::SkinFrame() const {
  const int n = GetSkin() ? GetSkin()->States() : 0;
  return frames_.Frame() >= 0 && frames_.Frame() < n ? frames_.Frame() : -1;
}

void RegisterCountDownControl() {
  WindowFactory::Instance().Register<SCountDown>("countdown", "animateimg");
}

CCountDownDlg::CCountDownDlg() : HostDialog(L"LAYOUT:XML_COUNT_DOWNDLG") {}

void CCountDownDlg::OnInit() {
  // Over everything and outside the window manager, so it may glide to the corner.
  setWindowFlag(Qt::X11BypassWindowManagerHint, true);
  CenterOnPrimaryScreen();
  countDown_ = dynamic_cast<SCountDown*>(FindChildByName("record_countdown"));
  if (countDown_) countDown_->SetCallback([this] { SetTimer(kTimerGlide, 50); });
}

void CCountDownDlg::OnTimer(int id) {
  if (id != kTimerGlide) return;
  if (countDown_) countDown_->SetAttribute("skin", "");
  const QRect g = geometry();
  const recordwindow::Rect now{g.x(), g.y(), g.width(), g.height()};
  // The gaps are measured on the first tick alone, because each later tick moves by a twentieth of
  // the starting gap, not of what is left.
  if (step_ == 0) {
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1920, 1080);
    glide_ = recordwindow::StartGlide(now, screen.width());
  }
  const recordwindow::Rect next = recordwindow::GlideStep(now, glide_, step_);
  // At step 20 the computed width and height are 0, so one pixel is kept.
  SetWindowGeometry(QRect(next.x, next.y, std::max(next.width, 1), std::max(next.height, 1)));
  if (++step_ > recordwindow::kGlideLastStep) {
    step_ = 0;
    KillTimer(kTimerGlide);
    EndDialog(IDOK);
  }
}
