// CMainDlg ("LAYOUT:XML_MAINWND"), ReelCutter's window: the two players, the transport and edit
// buttons, the time line and the chapter and thumbnail lists. It wires those controls to one
// EditorSession, which decides; the window shows what the session holds after each change.
#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "EditorSession.h"
#include "ListHosts.h"
#include "TimeLineNotify.h"
#include "platform/player/media_player.h"
#include "platform/ui/host.h"

class CToolTip;
class SMyListCtrl;
class SMyListView;
namespace clipeditor {
class CTimeLine;
}
namespace platform::ui {
class RealWnd;
class TabCtrl;
}

// The title the console finds the editor by, and closes it through.
inline constexpr char kEditorTitle[] = "Vorek课件编辑器";

class CMainDlg : public platform::ui::HostWindow,
                 private clipeditor::IPlaybackHost,
                 private clipeditor::IEditorHost,
                 private clipeditor::ITimeLineNotify,
                 private IChapterListHost,
                 private IThumbListHost {
 public:
  static constexpr int kTickMs = 40;

  explicit CMainDlg(clipeditor::SessionSettings settings);
  ~CMainDlg() override;

  // The course before the window is made; false (with `error`) for a folder the core refuses.
  bool Load(const std::string& dataFolder, std::string& error);
  clipeditor::EditorSession& Session() { return *session_; }

  // Tests drive these as the buttons and keys do.
  void OnMark() { session_->Mark(); }
  void OnCut() { session_->Cut(); }
  void OnUndo() { session_->Undo(); }
  void OnRedo() { session_->Redo(); }
  void OnSave() { session_->Save(); }
  void OnRestore() { session_->Restore(); }

 protected:
  void OnInit() override;
  void OnClose() override { session_->Close(); }

 private:
  class KeyFilter;

  // IPlaybackHost
  void ShowPlaying(bool playing) override;
  void ShowCurrentTime(const std::wstring& text) override;
  void ShowDuration(const std::wstring& text) override;
  void OnPositionChanged(double seconds) override;
  void StartTick() override;
  void StopTick() override;
  // IEditorHost
  int Message(const std::wstring& icon, const std::wstring& text, const std::wstring& caption, int mode) override;
  void RunBusy(const std::wstring& animation, const std::wstring& caption, const std::function<void()>& task) override;
  void ReleaseThumbnails() override;
  void ShowEdit() override;
  void Quit(int code) override;
  // ITimeLineNotify
  void OnPlayPositionSet() override;
  void ShowTip(const std::wstring& text, const std::wstring& picture, int x, int y) override;
  void OnChaptersChanged() override;
  void OnThumbsChanged() override;
  void Warn(const std::wstring& text) override;
  bool IsPlaying() override;
  void Pause() override;
  void CutArea(double start, double end) override;
  void CutAll() override;
  void OnCutAreasChanged() override;
  void OnTimeLineChanged() override;
  // IChapterListHost, IThumbListHost
  clipeditor::CourseLists& Lists() override { return session_->Lists(); }
  void PauseIfPlaying() override;
  void ShowNotice(const std::wstring& iconSkin, const std::wstring& text) override;
  void OnChapterItemSelected(int row) override;
  void OnThumbItemSelected(SMyListView& list, int row) override;
  void EnsureChapterPanel() override;

  // The console's close: nothing saved or asked.
  [[noreturn]] void QuitAtOnce();
  void OpenPlayers();
  void ShowPanels();
  void FillChapterList();
  void FillThumbLists();
  void ShowEditButtons();
  void SelectRowsAt(double seconds);
  // Ctrl+Z, Ctrl+Y, Space and the arrows; false when the key is not one of them here.
  bool OnAccelerator(int vk, bool ctrl);
  void OnHostMouseDown(QPoint point);
  void ShowMoreMenu();
  void SetTabbed(bool tabbed);

  platform::player::PlayerRecord videoPlayer_, mainPlayer_;
  std::unique_ptr<clipeditor::EditorSession> session_;
  std::unique_ptr<KeyFilter> keyFilter_;
  QTimer tick_;
  bool tabbed_ = false;  // the chapter tabs shown for a course without chapters
  bool busy_ = false;    // a worker of the busy tip runs
  bool followingPlayers_ = false;  // the time line is given the players' position

  platform::ui::Element* playButton_ = nullptr;
  platform::ui::Element* pauseButton_ = nullptr;
  platform::ui::Element* currentTime_ = nullptr;
  platform::ui::Element* durationTime_ = nullptr;
  platform::ui::RealWnd* videoWnd_ = nullptr;
  platform::ui::RealWnd* screenWnd_ = nullptr;
  clipeditor::CTimeLine* timeLine_ = nullptr;
  SMyListCtrl* chapterList_ = nullptr;
  SMyListView* thumbList_ = nullptr;
  SMyListView* singleThumbList_ = nullptr;
  platform::ui::TabCtrl* tabs_ = nullptr;
  CToolTip* tip_ = nullptr;
};
