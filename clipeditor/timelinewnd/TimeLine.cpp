/*
 * Joins a scrolling widget to the interaction that decides everything about the time line. Events
 * go into ui_ in control coordinates; its answers come back through the host methods, which either
 * act on a child widget or pass on to notify_. Attach has to come first: until then ui_ is null
 * and the public entry points do nothing. SyncView brings the control's size, the content width
 * and the model's scroll offset into agreement, so it follows whatever may have changed one of
 * them.
 */
#include "TimeLine.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "LayedTooltip.h"
#include "MenuChoice.h"
#include "platform/folders.h"
#include "platform/ui/factory.h"
#include "platform/ui/theme.h"

namespace clipeditor {

namespace {

// Menu ids run from 1 to this count; the mask of enabled items uses the bit with the same number
// as the id.
constexpr int kMenuItemCount = 6;

// right and bottom lie just outside a TlRect, so {100, 100, 180, 120} becomes a QRect at 100, 100
// of 80 by 20.
QRect ToQRect(const TlRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

CTimeLine::CTimeLine() {
  SetClassName("timeline");
  setFocusPolicy(Qt::ClickFocus);
  font_ = platform::ui::Theme::Instance().MakeFont("face:微软雅黑,size:10");
  // Another program took over (not a dialog of ours): tips go and a drag is undone.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // The connection is made before Attach, so ui_ can still be null when the state changes.
    if (ui_ && state != Qt::ApplicationActive) ui_->Deactivated();
  });
  // Load joins folder and file name directly, so the closing slash is needed.
  pictures_ = TimeLinePictures::Load(QString::fromStdString(platform::ProgramFolder()) + "/uires/image/");
}

CTimeLine::~CTimeLine() {
  // The model keeps a plain pointer to this control and must outlive it, as it is reached here.
  if (context_) context_->timeline.SetListener(nullptr);
}

void CTimeLine::OnCreated() {
  edit_ = FindChildByName2<CEditEx>("ChaperEdit");
  if (!edit_) return;
  edit_->hide();
  edit_->SetKeyTarget(this);
}

void CTimeLine::Attach(EditContext& context, CommandManager& history, ITimeLineNotify& notify, CScaleShowInfo& scale) {
  context_ = &context;
  scale_ = &scale;
  // Has to be set before ui_ and the listener below exist, because their callbacks use notify_
  // without a null check.
  notify_ = &notify;
  // ITimeLineHost is a private base, so the conversion is made here inside the class; make_unique
  // could not do it.
  ui_ = std::make_unique<TimeLineInteraction>(context, history, static_cast<ITimeLineHost&>(*this));
  context.timeline.SetListener(this);
  SyncView();
}

void CTimeLine::SetDuration(double seconds) {
  if (!context_) return;
  context_->timeline.SetDuration(seconds);
  SyncView();
  update();
}

void CTimeLine::SetLoadMode(int mode) {
  if (ui_) ui_->SetLoadMode(mode);
}

void CTimeLine::SetThumbFolder(const std::wstring& folder) {
  if (ui_) ui_->SetThumbFolder(folder);
}

void CTimeLine::SetCutPlaces(std::vector<CutPlace> places) {
  if (!ui_) return;
  ui_->SetCutPlaces(std::move(places));
  update();
}

void CTimeLine::SetPlayPosition(double t) {
  if (!ui_) return;
  ui_->SetPlayPosition(t);
  SyncView();
}

void CTimeLine::ScrollToPosition(double t) {
  if (!ui_) return;
  ui_->ScrollToPosition(t);
  SyncView();
}

double CTimeLine::PlayPosition() const { return context_ ? context_->timeline.Position() : 0; }

void CTimeLine::ResetZoom() {
  // Attach sets scale_, context_ and ui_ together, so this one check covers all three here and in
  // the zoom methods.
  if (!scale_) return;
  scale_->SetLevelIndex(0);
  context_->timeline.SetScrollOffset(0);
  SyncView();
  update();
}

void CTimeLine::ZoomIn() {
  if (!scale_) return;
  // The interaction hears only of a real change of level, and before SyncView, which then carries
  // the model's scroll offset over to the view.
  if (scale_->ZoomIn()) ui_->OnZoomChanged();
  SyncView();
  update();
}

void CTimeLine::ZoomOut() {
  if (!scale_) return;
  if (scale_->ZoomOut()) ui_->OnZoomChanged();
  SyncView();
  update();
}

bool CTimeLine::CanZoomIn() const { return scale_ && scale_->LevelIndex() < int(kScaleLevels.size()) - 1; }

bool CTimeLine::CanZoomOut() const { return scale_ && scale_->LevelIndex() > 0; }

void CTimeLine::UpdateLayout() {
  SyncView();
  update();
}

bool CTimeLine::HasCompleteArea() const { return context_ && context_->timeline.HasCompleteCutArea(); }

std::vector<clipeditor::CutArea> CTimeLine::CompleteCutAreas() const {
  std::vector<clipeditor::CutArea> areas;
  if (!context_) return areas;
  for (const clipeditor::CutArea& a : context_->timeline.CommittedAreas())
    if (a.Complete()) areas.push_back(a);
  return areas;
}

bool CTimeLine::PlayHeadOnBoundary() const {
  return context_ && context_->timeline.IsCutAreaBoundary(context_->timeline.Position());
}

bool CTimeLine::OnAccelerator(int vk) { return ui_ && ui_->Key(vk); }

void CTimeLine::OnEditExKey(CEditEx&, int key) {
  if (ui_) ui_->EditKey(key, ChapterEditText());
}

void CTimeLine::OnHostMouseDown(QPoint windowPoint) {
  if (!ui_) return;
  // Tested in window coordinates, while the control's own test below first maps the point; without
  // an edit the press counts as outside it.
  const bool insideEdit = edit_ && edit_->ContainsWindowPoint(windowPoint);
  ui_->HostMouseDown(rect().contains(mapFrom(window(), windowPoint)), insideEdit, ChapterEditText());
}

void CTimeLine::OnCaptureLost() {
  // Losing the focus and being hidden also lead here, mostly with no drag under way; then nothing
  // is cancelled.
  if (ui_ && ui_->Drag() != HoverMode::kNone) ui_->CancelDrag();
}

std::wstring CTimeLine::ChapterEditText() const {
  return edit_ ? edit_->GetWindowText().toStdWString() : std::wstring();
}

void CTimeLine::SyncView() {
  if (!ui_) return;
  const TlRect control{0, 0, width(), height()};
  // Comes first, because the metrics and the edit's rectangle below are worked out from this view.
  ui_->SetView(control, pictures_.Sizes());
  TimeLineModel& model = context_->timeline;
  // Setting the size can move the origin. Without this flag OnViewOriginChanged would write that
  // passing value into the model before its own offset is read below.
  syncing_ = true;
  const QSize size(ui_->Metrics().ContentWidth(), 0);
  if (size != ViewSize()) SetViewSize(size);
  SetViewOrigin(QPoint(model.ScrollOffset(), 0));
  syncing_ = false;
  // The view keeps the origin in its range (a cut shortens the content).
  model.SetScrollOffset(ViewOrigin().x());
  PlaceChapterEdit();
}

void CTimeLine::OnViewOriginChanged(const QPoint&, const QPoint& now) {
  // Only scrolling from the view's side, such as the scroll bar, may change the model here;
  // SyncView writes the offset back itself.
  if (syncing_ || !context_) return;
  context_->timeline.SetScrollOffset(now.x());
  PlaceChapterEdit();
  update();
}

void CTimeLine::PlaceChapterEdit() {
  // Moves the edit but never shows it; nothing happens unless the interaction already counts it as
  // visible.
  if (edit_ && ui_ && ui_->EditVisible()) edit_->Move(ToQRect(ui_->EditRect()));
}

void CTimeLine::PaintContent(QPainter& painter) {
  if (!ui_) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The layout is in control coordinates with the scroll offset already taken off, so the painter
  // is not shifted.
  PaintTimeLine(painter, ui_->Layout(), pictures_, font_, rect());
}

void CTimeLine::resizeEvent(QResizeEvent* event) {
  ScrollView::resizeEvent(event);
  SyncView();
}

void CTimeLine::ApplyCursor() {
  // Callers must have checked ui_ before.
  switch (CursorOf(ui_->Hover())) {
    case TimeLineCursor::kDefault: unsetCursor(); break;
    case TimeLineCursor::kHand: setCursor(Qt::PointingHandCursor); break;
    case TimeLineCursor::kSizeWE: setCursor(Qt::SizeHorCursor); break;
  }
}

void CTimeLine::mouseMoveEvent(QMouseEvent* event) {
  ScrollView::mouseMoveEvent(event);
  if (!ui_) return;
  const QPoint p = event->position().toPoint();
  ui_->MouseMove(p.x(), p.y());
  // During a drag the cursor keeps the shape it had at the press, whatever the pointer crosses.
  if (ui_->Drag() == HoverMode::kNone) ApplyCursor();
  SyncView();
}

void CTimeLine::mousePressEvent(QMouseEvent* event) {
  // A right press is left to the parent; the right button acts on its release.
  if (!ui_ || event->button() != Qt::LeftButton) return event->ignore();
  setFocus(Qt::MouseFocusReason);
  const QPoint p = event->position().toPoint();
  ui_->Press(p.x(), p.y());
  SyncView();
}

void CTimeLine::mouseReleaseEvent(QMouseEvent* event) {
  if (!ui_) return event->ignore();
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) ui_->Release(p.x(), p.y());
  else if (event->button() == Qt::RightButton) ui_->RightClick(p.x(), p.y());
  else return event->ignore();
  SyncView();
}

