/*
 * Shows one EditorSession in the main window and turns buttons, keys, list picks and time line
 * events into calls on it. The session answers through the host interfaces, and ShowEdit or the
 * history listener then brings lists, panels and buttons up to date. The constructor wires the
 * commands, Load has to succeed next, and OnInit then finds the controls and opens the players. A
 * control the layout lacks stays null and is skipped. followingPlayers_ keeps a position that came
 * from the players from going back to them as a seek.
 */
#include "MainDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWindow>

#include <glog/logging.h>

#include <cstdlib>

#include "Accelerators.h"
#include "AnimationTipDlg.h"
#include "GuideDlg.h"
#include "MsgDlg.h"
#include "MyListCtrl.h"
#include "MyListView.h"
#include "Panels.h"
#include "TimeLine.h"
#include "TimeText.h"
#include "ToolTip.h"
#include "platform/bus/qt_events.h"
#include "platform/text.h"
#include "platform/ui/menu.h"
#include "platform/ui/realwnd.h"
#include "platform/ui/tabctrl.h"

namespace bus = platform::bus;
using platform::ui::Element;

namespace {

constexpr bus::MessageId kPausePlayersMessage = 0x484;
constexpr bus::MessageId kSeekPlayersMessage = 0x485;
// Has to match the id the menu layout XML_RESTOR gives its restore entry, since ShowMoreMenu
// compares the picked id with it.
constexpr int kRestoreMenuItem = 6;

QString Text(const std::wstring& text) { return QString::fromStdWString(text); }

bool EditHasFocus() {
  QWidget* focus = QApplication::focusWidget();
  // With no focus widget both casts give null and the answer is false. Editable widgets of other
  // types do not count as edit fields here.
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
}

}  // namespace

// The accelerators of the window, wherever the focus is in it, unless an edit field has it or
// a dialog is up.
class CMainDlg::KeyFilter : public QObject {
 public:
  explicit KeyFilter(CMainDlg& window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key press reaches the native window once, then its widgets: take it there only.
    if (event->type() != QEvent::KeyPress || watched != window_.windowHandle() || QApplication::activeModalWidget())
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Returning true ends the event here, before a focused button or list can react to the same
    // key; false lets it travel on. Only Ctrl is looked at, so Ctrl with Shift is treated like
    // Ctrl alone.
    return window_.OnAccelerator(int(bus::VirtualKey(key->key())), key->modifiers() & Qt::ControlModifier);
  }

 private:
  CMainDlg& window_;
};

