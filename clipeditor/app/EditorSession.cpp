/*
 * Runs edits, save and restore on one loaded course and keeps the players off its files meanwhile.
 * An edit goes through RunEdit to the history; if its command makes a cut, BusyPreview calls
 * BeforeFileWork, which closes the players and sets filesTouched_, and AfterFileWork then reopens
 * them on the recordings or the previews. Save and Restore call BeforeFileWork themselves. Load
 * has to succeed before OpenPlayers or an edit, because it creates the course, context and lists
 * they dereference.
 */
#include "EditorSession.h"

#include <glog/logging.h>

#include <atomic>
#include <filesystem>

#include "platform/text.h"

namespace clipeditor {

namespace {

constexpr const wchar_t* kCaptionTip = L"提示";

// A worker that throws reports a failure instead of ending the program.
bool Guarded(const char* what, const std::function<bool()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    LOG(ERROR) << what << " failed: " << e.what();
  } catch (...) {
    LOG(ERROR) << what << " failed";
  }
  // Both handlers fall through to here, so a caller sees a throw and a plain false as the same
  // failure.
  return false;
}

}  // namespace

// The cut tool runs on the busy tip's worker while the GUI thread waits in the tip, so the
// commands, and every listener they tell, stay on the GUI thread.
class EditorSession::BusyPreview : public ICutPreview {
 public:
  BusyPreview(EditorSession& session, std::unique_ptr<ICutPreview> tool)
      : session_(session), tool_(std::move(tool)) {}

  bool Make(const CutMemOpera& map) override {
    // Runs before the worker starts, still on the GUI thread, because it closes the players and
    // empties the thumbnail lists. It also sets filesTouched_, which makes RunEdit reopen the
    // players.
    session_.BeforeFileWork();
    // Written on the worker and read after RunBusy returns; it stays false if the cut throws.
    std::atomic<bool> made{false};
    session_.host_.RunBusy(L"clipgif", L"正在剪切中，请稍候...",
                           [&] { made = Guarded("the cut", [&] { return tool_->Make(map); }); });
    return made;
  }
  void DeletePreviews() override { tool_->DeletePreviews(); }

 private:
  EditorSession& session_;
  std::unique_ptr<ICutPreview> tool_;
};

SessionSettings DefaultSessionSettings(const std::string& programFolder, const std::string& ffmpeg) {
  SessionSettings settings;
  settings.programFolder = programFolder;
  // The folder is captured by value because this function outlives the call that passed it.
  settings.makePreview = [programFolder](const CourseLocation& course, int loadMode) -> std::unique_ptr<ICutPreview> {
    return std::make_unique<AvcutPreview>(CourseCutTool(programFolder, course, loadMode));
  };
  settings.makeMobileVideo = [ffmpeg](const std::string& dataFolder) { return MakeMobileVideo(ffmpeg, dataFolder); };
  return settings;
}

EditorSession::EditorSession(platform::player::IMediaPlayer& video, platform::player::IMediaPlayer& main,
                             IPlaybackHost& playbackHost, IEditorHost& host, SessionSettings settings)
    : host_(host), settings_(std::move(settings)), playback_(video, main, playbackHost) {
  history_.SetListener(this);
}

EditorSession::~EditorSession() {
  // Detached first, so the history cannot call into a session that is being torn down.
  history_.SetListener(nullptr);
  // The players may have the previews open, so they close before the files are deleted.
  playback_.Close();
  if (preview_) preview_->DeletePreviews();
}

bool EditorSession::Load(const std::string& dataFolder, std::string& error) {
  auto course = std::make_unique<LoadedCourse>();
  // course_ is replaced after this succeeds, while presentation_ and marks_ are filled in place.
  if (!LoadCourse(dataFolder, *course, presentation_, marks_, error)) return false;
  course_ = std::move(course);
  RemoveFoldersLeftAside(course_->location);
  preview_ = std::make_unique<BusyPreview>(*this, settings_.makePreview(course_->location, course_->loadMode));
  // The order is fixed: the context is built from *preview_, and the lists from *context_.
  context_ = std::make_unique<EditContext>(EditContext{timeline_, presentation_, marks_, frameMap_, *preview_, scale_});
  lists_ = std::make_unique<CourseLists>(*context_, history_);
  playback_.SetLoadMode(course_->loadMode);
  return true;
}

// The length the players report is the single source for the time line, the frame map and
// openedSeconds_. Later cuts shorten the time line, while openedSeconds_ keeps this value.
void EditorSession::OpenPlayers() {
  const double duration = playback_.OpenRecordings(course_->location.dataFolder);
  timeline_.SetDuration(duration);
  timeline_.SetPlayPosition(0);
  frameMap_.Init(duration);
  openedSeconds_ = duration;
}

