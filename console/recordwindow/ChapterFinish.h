// The stop work after the recorders have stopped, in its order: the description's properties,
// the course package, the version file, the mobile copy, then the check of the recordings. It
// runs on the stop worker and touches no configuration value: the window hands the values in
// and takes the new course record back to the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StationArchive.h"
#include "course/CourseList.h"
#include "course/WindowTitleTree.h"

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
  bool stationScreen = false;  // the screen came from a teacher station's stream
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
  std::vector<std::wstring> problems;       // each part not saved or not whole, one line each
  std::wstring caption = L"提示";            // "提醒" when the station's part is missing
  bool complete = false;                    // no problem
  bool unfinished = false;  // a recording or the mobile copy is left for the next start to finish
  int seconds = 0;                          // the chapter's length as saved
};

// The chapter's length is its recordings' own (the longest); `recordedSeconds` stands when
// none can be read. `station`: what of a teacher station's part did not come, named too; a
// station's screen far shorter than the camera's recording (its time stamps ran slow) is told.
ChapterFinishOutcome FinishChapter(const ChapterFinishPlan& plan, CWindowTitleTree& description,
                                   int recordedSeconds, const StationGaps& station = {});

struct ListOutcome {
  bool saved = false;  // the list reached the disk
  std::vector<std::wstring> problems;
};
// On the GUI thread under ConfigLock: puts the finished chapter's course (none for a
// multi-chapter course) at the front of `list`, unless another program removed its folder
// meanwhile, and saves the list with `saveList`.
ListOutcome ListFinishedCourse(CourseList& list, std::unique_ptr<CourseRecord> course,
                               const std::function<bool()>& saveList);

// The teacher's one message at the end of a recording: "保存成功!" when nothing went wrong,
// else why the recording ended (`ended`, empty for the teacher's own stop) with the length
// kept, each problem of the chapter's files and each other `note` (the settings not saved).
std::wstring FinishMessage(const std::wstring& ended, int keptSeconds,
                           const std::vector<std::wstring>& problems,
                           const std::vector<std::wstring>& notes = {});

// Why a recording ended that the teacher did not stop, from the recorder's error code.
std::wstring RecordingEndedText(int code, int recordModel);

}  // namespace recordwindow