// The session receives references to the two players and to this window's host interfaces, so it
// must not outlive them.
CMainDlg::CMainDlg(clipeditor::SessionSettings settings)
    : HostWindow(L"LAYOUT:XML_MAINWND"),
      session_(std::make_unique<clipeditor::EditorSession>(videoPlayer_, mainPlayer_,
                                                           static_cast<clipeditor::IPlaybackHost&>(*this),
                                                           static_cast<clipeditor::IEditorHost&>(*this),
                                                           std::move(settings))) {
  // Qt's default coarse timer may stray about 5 percent from its interval; the precise type keeps
  // the ticks regular.
  tick_.setTimerType(Qt::PreciseTimer);
  tick_.setInterval(kTickMs);
  QObject::connect(&tick_, &QTimer::timeout, [this] { session_->Playback().Tick(); });
  // Any command, from a button, the time line or a list: the lists and buttons follow.
  session_->SetHistoryListener([this] {
    FillChapterList();
    FillThumbLists();
    ShowPanels();
    ShowEditButtons();
    SelectRowsAt(session_->TimeLine().Position());  // new rows have no selection yet
  });

  // The lambdas below hold this reference, not a copy. It points into the session, so they may run
  // only while session_ is alive.
  clipeditor::PlaybackController& playback = session_->Playback();
  OnCommand("btn_close", [this] { session_->Close(); });
  OnCommand("btn_min", [this] { showMinimized(); });
  OnCommand("btn_max", [this] { showMaximized(); });
  OnCommand("btn_restore", [this] { showNormal(); });
  OnCommand("btn_play", [&playback] { playback.Play(); });
  OnCommand("btn_pause", [&playback] { playback.Pause(); });
  OnCommand("btn_stop", [&playback] { playback.Stop(); });
  OnCommand("btn_prev_second", [&playback] { playback.PrevSecond(); });
  OnCommand("btn_next_second", [&playback] { playback.NextSecond(); });
  OnCommand("btn_mark", [this] { OnMark(); });
  OnCommand("btn_cut", [this] { OnCut(); });
  OnCommand("btn_undo", [this] { OnUndo(); });
  OnCommand("btn_redo", [this] { OnRedo(); });
  OnCommand("btn_save", [this] { OnSave(); });
  OnCommand("btn_more", [this] { ShowMoreMenu(); });
  OnCommand("btn_zoomin", [this] {
    if (timeLine_) timeLine_->ZoomIn();
    // Each zoom step may reach or leave a limit, so the states of both zoom buttons are worked out
    // again.
    ShowEditButtons();
  });
  OnCommand("btn_zoomout", [this] {
    if (timeLine_) timeLine_->ZoomOut();
    ShowEditButtons();
  });
  OnCommand("showGifTxt", [this] {
    session_->Playback().PauseIfPlaying();
    SShadowDlg(MakeGuidePlayer).DoModal(this);
  });
  OnCommand("addChapterBtn", [this] { SetTabbed(true); });
  OnCommand("chapterCloseBtn", [this] { SetTabbed(false); });

  // QuitAtOnce ends in std::_Exit, so control never comes back and the lambda needs no return
  // statement.
  SetMessageHandler(bus::kMsgCloseTool, [this](bus::WParam, bus::LParam) -> bus::LResult { QuitAtOnce(); });
  SetMessageHandler(kPausePlayersMessage, [&playback](bus::WParam, bus::LParam) {
    playback.Seek(0);
    playback.Pause();
    return bus::LResult(0);
  });
  // Seeks to the position the controller already holds, then pauses, whereas the handler above
  // goes back to 0.
  SetMessageHandler(kSeekPlayersMessage, [&playback](bus::WParam, bus::LParam) {
    playback.Seek(playback.Position());
    playback.Pause();
    return bus::LResult(0);
  });
  SetMessageHandler(bus::WM_SIZE, [this](bus::WParam w, bus::LParam l) {
    // Other size events, such as minimizing, leave the two buttons as they were. For these two
    // kinds exactly one button ends up visible.
    if (w == bus::SIZE_MAXIMIZED || w == bus::SIZE_RESTORED) {
      if (Element* e = FindChildByName("btn_restore")) e->setVisible(w == bus::SIZE_MAXIMIZED);
      if (Element* e = FindChildByName("btn_max")) e->setVisible(w == bus::SIZE_RESTORED);
    }
    // The default handling comes first so that the time line lays itself out after the window has
    // dealt with its new size.
    const bus::LResult result = MessageWindow().CallDefault(bus::WM_SIZE, w, l);
    if (timeLine_) timeLine_->UpdateLayout();
    return result;
  });
  for (bus::MessageId press : {bus::WM_LBUTTONDOWN, bus::WM_LBUTTONDBLCLK, bus::WM_RBUTTONDOWN}) {
    SetMessageHandler(press, [this, press](bus::WParam w, bus::LParam l) {
      // The point is packed into one value, x in the low word and y in the high word: 0x00500064
      // gives x = 100 and y = 80. The press still goes on to the default handler afterwards.
      OnHostMouseDown(QPoint(bus::LowWord(l), bus::HighWord(l)));
      return MessageWindow().CallDefault(press, w, l);
    });
  }
}