EditButtons EditorSession::Buttons() const {
  // btn_mark follows the recording as opened: a cut below 10 s still lets the teacher mark.
  return EditButtonStates(openedSeconds_, timeline_, history_);
}

std::vector<ThumbRow> EditorSession::ThumbRows() const {
  return lists_->ThumbRows(ThumbFolder(), settings_.programFolder + "/uires/image/screen.jpg");
}

void EditorSession::SeekToTimeLine() { playback_.Seek(timeline_.Position()); }

void EditorSession::SeekToRow(double seconds) {
  playback_.PauseIfPlaying();
  timeline_.SetPlayPosition(seconds);
  // Sends the model's position rather than `seconds`, so players and time line agree on whatever
  // the model accepted.
  playback_.Seek(timeline_.Position());
}

void EditorSession::Warn(const std::wstring& text) { host_.Message(kIconWarning, text, kCaptionTip, 0); }

void EditorSession::OnUndoRedoChanged() {
  if (historyListener_) historyListener_();
}

void EditorSession::BeforeFileWork() {
  playback_.PauseIfPlaying();
  playback_.Close();
  host_.ReleaseThumbnails();
  filesTouched_ = true;
}

// Does nothing unless BeforeFileWork ran, so a command that made no cut leaves the players open
// where they are. After an undo back to the full length AllKept() holds and the recordings are
// opened again instead of the edited files.
void EditorSession::AfterFileWork() {
  if (!filesTouched_) return;
  filesTouched_ = false;
  const std::string& data = course_->location.dataFolder;
  // The command set the edited length exactly; the players only follow it.
  const double seconds = frameMap_.AllKept()
                             ? playback_.ReopenRecordings(data)
                             : playback_.OpenEdited(data, EditedRecordingName(data, "video.mp4"),
                                                    EditedRecordingName(data, "screen.mp4"));
  LOG(INFO) << (frameMap_.AllKept() ? "playing the recordings, " : "playing the previews, ") << seconds << " s";
}

void EditorSession::RunEdit(const std::function<bool()>& edit, const std::wstring& fallbackError) {
  // Cleared first, so that after edit() the flag tells whether this very command started file
  // work.
  filesTouched_ = false;
  const bool done = edit();
  // Needed after a failure too, since the cut may have closed the players before it failed.
  AfterFileWork();
  host_.ShowEdit();
  if (done) return;
  // The history's own error wins over the fallback. Mark, Undo and Redo pass an empty fallback, so
  // they fail without a message box when the history gives no reason.
  const std::wstring& error = history_.LastError().empty() ? fallbackError : history_.LastError();
  if (!error.empty()) Warn(error);
}

void EditorSession::Mark() {
  // Read once before the pause, so the point tested for a boundary is the point that gets marked.
  const double at = timeline_.Position();
  if (timeline_.IsCutAreaBoundary(at)) return Warn(kAlreadyMarked);
  playback_.PauseIfPlaying();
  LOG(INFO) << "mark at " << at;
  RunEdit([&] { return history_.AddCommand(MarkCommand(*context_, at)); }, L"");
}

void EditorSession::Cut() {
  if (!timeline_.HasCompleteCutArea()) return Warn(kNoCompleteArea);
  playback_.PauseIfPlaying();
  // The type needs its namespace here because the member function CutArea hides the name inside
  // the class.
  std::vector<clipeditor::CutArea> areas;
  // Areas lacking a start or an end are left out. With 5 to 8 s complete and a second area still
  // open, one entry remains and the single cut command is used.
  for (const clipeditor::CutArea& a : timeline_.CommittedAreas())
    if (a.Complete()) areas.push_back(a);
  for (const clipeditor::CutArea& a : areas) LOG(INFO) << "cut area " << a.start << " " << a.end;
  RunEdit(
      [&] {
        return history_.AddCommand(areas.size() == 1 ? SingleCutCommand(*context_, areas[0].start, areas[0].end)
                                                     : MultiCutCommand(*context_, areas));
      },
      kInvalidCutArea);
}

void EditorSession::CutArea(double start, double end) {
  // Written as a negated conjunction, so a NaN is refused too, as is 4 to 2. The end is not
  // compared with the duration here.
  if (!(start >= 0 && end > -1 && end != start && start < end)) return Warn(kInvalidCutArea);
  playback_.PauseIfPlaying();
  LOG(INFO) << "cut area " << start << " " << end;
  RunEdit([&] { return history_.AddCommand(SingleCutCommand(*context_, start, end)); }, kInvalidCutArea);
}

void EditorSession::Undo() {
  if (!history_.CanUndo()) return;
  playback_.PauseIfPlaying();  // whatever the command, the play head must not run on under it
  LOG(INFO) << "undo";
  RunEdit([&] { return history_.Undo(); }, L"");
}

