// The edit commands and their history. A command holds the models (never a widget), takes
// snapshots of the parts it changes before and after its first execution, and undo and redo
// put those back. A cut also makes the previews; when that fails, the cut (or its undo or redo)
// puts back what was there and reports it, so nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CutMemOpera.h"
#include "CutPreview.h"
#include "OperaXML.h"
#include "TimeLineModel.h"

namespace clipeditor {

// The models the commands edit.
struct EditContext {
  TimeLineModel& timeline;
  COperaXML& presentation;
  COperaXML& marks;
  CutMemOpera& frameMap;
  ICutPreview& preview;
  const CScaleShowInfo& scale;
};

// The parts of the edit a command changes.
enum EditPart : unsigned {
  kPartAreas = 1,      // the committed cut areas
  kPartTimeLine = 2,   // areas, play position and duration
  kPartCourse = 4,     // thumbnails and chapters
  kPartChapters = 8,
  kPartThumbs = 16,
  kPartMarks = 32,
  kPartFrameMap = 64,
};

struct EditState {
  std::optional<MarkState> areas;
  std::optional<CutState_TimeLine> timeline;
  std::optional<CutState_OperaXML> course;
  std::optional<ChapterState> chapters;
  std::optional<ThumbState> thumbs;
  std::optional<CutMarkState_OperaXML> marks;
  std::optional<CutState_MemOpera> frameMap;
};

inline constexpr const wchar_t* kInvalidCutArea = L"所选剪裁区域无效";

class BaseCommand {
 public:
  using Action = std::function<bool(EditContext&)>;
  BaseCommand(int type, EditContext& context, unsigned parts, Action action, bool cuts);

  int Type() const { return type_; }
  bool Executed() const { return executed_; }
  // False (the edit as it was) when the action refuses or a cut's previews fail.
  bool Execute();
  bool Undo() { return Apply(before_, after_); }
  bool Redo() { return Apply(after_, before_); }
  const std::wstring& Error() const { return error_; }

  // Runs before the first snapshot: puts back what a drag already moved live.
  void SetPrepare(std::function<void(EditContext&)> prepare) { prepare_ = std::move(prepare); }

 private:
  EditState Capture() const;
  void Restore(const EditState& state);
  bool Apply(const EditState& target, const EditState& fallback);

  int type_;
  EditContext& context_;
  unsigned parts_;
  Action action_;
  bool cuts_;
  std::function<void(EditContext&)> prepare_;
  bool executed_ = false;
  EditState before_, after_;
  std::wstring error_;
};

using CommandPtr = std::unique_ptr<BaseCommand>;

// Type 1: a mark at time t (the first opens an area, the next closes it).
CommandPtr MarkCommand(EditContext& c, double t);
// Types 2 and 3: one complete area, or several.
CommandPtr SingleCutCommand(EditContext& c, double start, double end);
CommandPtr MultiCutCommand(EditContext& c, std::vector<CutArea> areas);
// Types 4 to 7.
CommandPtr AddChapterCommand(EditContext& c, std::wstring timeText, std::wstring title);
CommandPtr EditChapterCommand(EditContext& c, std::wstring id, std::wstring timeText, std::wstring title);
CommandPtr DeleteChapterCommand(EditContext& c, std::wstring timeText);
// `pressTimeText`: the chapter's time when a drag began (the drag moved it live), else empty.
CommandPtr DragChapterCommand(EditContext& c, std::wstring id, std::wstring pressTimeText, double newTime);
// Types 9 and 10.
CommandPtr MoveCutAreaEdgeCommand(EditContext& c, int index, CutArea moved);
CommandPtr MoveCutAreaCommand(EditContext& c, int index, double dt);
// Types 11 and 12. The new text's length decides the form: 11 characters keep frames.
CommandPtr EditThumbCommand(EditContext& c, std::wstring id, std::wstring pressTimeText, std::wstring newTimeText);
CommandPtr DeleteThumbCommand(EditContext& c, std::wstring timeText);

class IUndoRedoNotify {
 public:
  virtual void OnUndoRedoChanged() = 0;

 protected:
  ~IUndoRedoNotify() = default;
};

class CommandManager {
 public:
  void SetListener(IUndoRedoNotify* listener) { listener_ = listener; }

  // Runs the command and, when it succeeded, puts it after the current one (dropping the redo
  // tail). A command that fails is not kept; its error is LastError().
  bool AddCommand(CommandPtr command);
  bool Undo();
  bool Redo();
  bool CanUndo() const { return index_ >= 0; }
  bool CanRedo() const { return index_ < int(history_.size()) - 1; }
  // A cut, chapter or thumbnail edit is in the done part of the history.
  bool HasModifications() const;
  void Clear();
  int Index() const { return index_; }
  size_t Size() const { return history_.size(); }
  const std::wstring& LastError() const { return error_; }

 private:
  void Notify();

  std::vector<CommandPtr> history_;
  int index_ = -1;
  IUndoRedoNotify* listener_ = nullptr;
  std::wstring error_;
};

}  // namespace clipeditor