CMainDlg::~CMainDlg() {
  // Removed before anything is torn down, so no key press reaches a half-destroyed window. The
  // filter is null if OnInit never ran.
  if (keyFilter_) qApp->removeEventFilter(keyFilter_.get());
  tick_.stop();
  // The players close before their windows go, and the controls (the time line listens to the
  // session's model) before the session.
  session_->Playback().Close();
  // Deleted by hand because members, session_ among them, are destroyed only after this body ends,
  // and the controls must be gone by then.
  delete Root();
}

bool CMainDlg::Load(const std::string& dataFolder, std::string& error) { return session_->Load(dataFolder, error); }

void CMainDlg::OnInit() {
  // Another window holding the title is logged and start-up goes on.
  if (!MessageWindow().RegisterTitle(kEditorTitle, {bus::kMsgCloseTool}))
    LOG(WARNING) << "the title " << kEditorTitle << " is held by another window";
  playButton_ = FindChildByName("btn_play");
  pauseButton_ = FindChildByName("btn_pause");
  currentTime_ = FindChildByName("current_time_text");
  durationTime_ = FindChildByName("duration_time_text");
  videoWnd_ = FindChildByName2<platform::ui::RealWnd>("video_wnd");
  screenWnd_ = FindChildByName2<platform::ui::RealWnd>("screen_wnd");
  timeLine_ = FindChildByName2<clipeditor::CTimeLine>("Timeline");
  chapterList_ = FindChildByName2<SMyListCtrl>("chapter_list_ctrl");
  thumbList_ = FindChildByName2<SMyListView>("thumb_list_ctrl");
  singleThumbList_ = FindChildByName2<SMyListView>("thumb_list_ctrl_single");
  tabs_ = FindChildByName2<platform::ui::TabCtrl>("wtabctrl");
  tip_ = FindChildByName2<CToolTip>("Tooptip1");
  if (Element* caption = FindChildByName("chapter")) caption->SetWindowText(Text(session_->Course().caption));
  if (Element* guide = FindChildByName("showGifTxt")) guide->setVisible(IsGuideInstalled());
  if (chapterList_) chapterList_->SetHost(this);
  for (SMyListView* list : {thumbList_, singleThumbList_})
    if (list) list->SetHost(this);

  // Comes after videoWnd_ and screenWnd_ are looked up, because their native ids are handed to the
  // players. It comes before Attach, so the time line meets a session whose duration and frame map
  // are already set; until then IsAttached() keeps position updates away from it.
  OpenPlayers();
  if (timeLine_) {
    timeLine_->Attach(session_->Context(), session_->History(), *this, session_->Scale());
    timeLine_->SetLoadMode(session_->LoadMode());
    timeLine_->SetThumbFolder(platform::FromUtf8(session_->ThumbFolder()));
  }
  ShowEdit();
  // Installed last, so no accelerator arrives before the controls and players are ready. On qApp
  // the filter sees the events of every object in the GUI thread, which is why it compares
  // `watched` with this window's handle.
  keyFilter_ = std::make_unique<KeyFilter>(*this);
  qApp->installEventFilter(keyFilter_.get());
}

void CMainDlg::OpenPlayers() {
  clipeditor::PlaybackController& playback = session_->Playback();
  // A missing video window is passed as 0 rather than stopping the players from opening.
  playback.SetWindows(videoWnd_ ? videoWnd_->NativeId() : 0, screenWnd_ ? screenWnd_->NativeId() : 0);
  session_->OpenPlayers();
}

// The close message can arrive while RunBusy sits in the tip's modal loop. busy_ is then true and
// the session has to stay, because the worker's task is still using it.
void CMainDlg::QuitAtOnce() {
  LOG(INFO) << "closed by the console";
  // The unsaved previews go with the session, unless a worker is still writing them.
  if (!busy_) session_.reset();
  // std::_Exit runs no destructors and no exit handlers, so buffered log lines would be lost
  // without this flush.
  google::FlushLogFiles(google::GLOG_INFO);
  std::_Exit(0);
}

// IPlaybackHost

void CMainDlg::ShowPlaying(bool playing) {
  if (playButton_) playButton_->setVisible(!playing);
  if (pauseButton_) pauseButton_->setVisible(playing);
}

