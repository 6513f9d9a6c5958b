// The stop work after the recorders have stopped, in its order: the description's properties,
// the course package, the version file, the mobile copy, then the check of the recordings. It
// runs on the stop worker and touches no configuration value: the window hands the values in
// and takes the new course record back to the GUI thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "StationArchive.h"
#include "foundation/CourseList.h"
#include "foundation/WindowTitleTree.h"

namespace recordwindow {

struct ChapterFinishPlan {
  int recordModel = 0;
  int courseStyle = 0;  // 1 multi-chapter: no course record is made
  std::wstring courseName, courseDir, chapterDir, teacherName;
  std::wstring startTimeText;  // "%Y-%m-%d %H:%M:%S"
  std::wstring version;        // four fields
  std::string ffmpeg;          // the mobile copy's muxer
  std::chrono::seconds muxTimeout{600};
  // False when a teacher station's description came with its archive (or was written as the
  // fallback): its properties are not saved over.
  bool saveDescription = true;
};

// The mobile copy's muxer and its time-out as this program runs them: the setting
// recorder.ffmpeg, else ffmpeg of the program folder when there is one, else ffmpeg on PATH; the
// setting recorder.mux_timeout_seconds (600).
struct FinishTools {
  std::string ffmpeg;
  std::chrono::seconds muxTimeout{600};
};
FinishTools ProgramFinishTools();

struct ChapterFinishOutcome {
  std::unique_ptr<CourseRecord> newCourse;  // for the front of the course list
  std::wstring message;                     // "保存成功!", or a warning naming what is missing
  std::wstring caption = L"提示";            // "提醒" when the station's part is missing
  bool complete = false;
};

// `station`: what of a teacher station's part did not come, named in the message too.
ChapterFinishOutcome FinishChapter(const ChapterFinishPlan& plan, CWindowTitleTree& description,
                                   int recordedSeconds, const StationGaps& station = {});

}  // namespace recordwindow
