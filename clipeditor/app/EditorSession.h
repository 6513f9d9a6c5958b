// One editing run of ReelCutter without widgets: the loaded course, its models and history,
// the two players kept in step, and what the edit buttons, the menus, save, restore and close
// do with them. The main window shows what the session holds and asks it; the session asks the
// window back through IEditorHost for message boxes, the busy tip and repainting.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CourseLists.h"
#include "CourseLoad.h"
#include "PlaybackController.h"

namespace clipeditor {

inline constexpr const wchar_t* kIconWarning = L"skin_popup_warning";
inline constexpr const wchar_t* kIconQuestion = L"skin_popup_question";
inline constexpr const wchar_t* kIconSuccess = L"skin_popup_successed";

class IEditorHost {
 public:
  // A message box: mode 1 asks (1 = yes), mode 0 tells.
  virtual int Message(const std::wstring& icon, const std::wstring& text, const std::wstring& caption, int mode) = 0;
  // Runs `task` on a worker thread while the busy tip is up; returns when the task ended.
  virtual void RunBusy(const std::wstring& animation, const std::wstring& caption, const std::function<void()>& task) = 0;
  // Before a worker touches the course's files: the thumbnail lists let go of their pictures.
  virtual void ReleaseThumbnails() = 0;
  // The models changed (a cut, an undo, a reload): lists, time line and buttons show them.
  virtual void ShowEdit() = 0;
  // Ends the program's message loop with `code`.
  virtual void Quit(int code) = 0;

 protected:
  ~IEditorHost() = default;
};

struct SessionSettings {
  std::string programFolder;  // without a trailing "/"
  // The cut preview of a course; the real one runs avcut from the program folder.
  std::function<std::unique_ptr<ICutPreview>(const CourseLocation&, int loadMode)> makePreview;
  // The mobile video of a save in load mode 0.
  std::function<bool(const std::string& dataFolder)> makeMobileVideo;
  FileSeams files = FileSeams::System();
};

// The real cut tool and ffmpeg of the program folder.
SessionSettings DefaultSessionSettings(const std::string& programFolder, const std::string& ffmpeg);

inline constexpr const wchar_t* kAlreadyMarked = L"该点已经有标记!";
inline constexpr const wchar_t* kNoCompleteArea = L"缺少终点或起点，无法执行裁剪。";
inline constexpr const wchar_t* kCloseUnsaved = L"您有未保存操作，是否继续关闭?";
inline constexpr const wchar_t* kAlreadyOriginal = L"您现在的课程已是原始课程，无需还原。";
inline constexpr const wchar_t* kAskRestore = L"课程将还原到原始状态，确定要执行该操作吗?";

class EditorSession : private IUndoRedoNotify {
 public:
  EditorSession(platform::player::IMediaPlayer& video, platform::player::IMediaPlayer& main,
                IPlaybackHost& playbackHost, IEditorHost& host, SessionSettings settings);
  // Deletes previews that were never saved.
  ~EditorSession();

  // The course of `dataFolder`; false with `error` for a folder the core refuses or a
  // description that does not load.
  bool Load(const std::string& dataFolder, std::string& error);
  // The recordings paused at 0; the duration sets the time line and the frame map.
  void OpenPlayers();

  const LoadedCourse& Course() const { return *course_; }
  int LoadMode() const { return course_->loadMode; }
  EditContext& Context() { return *context_; }
  CommandManager& History() { return history_; }
  CourseLists& Lists() { return *lists_; }
  PlaybackController& Playback() { return playback_; }
  TimeLineModel& TimeLine() { return timeline_; }
  COperaXML& Presentation() { return presentation_; }
  CScaleShowInfo& Scale() { return scale_; }
  CutMemOpera& FrameMap() { return frameMap_; }
  double Duration() const { return timeline_.Duration(); }
  EditButtons Buttons() const;
  // Called when undo or redo may have changed (after any command).
  void SetHistoryListener(std::function<void()> listener) { historyListener_ = std::move(listener); }

  // The thumbnail rows with their pictures, the fallback the program's screen picture.
  std::vector<ThumbRow> ThumbRows() const;
  std::string ThumbFolder() const { return course_->location.ThumbFolder(); }

  // The position from the time line (a click, a drag of the play head) into the players.
  void SeekToTimeLine();
  // A row picked in a list: paused there.
  void SeekToRow(double seconds);

  void Mark();
  void Cut();
  // The time line's menu: one area, checked as the menu item's.
  void CutArea(double start, double end);
  void Undo();
  void Redo();
  void Save();
  void Restore();
  // btn_close and the window's close: asks when there are edits; true when the window goes.
  bool Close();

 private:
  class BusyPreview;

  void OnUndoRedoChanged() override;
  // Runs a command (or an undo or redo); a cut among them reopens the players on what is left.
  void RunEdit(const std::function<bool()>& edit, const std::wstring& fallbackError);
  // Players closed and pictures let go before a worker touches the files; opened after.
  void BeforeFileWork();
  void AfterFileWork();
  void Reload(const char* why);
  void Warn(const std::wstring& text);

  IEditorHost& host_;
  SessionSettings settings_;
  CScaleShowInfo scale_;
  TimeLineModel timeline_;
  COperaXML presentation_{scale_}, marks_{scale_};
  CutMemOpera frameMap_;
  std::unique_ptr<LoadedCourse> course_;
  std::unique_ptr<BusyPreview> preview_;
  std::unique_ptr<EditContext> context_;
  std::unique_ptr<CourseLists> lists_;
  CommandManager history_;
  PlaybackController playback_;
  std::function<void()> historyListener_;
  double openedSeconds_ = 0;  // the recording's length when the players last opened it
  bool filesTouched_ = false;  // a worker ran on the course since the players last opened
};

}  // namespace clipeditor