void CMainDlg::ShowCurrentTime(const std::wstring& text) {
  if (currentTime_) currentTime_->SetWindowText(Text(text));
}

void CMainDlg::ShowDuration(const std::wstring& text) {
  if (durationTime_) durationTime_->SetWindowText(Text(text));
}

// Moving the time line makes it call OnPlayPositionSet. Without the flag each playback tick would
// come back as a seek into the players that had just reported it. The rows are selected even when
// there is no attached time line.
void CMainDlg::OnPositionChanged(double seconds) {
  if (timeLine_ && timeLine_->IsAttached()) {
    // The time line reports every position it is given; this one comes from the players.
    followingPlayers_ = true;
    timeLine_->SetPlayPosition(seconds);
    followingPlayers_ = false;
  }
  SelectRowsAt(seconds);
}

void CMainDlg::StartTick() { tick_.start(); }
void CMainDlg::StopTick() { tick_.stop(); }

// IEditorHost

int CMainDlg::Message(const std::wstring& icon, const std::wstring& text, const std::wstring& caption, int mode) {
  return ShowMessage(this, icon, text, caption, mode);
}

void CMainDlg::RunBusy(const std::wstring& animation, const std::wstring& caption, const std::function<void()>& task) {
  // Stays set until the worker has ended; QuitAtOnce reads it to decide whether the session may be
  // destroyed.
  busy_ = true;
  {
    CAnimationTipDlg tip;
    tip.SetAnimationName(animation);
    tip.SetCaption(caption);
    tip.SetCallback(task);
    // A negative result means the dialog never started the task, so it runs here on the calling
    // thread. Either way the task has ended when RunBusy returns, which the session's callers rely
    // on to read their results.
    if (tip.DoModal(this) < 0) {
      LOG(ERROR) << "the busy tip does not load: the work runs without it";
      task();
    }
  }  // the worker is joined here
  busy_ = false;
  activateWindow();  // the keys come back here, not to whatever had them before the tip
}

// Empty rows make the lists drop their pictures. FillThumbLists later finds the rows different
// from the empty ones and sets them again, so no extra refresh is needed.
void CMainDlg::ReleaseThumbnails() {
  for (SMyListView* list : {thumbList_, singleThumbList_})
    if (list) list->SetRows({});
  // The tip may be showing a thumbnail as well.
  if (tip_) tip_->SetTipText(QString());
}

void CMainDlg::ShowEdit() {
  if (timeLine_ && timeLine_->IsAttached()) {
    // Length and cut places go in before the position, so the play head is placed on the time line
    // as it is after the edit.
    timeLine_->SetDuration(session_->Duration());
    timeLine_->SetCutPlaces(session_->FrameMap().CutPlaces());
    // Goes through OnPositionChanged so that showing the position does not seek the players.
    OnPositionChanged(session_->TimeLine().Position());
  }
  FillChapterList();
  FillThumbLists();
  ShowPanels();
  ShowEditButtons();
  // Repeated because the fills above may have replaced the rows in which OnPositionChanged made
  // its selection.
  SelectRowsAt(session_->TimeLine().Position());
}

// Only asks the event loop to end; the caller's remaining lines still run.
void CMainDlg::Quit(int code) { QCoreApplication::exit(code); }

// ITimeLineNotify

void CMainDlg::OnPlayPositionSet() {
  // Past this test the position came from the time line itself, such as a click or a drag, and the
  // players have to follow.
  if (followingPlayers_) return;
  session_->SeekToTimeLine();
  SelectRowsAt(session_->TimeLine().Position());
}

void CMainDlg::ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) {
  if (!tip_) return;
  tip_->SetAnchor(QPoint(x, y));
  // Text wins when both are given; the picture is used only when the text is empty, and with both
  // empty the tip hides.
  if (!text.empty() || picture.empty()) tip_->SetTipText(Text(text));  // an empty text hides it
  else tip_->SetTipPicture(Text(picture));
}

