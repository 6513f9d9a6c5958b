/*
 * Connects the timing window's controls to the player and to the timing model. Buttons, keys,
 * timers and strip messages end in small methods that move the player, pass the resulting position
 * to the model and then redraw from it through ShowModel, so the model stays the one source of
 * what is shown. CreateHidden comes first and StartTiming later opens the video and fills the
 * strip. On the way out the model calls back through the host methods near the end, from the
 * questions to Quit.
 */
#include "MainDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWindow>

#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>

#include "ComposerImageWnd.h"
#include "ConsoleLink.h"
#include "MsgDlg.h"
#include "ThumbStrip.h"
#include "TimeEditCtrl.h"
#include "VideoPlayer.h"
#include "course/TimeTexts.h"
#include "platform/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace bus = platform::bus;

namespace {

constexpr char kWindowTitle[] = "PPT做课";
constexpr bus::MessageId kCommitTimeMessage = bus::WM_USER + 1;

QString Text(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// Space toggles play while the timing window or one of its children has the focus (not in a
// message box or another window), and then goes on as it was.
class CMainDlg::SpaceFilter : public QObject {
 public:
  explicit SpaceFilter(CMainDlg& window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key press reaches the native window once, then its widgets: count it there only.
    if (event->type() == QEvent::KeyPress && watched == window_.windowHandle() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
      window_.TogglePlay();
    return false;
  }

 private:
  CMainDlg& window_;
};

CMainDlg::CMainDlg(composer::ComposerState& state, composer::CCourseXml& courseXml)
    : HostWindow(L"LAYOUT:XML_MAINWND"), state_(state), model_(state, courseXml) {
  OnCommand("btn_close", [this] { OnClose(); });
  OnCommand("btn_min", [this] { showMinimized(); });
  OnCommand("btn_max", [this] { showMaximized(); });
  OnCommand("btn_restore", [this] { showNormal(); });
  OnCommand("btn_play", [this] { Play(); });
  OnCommand("btn_pause", [this] { Pause(); });
  OnCommand("btn_play_step_previous", [this] { Step(-kStepSeconds); });
  OnCommand("btn_play_step_next", [this] { Step(kStepSeconds); });
  OnCommand("btn_play_speed_rate", [this] { ChooseSpeed(); });
  OnCommand("btn_dot", [this] { Mark(); });
  OnCommand("btn_finish", [this] { Finish(); });
  OnEvent("slider_play", platform::ui::EventType::kPosChanged,
          [this](platform::ui::EventArgs& args) { SeekFromSlider(args.value); });

  // The casts to int bring back a previous index of -1, which the strip sends when nothing was
  // selected before.
  SetMessageHandler(kStripSelectedMessage, [this](bus::WParam w, bus::LParam l) {
    StripSelected(int(w), int(l));
    return 0;
  });
  // Playback stops while a time is typed, so no tick redraws the strip or moves the position under
  // the editor.
  SetMessageHandler(kTimeEditorOpenedMessage, [this](bus::WParam, bus::LParam) {
    Pause();
    return 0;
  });
  SetMessageHandler(kCommitTimeMessage, [this](bus::WParam, bus::LParam) {
    CommitTimeEdit();
    return 0;
  });
  // The step buttons' keys; an element that takes the arrows itself (the time editor) keeps them.
  SetMessageHandler(bus::WM_KEYDOWN, [this](bus::WParam w, bus::LParam l) {
    if (w == bus::VK_LEFT) Step(-kStepSeconds);
    else if (w == bus::VK_RIGHT) Step(kStepSeconds);
    // The default handling still runs after the step, so the key is not swallowed here.
    return MessageWindow().CallDefault(bus::WM_KEYDOWN, w, l);
  });
  SetMessageHandler(bus::WM_LBUTTONDOWN, [this](bus::WParam w, bus::LParam l) {
    CommitOnPressOutsideEditor(QPoint(bus::LowWord(l), bus::HighWord(l)));
    return MessageWindow().CallDefault(bus::WM_LBUTTONDOWN, w, l);
  });
  SetMessageHandler(bus::WM_SIZE, [this](bus::WParam w, bus::LParam l) {
    // A size message can come before OnInit, when the buttons are not there to be looked up; until
    // then it gets the default handling alone.
    if (initialised_ && (w == bus::SIZE_MAXIMIZED || w == bus::SIZE_RESTORED)) {
      FindChildByName("btn_restore")->setVisible(w == bus::SIZE_MAXIMIZED);
      FindChildByName("btn_max")->setVisible(w == bus::SIZE_RESTORED);
      if (w == bus::SIZE_RESTORED) RewindAtEnd();
    }
    return MessageWindow().CallDefault(bus::WM_SIZE, w, l);
  });
  // The result type is spelled out because the body has no return from which to deduce it. _Exit
  // runs no destructors and no exit handlers, so the log has to be flushed by hand before it.
  SetMessageHandler(bus::kMsgCloseTool, [](bus::WParam, bus::LParam) -> bus::LResult {
    // The console ends the program: nothing is saved, deleted or shown, whatever runs now.
    LOG(INFO) << "closed by the console";
    google::FlushLogFiles(google::GLOG_INFO);
    std::_Exit(0);
  });
}

CMainDlg::~CMainDlg() {
  // The filter sits on the application and refers to this window, so it comes off before the
  // window goes. It exists only once StartTiming has run.
  if (spaceFilter_) qApp->removeEventFilter(spaceFilter_.get());
}

bool CMainDlg::CreateHidden() {
  if (!Create()) return false;
  hide();
  // A title that is already taken is logged and no more: the window still works, but CreateHidden
  // returns true without having the name registered.
  if (!MessageWindow().RegisterTitle(kWindowTitle, {bus::kMsgCloseTool}))
    LOG(WARNING) << "the title " << kWindowTitle << " is held by another window";
  return true;
}

void CMainDlg::OnInit() {
  // The elements are looked up once and kept. A pointer stays null when the layout lacks the
  // element, so the methods that use it test it first.
  player_ = FindChildByName2<SVideoPlayer>("video_wnd");
  slider_ = FindChildByName2<platform::ui::Slider>("slider_play");
  currentTime_ = FindChildByName("current_time_text");
  totalTime_ = FindChildByName("total_time_text");
  playButton_ = FindChildByName("btn_play");
  pauseButton_ = FindChildByName("btn_pause");
  strip_ = FindChildByName2<SMyListViewH>("ppt_thumb_list_ctrl");
  currentPicture_ = FindChildByName2<SComposerImageWnd>("ppt_display_current");
  nextPicture_ = FindChildByName2<SComposerImageWnd>("ppt_display_next");
  pageCounter_ = FindChildByName("curr_all_page");
  timeEditor_ = FindChildByName2<STimeEditCtrl>("edit_time");
  if (strip_) {
    strip_->SetOwner(Hwnd());
    // The strip asks this before it opens the time editor on an item: only a slide that already
    // has a time can be edited. The bounds test covers an index outside the slide list.
    strip_->SetTimedCheck([this](int i) { return i >= 0 && i < int(state_.slides.size()) &&
                                                 state_.slides[i].hasTime; });
  }
  initialised_ = true;
}

std::wstring CMainDlg::Picture(const wchar_t* fileName) const {
  return state_.programFolder + L"/uires/image/" + fileName;
}

// The order matters. The video is opened first because AutoSave passes its duration on, the model
// starts before FillStrip reads its items, and FillStrip makes the adapter that ShowModel writes
// to. The first save is made at once; the timer repeats it every 120000 ms, that is every two
// minutes.
void CMainDlg::StartTiming() {
  if (platform::ui::Element* title = FindChildByName("course_title")) title->SetWindowText(Text(state_.courseName));
  OpenVideo();
  model_.Start();
  FillStrip();
  ShowModel();
  show();
  activateWindow();
  AutoSave();
  SetTimer(kSaveTimer, kSaveEveryMs);
  model_.WriteMarker();
  spaceFilter_ = std::make_unique<SpaceFilter>(*this);
  qApp->installEventFilter(spaceFilter_.get());
}

void CMainDlg::OpenVideo() {
  ShowPosition(0);
  // Without a path or a player the position still reads zero and the rest of the window starts as
  // usual.
  if (state_.videoPath.empty() || !player_) return;
  if (player_->Open(platform::ToUtf8(state_.videoPath)) != 0) {
    ShowMsgDlg(this, L"打开视频失败。", L"警告", L"skin_popup_failed", 0);
    return;
  }
  // The video waits paused at its start until play is pressed. A negative duration counts as 0, so
  // the slider's range never ends below its start.
  player_->Pause();
  player_->Seek(0);
  const std::int64_t duration = std::max<std::int64_t>(player_->GetDuration(), 0);
  if (slider_) slider_->SetRange(0, int(duration));
  if (totalTime_) totalTime_->SetWindowText(Text(FormatSeconds(duration)));
}

void CMainDlg::FillStrip() {
  if (!strip_) return;
  adapter_ = std::make_shared<CThumbMcAdapterFix>();
  const std::vector<composer::StripItem>& items = model_.Items();
  for (int i = 0; i < int(items.size()); ++i) {
    // Items and slides are matched by index, so the model must hold no more items than the state
    // has slides. The adapter falls back to screen.jpg when the thumbnail file does not exist.
    adapter_->AddItem(i, items[i].time, L"", state_.slides[i].thumbnail, Picture(L"screen.jpg"),
                      Picture(composer::FrameFileName(items[i].frame)));
  }
  strip_->SetAdapter(adapter_);
}

// The strip items, the selection and the preview as the model holds them.
void CMainDlg::ShowModel() {
  // The last argument of SetItemField picks the field: 0 the time, 1 the label, 4 the frame
  // picture, 5 the time's colour. Page number and thumbnail stay as FillStrip set them.
  ShowPreview();
  if (!strip_ || !adapter_) return;
  const std::vector<composer::StripItem>& items = model_.Items();
  for (int i = 0; i < int(items.size()); ++i) {
    adapter_->SetItemField(i, items[i].time, 0);
    adapter_->SetItemField(i, items[i].label, 1);
    adapter_->SetItemField(i, Picture(composer::FrameFileName(items[i].frame)), 4);
    adapter_->SetItemField(i, items[i].colour, 5);
  }
  // A selection of -1 clears the checked item and leaves the scroll position alone.
  strip_->SetSel(model_.Selected(), false);
  if (model_.Selected() >= 0) strip_->EnsureVisible(model_.Selected());
  adapter_->NotifyDataSetChanged();
}

void CMainDlg::ShowSlidePicture(SComposerImageWnd* target, const std::wstring& path, bool stretch) {
  // An empty path or a missing file leaves the picture shown before in place.
  if (target && !path.empty() && QFileInfo::exists(Text(path)))
    target->SetImageFile(Text(path), stretch);
}

void CMainDlg::ShowPreview() {
  const composer::Preview preview = model_.GetPreview();
  ShowSlidePicture(currentPicture_, preview.current, true);
  // An empty next path means there is no slide to follow, so the closing picture is shown,
  // unstretched.
  if (preview.next.empty())
    ShowSlidePicture(nextPicture_, Picture(L"lastPage.png"), false);
  else
    ShowSlidePicture(nextPicture_, preview.next, true);
  if (pageCounter_) pageCounter_->SetWindowText(Text(preview.page));
}

void CMainDlg::ShowPosition(std::int64_t seconds) {
  if (slider_) slider_->SetValue(int(seconds));
  // The text is held at zero or above, while the slider gets the position as it came.
  if (currentTime_) currentTime_->SetWindowText(Text(FormatSeconds(std::max<std::int64_t>(seconds, 0))));
}

// Starts the 500 ms tick that moves the slider and lets the model follow the video, and swaps the
// play button for the pause button.
void CMainDlg::Play() {
  SetTimer(kPlayTimer, kPlayTickMs);
  if (pauseButton_) pauseButton_->show();
  if (playButton_) playButton_->hide();
  if (player_) player_->Play();
}

// Undoes Play step by step. With the tick stopped, the position changes only through a seek, a
// step or a strip choice.
void CMainDlg::Pause() {
  KillTimer(kPlayTimer);
  if (pauseButton_) pauseButton_->hide();
  if (playButton_) playButton_->show();
  if (player_) player_->Pause();
}

void CMainDlg::TogglePlay() {
  // The player is asked rather than the buttons, so the toggle follows what the video really does.
  if (player_ && player_->IsPlaying())
    Pause();
  else
    Play();
}

void CMainDlg::RewindAtEnd() {
  // In a video of 600 seconds this acts once the position is past second 594. The seek comes
  // first, then a running video is paused, so it rests at its start instead of playing again.
  if (!player_ || player_->GetPositionRatio() <= 0.99) return;
  player_->Seek(0);
  if (player_->IsPlaying()) Pause();
}

void CMainDlg::Tick() {
  // The rewind comes before the position is read, so slider, text and model all see the start when
  // the video has just ended.
  RewindAtEnd();
  const std::int64_t position = player_ ? player_->GetPosition() : 0;
  ShowPosition(position);
  model_.FollowPosition(position);
  ShowModel();
}

void CMainDlg::SeekFromSlider(int seconds) {
  if (player_) player_->Seek(seconds);
  // The position is read back from the player, since a seek need not land exactly on the requested
  // second. The slider is not set here because it is where the change came from.
  const std::int64_t position = player_ ? player_->GetPosition() : 0;
  if (currentTime_) currentTime_->SetWindowText(Text(FormatSeconds(std::max<std::int64_t>(position, 0))));
  model_.FollowPosition(position);
  ShowModel();
}

void CMainDlg::Step(int seconds) {
  if (player_) {
    // The sign gives the direction and the player takes a positive count: Step(-5) becomes
    // StepBackward(5). Only a forward step can run into the end, so only that one checks for the
    // rewind.
    if (seconds > 0) {
      player_->StepForward(seconds);
      RewindAtEnd();
    } else {
      player_->StepBackward(-seconds);
    }
  }
  const std::int64_t position = player_ ? player_->GetPosition() : 0;
  ShowPosition(position);
  model_.FollowPosition(position);
  ShowModel();
}

void CMainDlg::ChooseSpeed() {
  platform::ui::Element* button = FindChildByName("btn_play_speed_rate");
  if (!button) return;
  platform::ui::PopupMenu menu;
  if (!menu.LoadMenu(L"LAYOUT:XML_MENU_SPEED_RATE")) return;
  // The offset moves the menu 82 pixels left and 75 up from the button's corner, so a corner at
  // (500, 600) opens it at (418, 525).
  const QPoint corner = mapTo(this, button->geometry().topRight()) + QPoint(-82, -75);
  const std::optional<composer::SpeedChoice> speed =
      composer::SpeedOfMenuCommand(menu.TrackPopupMenu(mapToGlobal(corner), this));
  // When the menu's answer stands for no speed, both the rate and the button's text stay as they
  // were.
  if (!speed) return;
  if (player_) player_->SetSpeed(speed->rate);
  button->SetWindowText(Text(speed->buttonText));
}

void CMainDlg::Mark() {
  if (!strip_) return;
  const std::int64_t position = player_ ? player_->GetPosition() : 0;
  switch (model_.Mark(position)) {
    case composer::MarkResult::Nothing: return;
    case composer::MarkResult::TooEarly:
      // This warning is modeless because a mark is made during playback, which a modal box would
      // hold up.
      ShowModelessMsgDlg(tooEarlyBox_, {composer::kTooEarlyWarning, L"提示", L"skin_popup_warning", 0, L"", L""});
      return;
    case composer::MarkResult::Marked: ShowModel(); return;
  }
}

// The model may answer with a position to seek to. The redraw follows in either case, so the strip
// shows the selection the model settled on even when that is not the pressed item.
void CMainDlg::StripSelected(int selected, int previous) {
  if (!strip_) return;
  const std::optional<std::int64_t> seek = model_.Select(selected, previous);
  if (seek) {
    if (player_) player_->Seek(*seek);
    ShowPosition(*seek);
  }
  ShowModel();
}

void CMainDlg::CommitTimeEdit() {
  if (!timeEditor_) return;
  // Hiding comes first, so another press finds no visible editor and commits nothing twice. The
  // typed text is cleared only when the model took the time.
  timeEditor_->hide();
  if (model_.CommitTime(timeEditor_->GetSeconds(), timeEditor_->GetTimeText())) timeEditor_->Clear();
  ShowModel();
}

void CMainDlg::CommitOnPressOutsideEditor(const QPoint& point) {
  if (!timeEditor_ || !timeEditor_->isVisible()) return;
  // The press comes in window coordinates while the editor may lie inside another element, so its
  // rectangle is mapped to the window before the test.
  const QRect editor(timeEditor_->mapTo(this, QPoint(0, 0)), timeEditor_->size());
  if (!editor.contains(point)) CommitTimeEdit();
}

void CMainDlg::CheckMarkOrder() { model_.CheckMarkOrder(); }

void CMainDlg::AutoSave() { model_.AutoSave(VideoDurationSeconds()); }

void CMainDlg::OnTimer(int id) {
  if (id == kPlayTimer) Tick();
  if (id == kSaveTimer) AutoSave();
}

void CMainDlg::Finish() { model_.Finish(*this); }

void CMainDlg::OnClose() { model_.Close(*this); }

void CMainDlg::QuitCancelled() { model_.QuitCancelled(*this); }

bool CMainDlg::AskFinishIncomplete() {
  // Only the left button's text is given; the right one falls back to "取消". A closed box counts as
  // no.
  return ShowMsgDlg(this, composer::kFinishIncompleteQuestion, L"提示", L"skin_popup_warning", 1,
                    L"保存并退出") == platform::ui::IDOK;
}

bool CMainDlg::AskCloseUnsaved() {
  return ShowMsgDlg(this, composer::kCloseUnsavedQuestion, L"提示", L"skin_popup_warning", 4) ==
         platform::ui::IDOK;
}

void CMainDlg::TellSaveFailed() {
  ShowMsgDlg(this, composer::kSaveFailedMessage, L"提示", L"skin_popup_failed", 0);
}

std::int64_t CMainDlg::VideoDurationSeconds() { return player_ ? player_->GetDuration() : 0; }

void CMainDlg::CloseMedia() {
  // The tick stops first, since one more would load the preview again and give the strip new
  // panels. The save timer runs on until Quit.
  KillTimer(kPlayTimer);
  if (currentPicture_) currentPicture_->SetImageFile(QString(), false);
  if (nextPicture_) nextPicture_->SetImageFile(QString(), false);
  if (strip_) strip_->Empty();
  if (player_) player_->Close();
}

void CMainDlg::HandBack() { composer::NotifyConsoleCourseDone(state_.courseFolder, state_.lecturer); }

void CMainDlg::ShowConsole() { composer::ShowConsoleWindow(1); }

void CMainDlg::Quit() {
  KillTimer(kSaveTimer);
  // The exit is queued, so the handler that led here and the model's calls return before the event
  // loop ends.
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