void EditorSession::Redo() {
  if (!history_.CanRedo()) return;
  playback_.PauseIfPlaying();  // whatever the command, the play head must not run on under it
  LOG(INFO) << "redo";
  RunEdit([&] { return history_.Redo(); }, L"");
}

void EditorSession::Save() {
  BeforeFileWork();
  // Refers into course_, which Reload replaces; nothing after that call may use it.
  const CourseLocation& location = course_->location;
  SaveJob job;
  job.course = location;
  job.recordings = RecordingsOfMode(course_->loadMode);
  // The map is copied into the function, so the job does not depend on frameMap_ staying
  // unchanged.
  job.keptSecondsOf = [map = frameMap_](double recordingSeconds) { return map.KeptSecondsOf(recordingSeconds); };
  if (course_->loadMode == 0) job.makeMobileVideo = settings_.makeMobileVideo;
  job.saveCourseFiles = [this] {
    return WriteCourseFiles(course_->location, course_->loadMode, timeline_.Duration(), presentation_,
                            course_->presentationFile, marks_, course_->marksFile);
  };
  SaveResult result;
  host_.RunBusy(L"clipgif", L"保存中...", [&] {
    RemoveFoldersLeftAside(location);  // a restore's leftover must not count as a chapter
    // If SaveCourse throws, result keeps its initial value; the general text fills in whenever no
    // message came back.
    if (!Guarded("the save", [&] { return (result = SaveCourse(job, settings_.files)).complete; }) &&
        result.message.empty())
      result.message = L"课程保存失败。";
  });
  if (!result.complete) {
    LOG(ERROR) << "the save did not complete: " << platform::ToUtf8(result.message);
    // Cut recordings under an old history would be cut again: the course is edited on as saved.
    if (result.recordingsReplaced) {
      Reload("saved in part");
      host_.Message(kIconWarning, result.message, kCaptionTip, 0);
      return;
    }
    host_.Message(kIconWarning, result.message, kCaptionTip, 0);
    AfterFileWork();
    host_.ShowEdit();
    return;
  }
  host_.Message(kIconSuccess, kSaveDone, kCaptionTip, 0);
  // A refused hand-back is logged only: the course is already saved, so the program still quits.
  if (!HandBackToConsole(location.dataFolder)) LOG(WARNING) << "the console did not take the course back";
  host_.Quit(0);
}

void EditorSession::Restore() {
  if (!std::filesystem::is_directory(course_->location.BackupRoot())) {
    host_.Message(kIconWarning, kAlreadyOriginal, L"还原提示", 0);
    return;
  }
  // Asked before BeforeFileWork, so declining leaves players, thumbnails and edits untouched.
  if (host_.Message(kIconQuestion, kAskRestore, L"还原提醒", 1) != 1) return;
  BeforeFileWork();
  RestoreResult result;
  host_.RunBusy(L"restorgif", L"还原中...", [&] {
    if (!Guarded("the restore", [&] { return (result = RestoreCourse(course_->location, settings_.files)).restored; }) &&
        result.message.empty())
      result.message = L"还原失败";
  });
  if (!result.restored) {
    LOG(ERROR) << "the restore did not complete: " << platform::ToUtf8(result.message);
    host_.Message(kIconWarning, result.message, L"还原失败", 0);
    // History and models were not changed, so the players reopen on the same edited state as
    // before.
    AfterFileWork();
    host_.ShowEdit();
    return;
  }
  Reload("restored");
}

// The course as it is on disk (the backup put back, or a save that stopped after replacing the
// recordings): the history, the areas and the previews go with the old course; the players
// start at 0.
void EditorSession::Reload(const char* why) {
  // OpenPlayers below does the reopening, so no AfterFileWork is owed any more.
  filesTouched_ = false;
  auto course = std::make_unique<LoadedCourse>();
  std::string error;
  // On failure course_ keeps the previous description, which OpenPlayers below still needs for its
  // folder.
  if (!LoadCourse(course_->location.dataFolder, *course, presentation_, marks_, error)) LOG(ERROR) << error;
  else course_ = std::move(course);
  history_.Clear();
  timeline_.RestoreMarkState({});
  timeline_.Selection() = {};
  OpenPlayers();
  LOG(INFO) << why << ": playing the recordings, " << Duration() << " s";
  host_.ShowEdit();
}

bool EditorSession::Close() {
  // The question comes up only when there are modifications; an answer other than 1 keeps the
  // window open.
  if (history_.HasModifications() && host_.Message(kIconQuestion, kCloseUnsaved, L"关闭提醒", 1) != 1) return false;
  host_.Quit(0);
  return true;
}

}  // namespace clipeditor
