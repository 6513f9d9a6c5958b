/*
 * Runs the bar that controls a recording: it shows the time, hands pause and continue to the
 * owner, and hides at a screen edge. The mouse entering or leaving starts a slide timer, each tick
 * takes the next rectangle from SlideIn or SlideOut, and the last tick stops the timer and sets
 * hidden_. The flags sliding_ and hidden_ tell moveEvent which moves are not drags, and edge_
 * picks the side for the next slide.
 */
#include "DockDlg.h"

#include <QCursor>
#include <QScreen>

#include "RecordTimeline.h"
#include "console_names.h"
#include "platform/ui/element.h"

using namespace platform::ui;
using recordwindow::DockEdge;

namespace {
constexpr int kSlideStep = 20;
constexpr int kSlidePeriodMs = 20;
}  // namespace

CDockDlg::CDockDlg(Owner owner) : HostDialog(L"LAYOUT:XML_DOCKDLG"), owner_(std::move(owner)) {
  // The keyboard stays with the slide show being recorded: the presenter's keys and Esc are
  // the show's, never the bar's.
  SetShowWithoutActivating(true);
  OnCommand(R::name::btn_start, [this] { OnBtnStart(); });
  OnCommand(R::name::btn_stop, [this] { OnBtnStop(); });
}

int CDockDlg::ScreenWidth() const {
  return screen() ? screen()->geometry().width() : 1920;
}

void CDockDlg::OnInit() {
  // Outside the window manager: the bar may lie mostly off the screen.
  setWindowFlag(Qt::X11BypassWindowManagerHint, true);
  SetWindowGeometry(QRect(ScreenWidth() - recordwindow::kDockWidth, 20, recordwindow::kDockWidth,
                          recordwindow::kDockHeight));
  running_ = true;
  ShowRecordTime();
  edge_ = DockEdge::Right;
  SetTimer(kSlideOutRight, kSlidePeriodMs);
  sliding_ = true;
  SetTimer(kTime, 1000);
}

// Takes one step per timer tick. A slide in first stops the slide out of the same edge, so the two
// timers cannot pull the bar in opposite directions.
void CDockDlg::Slide(bool out, DockEdge edge) {
  const QRect g = geometry();
  const recordwindow::Rect bar{g.x(), g.y(), g.width(), g.height()};
  const recordwindow::DockSlide s = out ? recordwindow::SlideOut(bar, kSlideStep, edge, ScreenWidth())
                                        : recordwindow::SlideIn(bar, kSlideStep, edge, ScreenWidth());
  if (!out) KillTimer(edge == DockEdge::Left ? kSlideOutLeft : kSlideOutRight);
  if (s.finished) {
    KillTimer(out ? (edge == DockEdge::Left ? kSlideOutLeft : kSlideOutRight)
                  : (edge == DockEdge::Left ? kSlideInLeft : kSlideInRight));
    // The flags change before the last geometry is set. After a slide in, moveEvent may therefore
    // clamp that final position, which already fits and gives the same edge again.
    sliding_ = false;
    hidden_ = out;
  }
  SetWindowGeometry(QRect(s.rect.x, s.rect.y, s.rect.width, s.rect.height));
}

void CDockDlg::OnTimer(int id) {
  switch (id) {
    case kSlideOutLeft: Slide(true, DockEdge::Left); break;
    case kSlideOutRight: Slide(true, DockEdge::Right); break;
    case kSlideInLeft: Slide(false, DockEdge::Left); break;
    case kSlideInRight: Slide(false, DockEdge::Right); break;
    case kTime: ShowRecordTime(); break;
    default: break;
  }
}

void CDockDlg::enterEvent(QEnterEvent* event) {
  HostDialog::enterEvent(event);
  if (!hidden_ || edge_ == DockEdge::None) return;
  sliding_ = true;
  SetTimer(edge_ == DockEdge::Left ? kSlideInLeft : kSlideInRight, kSlidePeriodMs);
}

void CDockDlg::leaveEvent(QEvent* event) {
  HostDialog::leaveEvent(event);
  // A leave event with the pointer still inside the bar's rectangle does not hide it. A bar
  // dragged away from both sides has no edge and stays in view.
  if (hidden_ || edge_ == DockEdge::None || geometry().contains(QCursor::pos())) return;
  sliding_ = true;
  SetTimer(edge_ == DockEdge::Left ? kSlideOutLeft : kSlideOutRight, kSlidePeriodMs);
}

void CDockDlg::moveEvent(QMoveEvent* event) {
  HostDialog::moveEvent(event);
  if (sliding_ || hidden_) return;  // only a drag is kept on the screen
  const QRect g = geometry();
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1920, 1080);
  DockEdge edge = DockEdge::None;
  const recordwindow::Rect r = recordwindow::ClampDockDrag({g.x(), g.y(), g.width(), g.height()},
                                                           screen.width(), screen.height(), &edge);
  edge_ = edge;
  // This move can bring another moveEvent, but the clamped position passes through ClampDockDrag
  // unchanged, so it ends there.
  if (r.x != g.x() || r.y != g.y()) move(r.x, r.y);
}

void CDockDlg::ShowRecordTime() {
  const int seconds = owner_.recordSeconds ? owner_.recordSeconds() : 0;
  if (Element* t = FindChildByName(R::name::record_time))
    t->SetWindowText(QString::fromStdWString(recordwindow::SecondsToTimeText(seconds)));
}

// The new state is set before the owner is told, so the owner gets true for continue and false for
// pause. The clock timer stops during a pause and the shown time stands still.
void CDockDlg::OnBtnStart() {
  running_ = !running_;
  if (Element* b = FindChildByName(R::name::btn_start))
    b->SetWindowText(running_ ? QStringLiteral("暂停") : QStringLiteral("继续"));
  if (running_) {
    SetTimer(kTime, 1000);
  } else {
    KillTimer(kTime);
  }
  if (owner_.setRecording) owner_.setRecording(running_);
}

// The owner's setRecording is not called here; the stop is passed on through the dialog's result
// alone.
void CDockDlg::OnBtnStop() {
  running_ = false;
  KillTimer(kTime);
  EndDialog(IDOK);
}