void CTimeLine::keyPressEvent(QKeyEvent* event) {
  // 0 stands for other keys, which go on to the scroll view, as do arrows with a modifier or ones
  // the interaction does not take.
  const int vk = event->key() == Qt::Key_Left    ? TimeLineInteraction::kVkLeft
                 : event->key() == Qt::Key_Right ? TimeLineInteraction::kVkRight
                                                 : 0;
  if (vk && event->modifiers() == Qt::NoModifier && OnAccelerator(vk)) return;
  ScrollView::keyPressEvent(event);
}

void CTimeLine::focusOutEvent(QFocusEvent* event) {
  ScrollView::focusOutEvent(event);
  if (!ui_) return;
  // A drag is undone wherever the focus went, so this stands before the two exceptions below.
  OnCaptureLost();
  // The context menu and the chapter edit it opens take the focus for the time line.
  if (event->reason() == Qt::PopupFocusReason) return;
  QWidget* focus = QApplication::focusWidget();
  // The focus usually lands on the line edit inside the chapter edit, hence the ancestor test.
  if (edit_ && (focus == edit_ || edit_->isAncestorOf(focus))) return;
  ui_->FocusLost();
}

void CTimeLine::hideEvent(QHideEvent* event) {
  ScrollView::hideEvent(event);
  OnCaptureLost();
}