// A change made on the time line shows the list page that holds what changed.
void CMainDlg::OnChaptersChanged() {
  FillChapterList();
  ShowPanels();
  if (tabs_) tabs_->SetCurSel(0);
}

void CMainDlg::OnThumbsChanged() {
  FillThumbLists();
  // Page 1 holds the thumbnails and page 0 the chapters. Without chapters the selected page is
  // left alone.
  if (tabs_ && !session_->Presentation().Chapters().empty()) tabs_->SetCurSel(1);
}

void CMainDlg::Warn(const std::wstring& text) { Message(clipeditor::kIconWarning, text, L"提示", 0); }

bool CMainDlg::IsPlaying() { return session_->Playback().Playing(); }

void CMainDlg::Pause() { session_->Playback().Pause(); }

void CMainDlg::CutArea(double start, double end) { session_->CutArea(start, end); }

void CMainDlg::CutAll() { session_->Cut(); }

void CMainDlg::OnCutAreasChanged() { ShowEditButtons(); }

void CMainDlg::OnTimeLineChanged() { ShowEditButtons(); }

// The lists' hosts

void CMainDlg::PauseIfPlaying() { session_->Playback().PauseIfPlaying(); }

void CMainDlg::ShowNotice(const std::wstring& iconSkin, const std::wstring& text) {
  Message(iconSkin, text, L"提示", 0);
}

void CMainDlg::OnChapterItemSelected(int row) {
  // A row outside the list, such as -1 for no selection, is ignored.
  if (!chapterList_ || row < 0 || row >= int(chapterList_->Rows().size())) return;
  // The time is read back from the row's text, so the seek is no finer than what the list shows.
  session_->SeekToRow(clipeditor::ParseTime(chapterList_->Rows()[size_t(row)].timeText));
  // The session has moved its model and the players already; this only shows the new position,
  // without a second seek.
  OnPositionChanged(session_->TimeLine().Position());
}

void CMainDlg::OnThumbItemSelected(SMyListView& list, int row) {
  if (row < 0 || row >= int(list.Rows().size())) return;
  session_->SeekToRow(clipeditor::ParseTime(list.Rows()[size_t(row)].timeText));
  OnPositionChanged(session_->TimeLine().Position());
}

void CMainDlg::EnsureChapterPanel() {
  // Opens the tabbed view for a first chapter; with chapters present or the view already open
  // nothing changes.
  if (!tabbed_ && session_->Presentation().Chapters().empty()) SetTabbed(true);
}

// The panels, lists and buttons as the session holds them

void CMainDlg::SetTabbed(bool tabbed) {
  tabbed_ = tabbed;
  FillThumbLists();
  ShowPanels();
  // Opening the tabs starts on the chapter page; closing them leaves the page selection alone.
  if (tabbed && tabs_) tabs_->SetCurSel(0);
}

void CMainDlg::ShowPanels() {
  const bool hasChapters = !session_->Presentation().Chapters().empty();
  // Visibility is decided in one place from three inputs, so a change to chapters, tabbed_ or the
  // load mode needs a new call here to show.
  const clipeditor::PanelVisibility shown = clipeditor::PanelsFor(hasChapters, tabbed_, session_->LoadMode());
  const std::pair<const char*, bool> parts[] = {
      {"leftwindow", shown.leftWindow}, {"wnd_guide", shown.guide},
      {"chapter_list_ctrl", shown.chapterList}, {"wtabctrl", shown.tabs},
      {"thumb_list_ctrl_single", shown.singleThumbList}, {"addChapterBtn", shown.addChapter},
      {"chapterCloseBtn", shown.closeChapter}, {"video_wnd", shown.leftWindow},
  };
  for (const auto& [name, visible] : parts)
    if (Element* e = FindChildByName(name)) e->setVisible(visible);
  // A single recording takes the whole width: "line" anchors the screen window.
  if (!shown.leftWindow)
    if (Element* line = FindChildByName("line")) line->SetAttribute("pos", "0,48,0,48");
}

