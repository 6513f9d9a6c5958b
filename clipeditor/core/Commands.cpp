/*
 * Makes each edit of a course a command that can be taken back, and keeps the commands in a
 * history. A command copies the parts of the model it may change, runs its action, has the
 * previews remade if it cuts, and copies the parts again; going back or forward puts such a copy
 * in place instead of running the action again. The factories pair an action with the parts it
 * touches and a type number, which the history later uses to tell whether the course was modified.
 * A command enters the history only after it has succeeded.
 */
#include "Commands.h"

#include <algorithm>

#include "TimeText.h"

namespace clipeditor {

// `parts` must name everything the action changes: what is not captured is neither rolled back on
// a failure nor undone.
BaseCommand::BaseCommand(int type, EditContext& context, unsigned parts, Action action, bool cuts)
    : type_(type), context_(context), parts_(parts), action_(std::move(action)), cuts_(cuts) {}

// Parts that were not asked for stay empty in the result, and Restore skips them.
EditState BaseCommand::Capture() const {
  EditState s;
  const EditContext& c = context_;
  if (parts_ & kPartAreas) s.areas = c.timeline.CaptureMarkState();
  if (parts_ & kPartTimeLine) s.timeline = c.timeline.CaptureCutState();
  if (parts_ & kPartCourse) s.course = c.presentation.CaptureCutState();
  if (parts_ & kPartChapters) s.chapters = c.presentation.CaptureChapterState();
  if (parts_ & kPartThumbs) s.thumbs = c.presentation.CaptureThumbState();
  if (parts_ & kPartMarks) s.marks = c.marks.CaptureMarkState();
  if (parts_ & kPartFrameMap) s.frameMap = c.frameMap.Capture();
  return s;
}

void BaseCommand::Restore(const EditState& s) {
  EditContext& c = context_;
  if (s.areas) c.timeline.RestoreMarkState(*s.areas);
  if (s.timeline) c.timeline.RestoreCutState(*s.timeline);
  if (s.course) c.presentation.RestoreCutState(*s.course);
  if (s.chapters) {
    c.presentation.Chapters() = s.chapters->chapters;
    // The selection may refer to a chapter that the restored list no longer has.
    c.timeline.ClearSelectionOf(TimeLineSelection::kChapter);
  }
  if (s.thumbs) {
    c.presentation.Thumbs() = s.thumbs->thumbs;
    c.timeline.ClearSelectionOf(TimeLineSelection::kThumb);
  }
  if (s.marks) c.marks.Marks() = s.marks->marks;
  if (s.frameMap) c.frameMap.Restore(*s.frameMap);
  // Sent after the captured parts are back, so listeners do not read a half-restored edit.
  c.timeline.NotifyCutAreasChanged();
  c.timeline.NotifyChanged();
}

// Returns true when the edit is in place. On a false return the captured parts are as they were
// before the action, and an error text is set for cuts alone; other commands fail silently.
bool BaseCommand::Execute() {
  error_.clear();
  // Has to run before the capture. A drag has already moved the item in the model, so the time it
  // had when pressed is put back first and before_ holds that one; otherwise undo would return to
  // the dragged place.
  if (prepare_) prepare_(context_);
  before_ = Capture();
  if (!action_(context_)) {
    Restore(before_);
    if (cuts_) error_ = kInvalidCutArea;
    return false;
  }
  // The previews are made from the frame map the action has just changed, so this cannot come
  // earlier. If they fail, the model goes back and the edit never happened.
  if (cuts_ && !context_.preview.Make(context_.frameMap)) {
    Restore(before_);
    error_ = kCutFailed;
    return false;
  }
  after_ = Capture();
  executed_ = true;
  context_.timeline.NotifyCutAreasChanged();
  context_.timeline.NotifyChanged();
  return true;
}

// Puts the model into `target` and, for a cut, remakes the previews to match. When that fails the
// model returns to `fallback`, the state it was in before the call.
bool BaseCommand::Apply(const EditState& target, const EditState& fallback) {
  error_.clear();
  Restore(target);
  if (cuts_ && !context_.preview.Make(context_.frameMap)) {
    Restore(fallback);
    error_ = kCutFailed;
    return false;
  }
  return true;
}

namespace {

CommandPtr Make(int type, EditContext& c, unsigned parts, BaseCommand::Action action, bool cuts = false) {
  return std::make_unique<BaseCommand>(type, c, parts, std::move(action), cuts);
}

// What a cut changes, for single and multiple cuts alike. A new model that follows cuts needs its
// part added here, or undo would leave it cut.
constexpr unsigned kCutParts = kPartTimeLine | kPartCourse | kPartMarks | kPartFrameMap;

// The pointer goes into the list itself, so it is good until the list is sorted, grows or shrinks.
ChapterNode* ChapterById(COperaXML& model, const std::wstring& id) {
  auto& list = model.Chapters();
  const auto it = std::find_if(list.begin(), list.end(), [&](const ChapterNode& n) { return n.id == id; });
  return it == list.end() ? nullptr : &*it;
}

ThumbNode* ThumbById(COperaXML& model, const std::wstring& id) {
  auto& list = model.Thumbs();
  const auto it = std::find_if(list.begin(), list.end(), [&](const ThumbNode& n) { return n.id == id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

CommandPtr MarkCommand(EditContext& c, double t) {
  return Make(1, c, kPartAreas, [t](EditContext& e) {
    e.timeline.AddMarkPoint(t);
    return true;
  });
}

CommandPtr SingleCutCommand(EditContext& c, double start, double end) {
  return Make(2, c, kCutParts, [start, end](EditContext& e) {
    // Refuses a negative start and an empty or reversed area, for example 3 to 3 or 5 to 2, before
    // anything is changed.
    if (start < 0 || end <= -1 || start >= end) return false;
    e.timeline.ApplyCut(start, end);
    e.presentation.ApplyCut(start, end);
    e.marks.ApplyCutToMarks(start, end);
    e.frameMap.CutRange(start, end - start);
    // Cutting away every frame counts as failure, and Execute then takes all the changes back.
    return !e.frameMap.KeptRuns().empty();
  }, true);
}

// The areas must come in time order and are all given in times before the cut. Incomplete ones are
// dropped here, and if none remains the command fails when it is executed.
CommandPtr MultiCutCommand(EditContext& c, std::vector<CutArea> areas) {
  areas.erase(std::remove_if(areas.begin(), areas.end(), [](const CutArea& a) { return !a.Complete(); }), areas.end());
  return Make(3, c, kCutParts, [areas](EditContext& e) {
    if (areas.empty()) return false;
    std::vector<TimeRange> ranges;
    std::vector<std::pair<double, double>> pairs;
    for (const CutArea& a : areas) {
      ranges.push_back({a.start, a.end});
      pairs.emplace_back(a.start, a.end);
    }
    // Last to first, so each cut leaves the earlier areas where they are.
    for (auto a = areas.rbegin(); a != areas.rend(); ++a) {
      // With areas 2 to 4 and 10 to 11, taking 10 to 11 first leaves 2 to 4 valid; the other way
      // round the second area would by then lie at 8 to 9.
      e.timeline.ApplyCut(a->start, a->end);
      e.marks.ApplyCutToMarks(a->start, a->end);
    }
    // These two get the whole list in one call, with the original times, and so stay outside the
    // loop.
    e.presentation.ApplyCuts(ranges);
    e.frameMap.CutAreas(pairs);
    return !e.frameMap.KeptRuns().empty();
  }, true);
}

CommandPtr AddChapterCommand(EditContext& c, std::wstring timeText, std::wstring title) {
  return Make(4, c, kPartChapters, [timeText, title](EditContext& e) {
    e.presentation.UpsertChapter(L"", timeText, title);
    e.timeline.ClearSelectionOf(TimeLineSelection::kChapter);
    return true;
  });
}

CommandPtr EditChapterCommand(EditContext& c, std::wstring id, std::wstring timeText, std::wstring title) {
  return Make(5, c, kPartChapters, [id, timeText, title](EditContext& e) {
    // A chapter that is gone (deleted meanwhile) gets no new twin.
    if (!ChapterById(e.presentation, id)) return false;
    e.presentation.UpsertChapter(id, timeText, title);
    e.timeline.ClearSelectionOf(TimeLineSelection::kChapter);
    return true;
  });
}

CommandPtr DeleteChapterCommand(EditContext& c, std::wstring timeText) {
  return Make(6, c, kPartChapters, [timeText](EditContext& e) {
    const size_t before = e.presentation.Chapters().size();
    e.presentation.RemoveChapter(timeText);
    e.timeline.ClearSelectionOf(TimeLineSelection::kChapter);
    // The shorter list is the proof that a chapter was removed. With no match the command fails
    // and stays out of the history.
    return e.presentation.Chapters().size() < before;
  });
}

// `pressTimeText` is the chapter's time when the drag began. Given, it is put back before the
// state is captured, so undo leads there; empty, the time in the model at execution counts as the
// old one.
CommandPtr DragChapterCommand(EditContext& c, std::wstring id, std::wstring pressTimeText, double newTime) {
  CommandPtr command = Make(7, c, kPartChapters, [id, newTime](EditContext& e) {
    ChapterNode* chapter = ChapterById(e.presentation, id);
    if (!chapter) return false;
    chapter->timeText = FormatTime(e.scale, newTime, true, false);
    // Copied before the sort, which can move another chapter to where `chapter` points.
    const std::wstring text = chapter->timeText;
    e.presentation.SortChapters();
    TimeLineSelection& s = e.timeline.Selection();
    if (s.kind == TimeLineSelection::kChapter) {
      s.chapterTime = newTime;
      s.chapterTimeText = text;
      s.chapterId = e.presentation.FindChapterIdByTimeText(text);
    }
    return true;
  });
  if (!pressTimeText.empty()) {
    command->SetPrepare([id, pressTimeText](EditContext& e) {
      if (ChapterNode* chapter = ChapterById(e.presentation, id)) chapter->timeText = pressTimeText;
    });
  }
  return command;
}

CommandPtr MoveCutAreaEdgeCommand(EditContext& c, int index, CutArea moved) {
  return Make(9, c, kPartTimeLine, [index, moved](EditContext& e) {
    // The index was taken when the command was built, so it is checked against the areas present
    // when it runs.
    if (index < 0 || index >= int(e.timeline.CommittedAreas().size())) return false;
    e.timeline.SetWorkingArea(index, moved);
    e.timeline.CommitWorkingArea(index);
    return true;
  });
}

CommandPtr MoveCutAreaCommand(EditContext& c, int index, double dt) {
  return Make(10, c, kPartTimeLine, [index, dt](EditContext& e) {
    if (index < 0 || index >= int(e.timeline.CommittedAreas().size())) return false;
    e.timeline.MoveCommittedArea(index, dt);
    return true;
  });
}

CommandPtr EditThumbCommand(EditContext& c, std::wstring id, std::wstring pressTimeText, std::wstring newTimeText) {
  CommandPtr command = Make(11, c, kPartThumbs, [id, newTimeText](EditContext& e) {
    ThumbNode* thumb = ThumbById(e.presentation, id);
    if (!thumb) return false;
    const double t = ParseTime(newTimeText);
    // The last argument depends on the length of the text: "00:00:12" has 8 characters and passes
    // true, a text of 11 characters passes false.
    thumb->timeText = FormatTime(e.scale, t, false, newTimeText.size() != 11);
    e.presentation.SortThumbs();
    return true;
  });
  if (!pressTimeText.empty()) {
    command->SetPrepare([id, pressTimeText](EditContext& e) {
      if (ThumbNode* thumb = ThumbById(e.presentation, id)) thumb->timeText = pressTimeText;
    });
  }
  return command;
}

CommandPtr DeleteThumbCommand(EditContext& c, std::wstring timeText) {
  return Make(12, c, kPartThumbs, [timeText](EditContext& e) {
    e.timeline.ClearSelectionOf(TimeLineSelection::kThumb);
    return e.presentation.RemoveThumbByTimeText(timeText);
  });
}

// Executes the command first and stores it after success. A failed one is dropped with its error
// kept, and the commands that could be redone stay available.
bool CommandManager::AddCommand(CommandPtr command) {
  error_.clear();
  if (!command) return false;
  if (!command->Execute()) {
    error_ = command->Error();
    return false;
  }
  // Cuts off what had been undone. With three commands and two undone, index_ is 0: one entry is
  // kept, the new one follows it and index_ becomes 1.
  history_.resize(size_t(index_ + 1));
  history_.push_back(std::move(command));
  ++index_;
  Notify();
  return true;
}

// index_ names the last command in force, -1 for none. It moves after the command has succeeded,
// so a failed undo leaves the position as it was and can be tried again.
bool CommandManager::Undo() {
  error_.clear();
  if (!CanUndo()) return false;
  if (!history_[size_t(index_)]->Undo()) {
    error_ = history_[size_t(index_)]->Error();
    return false;
  }
  --index_;
  Notify();
  return true;
}

bool CommandManager::Redo() {
  error_.clear();
  if (!CanRedo()) return false;
  // The command to redo is the one just after index_.
  if (!history_[size_t(index_ + 1)]->Redo()) {
    error_ = history_[size_t(index_ + 1)]->Error();
    return false;
  }
  ++index_;
  Notify();
  return true;
}

// Looks at the commands in force, up to index_, so an edit that was undone no longer counts. Types
// 1, 9 and 10 set or move cut areas without changing the course, and are left out. A new command
// type that changes the course must be added to the list.
bool CommandManager::HasModifications() const {
  for (int i = 0; i <= index_; ++i) {
    switch (history_[size_t(i)]->Type()) {
      case 2: case 3: case 4: case 5: case 6: case 7: case 11: case 12: return true;
      default: break;
    }
  }
  return false;
}

void CommandManager::Clear() {
  history_.clear();
  index_ = -1;
  Notify();
}

void CommandManager::Notify() {
  if (listener_) listener_->OnUndoRedoChanged();
}

}  // namespace clipeditor