void CTimeLine::OnMouseLeave() {
  if (ui_) ui_->MouseLeave();
}

// ITimeLineHost

void CTimeLine::OnPlayPositionSet() { notify_->OnPlayPositionSet(); }

void CTimeLine::ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) {
  // The main window places its tip in its own client area; the ruler tip below is placed in screen
  // coordinates instead.
  const QPoint at = mapTo(window(), QPoint(x, y));
  notify_->ShowTip(text, picture, at.x(), at.y());
}

void CTimeLine::ShowRulerTip(const std::wstring& text, int x, int y) {
  // An empty text hides the tip and never creates one.
  if (text.empty()) {
    if (rulerTip_) rulerTip_->Show(false);
    return;
  }
  if (!rulerTip_) {
    rulerTip_ = std::make_unique<SLayedTooltip>();
    rulerTip_->Create(this);
  }
  const QPoint screen = mapToGlobal(QPoint(x, y));
  rulerTip_->Show(true, text, screen.x(), screen.y());
}

void CTimeLine::OnChaptersChanged() { notify_->OnChaptersChanged(); }

void CTimeLine::OnThumbsChanged() { notify_->OnThumbsChanged(); }

void CTimeLine::Warn(const std::wstring& text) { notify_->Warn(text); }

bool CTimeLine::IsPlaying() { return notify_->IsPlaying(); }

void CTimeLine::Pause() { notify_->Pause(); }

unsigned CTimeLine::ChooseMenuItem(int x, int y, unsigned enabled) {
  // The leading :: picks the free function, which this method's name would otherwise hide. With
  // the mask 14 (binary 1110) items 1, 2 and 3 are enabled; an answer of 4 then fails the bit test
  // below and becomes 0.
  const int chosen = ::ChooseMenuItem(L"LAYOUT:XML_TimeLine", mapToGlobal(QPoint(x, y)), this,
                                      [enabled](platform::ui::PopupMenu& menu) {
                                        for (int id = 1; id <= kMenuItemCount; ++id)
                                          menu.EnableItem(id, (enabled >> id) & 1u);
                                      });
  // Only an enabled item counts, whatever answered.
  return chosen > 0 && chosen <= kMenuItemCount && ((enabled >> chosen) & 1u) ? unsigned(chosen) : 0;
}

void CTimeLine::CutArea(double start, double end) { notify_->CutArea(start, end); }

void CTimeLine::CutAll() { notify_->CutAll(); }

void CTimeLine::ShowChapterEdit(const std::wstring& text) {
  if (!edit_) return;
  PlaceChapterEdit();
  edit_->BeginEdit(QString::fromStdWString(text));
}

void CTimeLine::HideChapterEdit() {
  if (!edit_) return;
  // OnHostMouseDown passes the edit's text on even while it is hidden, so an old title must not
  // stay behind.
  edit_->SetWindowText(QString());
  edit_->hide();
}

void CTimeLine::Redraw() { update(); }

// ITimeLineModelListener

void CTimeLine::OnCutAreasChanged() {
  notify_->OnCutAreasChanged();
  update();
}

void CTimeLine::OnTimeLineChanged() {
  // The view fits the new duration before the main window hears of it and asks back.
  SyncView();
  update();
  notify_->OnTimeLineChanged();
}

void RegisterTimeLineControl() {
  platform::ui::WindowFactory::Instance().Register<CTimeLine>("timeline", "scrollview");
}

}  // namespace clipeditor
