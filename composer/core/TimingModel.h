// The timing editor without its window: which slide is current, what the strip's items show
// (time, label, frame, time colour), marks, hand-edited times and their order, and what
// finishing, closing and quitting save, delete and hand back. The window shows what this
// holds and gives the player's positions; the host does what only the window can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ComposerState.h"
#include "CourseXml.h"

namespace composer {

inline constexpr wchar_t kTimeColour[] = L"#888888";
inline constexpr wchar_t kOutOfOrderColour[] = L"#ff0000";
inline constexpr wchar_t kCurrentLabel[] = L"当前页";
inline constexpr wchar_t kWaitingLabel[] = L"待打点";
inline constexpr wchar_t kTooEarlyWarning[] = L"打点时间要大于前一项的时间。";
inline constexpr wchar_t kFinishIncompleteQuestion[] =
    L"存在未打点或错误的时间节点，是否继续保存并退出？";
inline constexpr wchar_t kCloseUnsavedQuestion[] = L"存在未保存的修改，是否继续退出？";
inline constexpr wchar_t kSaveFailedMessage[] = L"课程保存失败，请检查磁盘空间后重试。";

enum class Frame { Doted, Play, Wait, NoDot, DotedWait };
// The frame's picture below "<program folder>/uires/image/".
const wchar_t* FrameFileName(Frame frame);

// One item of the slide strip.
struct StripItem {
  std::wstring time;       // field 0
  std::wstring label;      // field 1
  Frame frame = Frame::NoDot;  // field 4
  std::wstring colour = kTimeColour;  // field 5
};

struct Preview {
  std::wstring current;  // the current slide's image
  std::wstring next;     // the next slide's image; empty after the last slide ("lastPage.png")
  std::wstring page;     // "3/12"
};

enum class MarkResult { Nothing, TooEarly, Marked };

// What the timing window does for the model's ways out.
class TimingHost {
 public:
  virtual ~TimingHost() = default;
  // kFinishIncompleteQuestion, left button "保存并退出": true for it.
  virtual bool AskFinishIncomplete() = 0;
  // kCloseUnsavedQuestion with "是" / "否": true for "是".
  virtual bool AskCloseUnsaved() = 0;
  virtual void TellSaveFailed() = 0;
  virtual std::int64_t VideoDurationSeconds() = 0;
  // Releases the previews, empties the strip, closes the player.
  virtual void CloseMedia() = 0;
  virtual void HandBack() = 0;
  virtual void ShowConsole() = 0;
  virtual void Quit() = 0;
};

class TimingModel {
 public:
  TimingModel(ComposerState& state, CCourseXml& courseXml) : state_(state), courseXml_(courseXml) {}

  // A fresh strip for the state's slides: the first current, the second waiting.
  void Start();
  const std::vector<StripItem>& Items() const { return items_; }
  int Current() const { return current_; }
  // The strip's selection; the window sets the strip to it without notification.
  int Selected() const { return selected_; }
  bool Unsaved() const { return unsaved_; }
  Preview GetPreview() const;

  // The next slide starts at `position` (whole seconds) of the video.
  MarkResult Mark(std::int64_t position);
  // The slide whose time is exactly `position` becomes current.
  void FollowPosition(std::int64_t position);
  // The strip's selection moved from `previous` to `selected`. The seconds to seek to, or
  // nothing; a slide without a time snaps the selection back to `previous`.
  std::optional<std::int64_t> Select(int selected, int previous);
  // The time editor's time for the selected slide; false when it is not taken (00:00:00 is
  // only taken for the first slide).
  bool CommitTime(std::int64_t seconds, const std::wstring& text);
  // Colours the first pair of neighbours whose times are out of order.
  void CheckMarkOrder();
  // Every slide has a time and no time is earlier than the one before.
  bool AllTimedInOrder() const;

  // The progress file and the course description with the video's length.
  bool AutoSave(std::int64_t durationSeconds);
  // The unsaved marker, unless one is there already (a resumed course).
  void WriteMarker();
  void Finish(TimingHost& host);
  void Close(TimingHost& host);
  void QuitCancelled(TimingHost& host);

 private:
  int Count() const { return int(state_.slides.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  void MakeCurrent(int index);
  void MakeWaiting(int index);
  void MakePlain(int index);
  void RemoveMarker();
  bool NewCourse() const { return !state_.remake || state_.restoredNewCourse; }
  std::wstring DescriptionPath() const;

  ComposerState& state_;
  CCourseXml& courseXml_;
  std::vector<StripItem> items_;
  int current_ = 0;
  int selected_ = -1;
  bool unsaved_ = false;
};

struct SpeedChoice {
  double rate = 1.0;
  std::wstring buttonText;  // "倍速 1.5x"
};
// The speed menu's commands 1-4; nothing for others.
std::optional<SpeedChoice> SpeedOfMenuCommand(int command);

}  // namespace composer