// Rows are set only when they changed, so a list keeps its scrolling and pictures otherwise.
void CMainDlg::FillChapterList() {
  if (!chapterList_) return;
  std::vector<clipeditor::ChapterRow> rows = session_->Lists().ChapterRows();
  if (rows != chapterList_->Rows()) chapterList_->SetRows(std::move(rows));
}

void CMainDlg::FillThumbLists() {
  // Built once and copied to both lists; each is compared on its own, so one may be refilled while
  // the other keeps its scrolling.
  const std::vector<clipeditor::ThumbRow> rows = session_->ThumbRows();
  for (SMyListView* list : {thumbList_, singleThumbList_})
    if (list && rows != list->Rows()) list->SetRows(rows);
}

void CMainDlg::ShowEditButtons() {
  // unique_ptr::reset clears the pointer before deleting, so session_ is null while QuitAtOnce
  // destroys the session. A notification arriving then has nothing left to ask.
  if (!session_) return;
  const clipeditor::EditButtons buttons = session_->Buttons();
  // Zooming in stops at the frame level, zooming out at whole seconds.
  const std::pair<const char*, bool> states[] = {
      {"btn_mark", buttons.mark}, {"btn_cut", buttons.cut}, {"btn_undo", buttons.undo}, {"btn_redo", buttons.redo},
      {"btn_zoomin", timeLine_ && timeLine_->CanZoomIn()}, {"btn_zoomout", timeLine_ && timeLine_->CanZoomOut()}};
  for (const auto& [name, enabled] : states)
    if (Element* e = FindChildByName(name)) e->setEnabled(enabled);
}

void CMainDlg::SelectRowsAt(double seconds) {
  // Player positions can fall between the scale's units; the lists are searched with the snapped
  // time instead.
  const double t = clipeditor::SnapToUnit(session_->Scale(), seconds);
  if (chapterList_) chapterList_->SelectChapterAt(t);
  for (SMyListView* list : {thumbList_, singleThumbList_})
    if (list) list->SelectThumbAt(t);
}

bool CMainDlg::OnAccelerator(int vk, bool ctrl) {
  // The key filter serves the whole application, so keys are left alone while another window is
  // active.
  if (!isActiveWindow()) return false;
  clipeditor::PlaybackController& playback = session_->Playback();
  // Undo, redo and play report the key as used even if nothing could be done. For the arrows the
  // time line decides, and a false from it lets the key reach the focused widget.
  switch (clipeditor::AcceleratorOf(vk, ctrl, EditHasFocus())) {
    case clipeditor::EditorKey::kUndo: OnUndo(); return true;
    case clipeditor::EditorKey::kRedo: OnRedo(); return true;
    case clipeditor::EditorKey::kTogglePlay: playback.Toggle(); return true;
    case clipeditor::EditorKey::kLeft:
    case clipeditor::EditorKey::kRight: return timeLine_ && timeLine_->OnAccelerator(vk);
    case clipeditor::EditorKey::kNone: break;
  }
  return false;
}

void CMainDlg::OnHostMouseDown(QPoint point) {
  // The time line is told only once attached, whereas the lists need no more than to exist; each
  // gets the same point in the window's coordinates.
  if (timeLine_ && timeLine_->IsAttached()) timeLine_->OnHostMouseDown(point);
  if (chapterList_) chapterList_->OnHostMouseDown(point);
  for (SMyListView* list : {thumbList_, singleThumbList_})
    if (list) list->OnHostMouseDown(point);
}

void CMainDlg::ShowMoreMenu() {
  Element* more = FindChildByName("btn_more");
  platform::ui::PopupMenu menu;
  if (!more || !menu.LoadMenu(L"LAYOUT:XML_RESTOR")) return;
  // The menu opens at the button's lower left corner: a button 30 high at screen position (400,
  // 10) puts it at (400, 40). Any result other than the restore id does nothing.
  if (menu.TrackPopupMenu(more->mapToGlobal(QPoint(0, more->height())), this) == kRestoreMenuItem) OnRestore();
}
