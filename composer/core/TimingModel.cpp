/*
 * Keeps the strip's items in step with the slides of the shared ComposerState: the slides hold
 * times and states, the items what is shown for them. Start builds one item per slide, and the
 * later calls use one index for both lists, so their lengths have to stay equal. Marking,
 * following the player and selecting all move the current slide through the same small helpers.
 * The ways out close the media before they remove files, and Finish does so only after a
 * successful save.
 */
#include "TimingModel.h"

#include <algorithm>

#include <glog/logging.h>

#include "NewCourseFolder.h"
#include "ProgressFiles.h"
#include "course/TimeTexts.h"
#include "platform/text.h"

namespace composer {

const wchar_t* FrameFileName(Frame frame) {
  switch (frame) {
    case Frame::Doted: return L"thumb_frame_doted.png";
    case Frame::Play: return L"thumb_frame_play.png";
    case Frame::Wait: return L"thumb_frame_wait.png";
    case Frame::NoDot: return L"thumb_frame_ndot.png";
    case Frame::DotedWait: return L"thumb_frame_doted_wait.png";
  }
  return L"";
}

void TimingModel::Start() {
  items_.clear();
  for (const TimeNode& node : state_.slides) {
    StripItem item;
    item.time = node.time;
    item.frame = node.hasTime ? Frame::Doted : Frame::NoDot;
    items_.push_back(item);
  }
  // -1 means no selection; Mark and CommitTime then do nothing.
  selected_ = Count() > 0 ? 0 : -1;
  current_ = 0;
  unsaved_ = false;
  if (Count() >= 2) {
    MakeCurrent(0);
    state_.slides[0].hasTime = true;
  }
  if (Count() >= 3) MakeWaiting(1);
  CheckMarkOrder();  // a re-timed course shows its disorder at once
}

Preview TimingModel::GetPreview() const {
  Preview preview;
  if (Valid(current_)) {
    preview.current = state_.slides[current_].picture;
    if (Valid(current_ + 1)) preview.next = state_.slides[current_ + 1].picture;
  }
  preview.page = std::to_wstring(current_ + 1) + L"/" + std::to_wstring(Count());
  return preview;
}

// Does not check the index, unlike MakeWaiting and MakePlain, so callers have to pass a valid one.
void TimingModel::MakeCurrent(int index) {
  items_[index].frame = Frame::Play;
  items_[index].label = kCurrentLabel;
  state_.slides[index].state = 1;
}

void TimingModel::MakeWaiting(int index) {
  // Lets callers pass the neighbour of the last slide without testing for the end themselves.
  if (!Valid(index)) return;
  items_[index].frame = state_.slides[index].hasTime ? Frame::DotedWait : Frame::Wait;
  items_[index].label = kWaitingLabel;
  state_.slides[index].state = 2;
}

void TimingModel::MakePlain(int index) {
  if (!Valid(index)) return;
  TimeNode& node = state_.slides[index];
  items_[index].frame = node.hasTime ? Frame::Doted : Frame::NoDot;
  items_[index].label.clear();
  // Node states as written here: 0 untimed, 1 current, 2 waiting, 3 timed, and 4 for a pair out of
  // order.
  node.state = node.hasTime ? 3 : 0;
}

MarkResult TimingModel::Mark(std::int64_t position) {
  const int i = selected_;
  // A mark ends slide i and gives slide i + 1 its start, so the last slide cannot be marked. With
  // slide 0 at 0 seconds, a mark at 12 times slide 1 at 12, makes it current and leaves slide 2
  // waiting.
  if (i < 0 || i >= Count() - 1) return MarkResult::Nothing;
  state_.slides[i].state = 3;
  // An equal position is refused too, so marking cannot give two neighbours the same start,
  // although CheckMarkOrder accepts equal times.
  if (position <= ParseTimeText(state_.slides[i].time)) return MarkResult::TooEarly;
  items_[i].frame = Frame::Doted;
  items_[i].label.clear();
  TimeNode& next = state_.slides[i + 1];
  next.time = FormatSeconds(position);
  next.hasTime = true;
  items_[i + 1].time = next.time;
  MakeCurrent(i + 1);
  if (i < Count() - 2) MakeWaiting(i + 2);
  current_ = selected_ = i + 1;
  unsaved_ = true;
  return MarkResult::Marked;
}

void TimingModel::FollowPosition(std::int64_t position) {
  int found = -1;
  // The search ends at the first slide without a time, and among equal times the earliest slide
  // wins.
  for (int k = 0; k < Count() && state_.slides[k].hasTime; ++k) {
    if (ParseTimeText(state_.slides[k].time) == position) {
      found = k;
      break;
    }
  }
  if (found >= 0 && Valid(current_)) {
    items_[current_].frame = Frame::Doted;
    items_[current_].label.clear();
    MakePlain(current_ + 1);
    MakeCurrent(found);
    MakeWaiting(found + 1);
    current_ = found;
  }
  // Also runs when no time matched, which brings a selection that had moved elsewhere back to the
  // current slide.
  selected_ = current_;
}

std::optional<std::int64_t> TimingModel::Select(int selected, int previous) {
  if (selected == previous || !Valid(selected)) return std::nullopt;
  if (previous == -1) LOG(INFO) << "nOldSel == -1";
  // Only selected_ changes on this way out; current_, frames and labels stay as they were.
  if (!state_.slides[selected].hasTime) {
    selected_ = previous;
    return std::nullopt;
  }
  if (Valid(previous)) {
    // The old current slide and its waiting neighbour are cleared before the new pair is set.
    // Going from 2 to 3 in the other order would wipe the label just given to 3.
    MakePlain(previous);
    MakePlain(previous + 1);
  }
  MakeCurrent(selected);
  MakeWaiting(selected + 1);
  current_ = selected_ = selected;
  return ParseTimeText(state_.slides[selected].time);
}

bool TimingModel::CommitTime(std::int64_t seconds, const std::wstring& text) {
  if (!Valid(selected_) || (seconds == 0 && selected_ > 0)) return false;
  // The text is stored as given, and the order check parses it rather than `seconds`, so the
  // caller has to pass two forms of the same time.
  state_.slides[selected_].time = text;
  state_.slides[selected_].hasTime = true;
  items_[selected_].time = text;
  CheckMarkOrder();
  unsaved_ = true;
  for (const StripItem& item : items_) VLOG(1) << "time colour " << platform::ToUtf8(item.colour);
  return true;
}

void TimingModel::CheckMarkOrder() {
  // Also run before the strip is filled (a course loaded for re-timing): then nodes only.
  const bool strip = items_.size() == state_.slides.size();
  // Timed items return to the plain colour first, so a pair that has been corrected loses its red
  // before the scan below.
  for (int i = 0; strip && i < Count() && state_.slides[i].hasTime; ++i)
    items_[i].colour = kTimeColour;
  // Stops at the first bad pair or the first untimed slide. Times of 10, 30, 20 and 5 seconds flag
  // 30 and 20, and the pair 20 and 5 is not looked at.
  for (int i = 0; i + 1 < Count() && state_.slides[i + 1].hasTime; ++i) {
    TimeNode& node = state_.slides[i];
    TimeNode& next = state_.slides[i + 1];
    if (ParseTimeText(node.time) <= ParseTimeText(next.time)) {
      node.outOfOrder = false;
      continue;
    }
    node.state = next.state = 4;
    node.outOfOrder = true;
    if (strip) items_[i].colour = items_[i + 1].colour = kOutOfOrderColour;
    break;
  }
}

bool TimingModel::AllTimedInOrder() const {
  for (int i = 0; i < Count(); ++i) {
    if (!state_.slides[i].hasTime) return false;
    if (i > 0 && ParseTimeText(state_.slides[i - 1].time) > ParseTimeText(state_.slides[i].time))
      return false;
  }
  return true;
}

std::wstring TimingModel::DescriptionPath() const {
  return state_.courseFolder + L"/001/data/tavixPresentation.xml";
}

bool TimingModel::AutoSave(std::int64_t durationSeconds) {
  int timed = 0;
  for (const TimeNode& node : state_.slides) timed += node.hasTime ? 1 : 0;
  const bool progress = WriteProgressFile(state_.courseFolder, timed, Count());
  courseXml_.SetPath(DescriptionPath());
  // A negative duration is stored as 0.
  courseXml_.SetTotalTime(std::max<std::int64_t>(durationSeconds, 0));
  // The description is saved even if the progress file could not be written; success needs both.
  const bool description = courseXml_.Save();
  if (!progress || !description) LOG(ERROR) << "automatic save failed";
  return progress && description;
}

void TimingModel::WriteMarker() {
  // A marker that can be read is kept, so the `made` value of the run that wrote it survives a
  // resumed session.
  if (ReadUnsavedMarker(state_.configFolder)) return;
  WriteUnsavedMarker(state_.configFolder, {state_.courseFolder, NewCourse()});
}

void TimingModel::RemoveMarker() {
  if (!RemoveUnsavedMarker(state_.configFolder)) LOG(ERROR) << "删除未保存文件失败";
}

void TimingModel::Finish(TimingHost& host) {
  const bool complete = AllTimedInOrder();
  if (!complete && !host.AskFinishIncomplete()) return;
  // Saved while the window and the player are still there: a failed save keeps both.
  bool saved;
  // A complete course needs only its description, and its progress file is removed further down.
  // An incomplete one goes through AutoSave, whose progress file stays for the next re-timing.
  if (complete) {
    courseXml_.SetPath(DescriptionPath());
    courseXml_.SetTotalTime(std::max<std::int64_t>(host.VideoDurationSeconds(), 0));
    saved = courseXml_.Save();
  } else {
    saved = AutoSave(host.VideoDurationSeconds());
  }
  if (!saved) {
    host.TellSaveFailed();
    return;
  }
  host.CloseMedia();
  RemoveMarker();
  if (complete) RemoveProgressFile(state_.courseFolder);
  // True for a course restored from a marker that says it was newly made, as well as for one made
  // in this run.
  if (NewCourse()) host.HandBack();
  host.ShowConsole();
  host.Quit();
}

void TimingModel::Close(TimingHost& host) {
  // Leaving with unsaved changes removes neither marker, progress file nor course folder, so an
  // existing marker still lets the next start offer a restore.
  if (unsaved_) {
    if (!host.AskCloseUnsaved()) return;
    host.CloseMedia();
    host.Quit();
    host.ShowConsole();
    return;
  }
  host.CloseMedia();
  RemoveMarker();
  // An incomplete course that this run did not make keeps its progress file, because
  // LoadCourseForRetiming takes the slide total from it.
  if (AllTimedInOrder() || state_.madeCourseFolder) RemoveProgressFile(state_.courseFolder);
  DeleteCourseFolderOfThisRun(state_);
  host.Quit();
  host.ShowConsole();
}

// Unlike Close, this asks nothing, leaves the marker alone and does not show the console.
void TimingModel::QuitCancelled(TimingHost& host) {
  host.CloseMedia();
  if (state_.madeCourseFolder) RemoveProgressFile(state_.courseFolder);
  DeleteCourseFolderOfThisRun(state_);
  host.Quit();
}

std::optional<SpeedChoice> SpeedOfMenuCommand(int command) {
  switch (command) {
    case 1: return SpeedChoice{0.5, L"倍速 0.5x"};
    case 2: return SpeedChoice{1.0, L"倍速 1.0x"};
    case 3: return SpeedChoice{1.5, L"倍速 1.5x"};
    case 4: return SpeedChoice{2.0, L"倍速 2.0x"};
  }
  return std::nullopt;
}

}  // namespace composer
