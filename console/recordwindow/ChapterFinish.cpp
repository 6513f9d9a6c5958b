/*
 * Turns a stopped recording into a saved chapter and words the result for the teacher.
 * FinishChapter measures the recordings, writes the description and course files, makes the mobile
 * copy and then checks each recording, gathering failures as lines of text instead of stopping at
 * one. The course record it builds leaves in its outcome; ListFinishedCourse takes such a record,
 * puts it at the front of the list and saves the list. FinishMessage joins problem lines, with an
 * ending reason such as RecordingEndedText gives, into one text.
 */
#include "ChapterFinish.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "ChapterOutput.h"
#include "course/CourseUtil.h"
#include "media/RecordError.h"
#include "media/RecordingFinish.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace recordwindow {

namespace {

// The station's pictures start at a key frame after the start: a second or two short is honest.
constexpr double kScreenShortSeconds = 3;
constexpr double kScreenShortShare = 0.1;

// A station's screen that plays far shorter than the camera's recording of the same time.
std::wstring ScreenLengthProblem(double camera, double screen) {
  // The allowance is the larger of 3 s and a tenth of the camera's length: 20 s of camera allows 3
  // s, 600 s allows 60 s, so a screen of 540 s passes and one of 539 s is told. A length of zero
  // or below gives no verdict, and a screen longer than the camera passes.
  if (camera <= 0 || screen <= 0 || camera - screen <= std::max(kScreenShortSeconds, camera * kScreenShortShare))
    return {};
  LOG(ERROR) << "the station's screen plays " << screen << " s against " << camera << " s of camera";
  return L"教师端画面只有 " + FormatDuration2(static_cast<int>(std::lround(screen))) + L"，摄像头录像有 " +
         FormatDuration2(static_cast<int>(std::lround(camera))) + L"：教师端电脑的时间可能不准";
}

}  // namespace

FinishTools ProgramFinishTools() {
  std::error_code ec;
  const std::string own = platform::ProgramPath("ffmpeg");
  // With the error code passed in, a failed lookup counts as no file instead of throwing, and the
  // bare name is left for the search on PATH.
  const std::string found = std::filesystem::is_regular_file(own, ec) ? own : std::string("ffmpeg");
  return {platform::Settings::Instance().Get("recorder.ffmpeg", found),
          std::chrono::seconds(platform::Settings::Instance().GetInt("recorder.mux_timeout_seconds", 600))};
}

ChapterFinishOutcome FinishChapter(const ChapterFinishPlan& plan, CWindowTitleTree& description,
                                   int recordedSeconds, const StationGaps& station) {
  LOG(INFO) << "CRecordDlg::DoStopRecord";
  ChapterFinishOutcome out;
  // A reference into the outcome: each step below adds its line here and the next step still runs,
  // so one failed file does not cost the teacher the others.
  std::vector<std::wstring>& problems = out.problems;
  const std::string data = platform::ToUtf8(plan.chapterDir) + "/data";
  double seconds = 0;
  for (const std::string& path : ExpectedRecordings(plan.recordModel, data))
    seconds = std::max(seconds, recording::RecordingSeconds(path));
  // The fallback depends on the unrounded length: a recording of 0.4 s is saved as 0 seconds, not
  // as recordedSeconds.
  out.seconds = seconds > 0 ? static_cast<int>(std::lround(seconds)) : recordedSeconds;
  // Only model 0 records both files, so only there is a camera length to hold the screen against.
  if (plan.stationScreen && plan.recordModel == 0) {
    if (std::wstring problem = ScreenLengthProblem(recording::RecordingSeconds(data + "/video.mp4"),
                                                   recording::RecordingSeconds(data + "/screen.mp4"));
        !problem.empty()) {
      problems.push_back(std::move(problem));
    }
  }
  if (plan.saveDescription) {
    // The length goes in before the save, so the saved properties carry it.
    description.SetCurTime(out.seconds);
    if (!description.SaveProperties()) problems.push_back(L"tavixPresentation.xml 无法写入");
  }
  // Asked even when the properties are left alone, since the marks are saved apart from them.
  if (!description.MarksSaved()) problems.push_back(L"mark.xml 无法写入，标记未保存");
  LOG(INFO) << "CRecordDlg::CreateChapterXml";
  if (WriteCoursePackage(plan.courseName, plan.courseDir, plan.recordModel != 0) != 0)
    problems.push_back(L"课程文件 config.xml、index.htm、imsmanifest.xml 无法写入");

  if (plan.courseStyle != 1) {
    auto record = std::make_unique<CourseRecord>();
    record->Name = plan.courseName;
    record->TeacherName = plan.teacherName;
    record->Path = plan.courseDir;
    record->CreateTime = record->LastModTime = plan.startTimeText;
    record->CourseType = CourseTypeOfMode(plan.recordModel);
    record->AddChapter(plan.courseName, plan.chapterDir);  // the chapter really recorded
    // The record is only handed over here; the course list itself is untouched until
    // ListFinishedCourse runs.
    out.newCourse = std::move(record);
  }

  if (!SaveVersionXml(data, plan.version)) problems.push_back(L"version.xml 无法写入");
  const MuxResult mux = CreateMobileVideo(plan.recordModel, plan.ffmpeg, data, plan.muxTimeout);
  if (!mux.ok && mux.lacksRoom) {
    out.unfinished = true;  // the next start makes it again
    problems.push_back(L"screen_mobile.mp4 未生成: " + mux.problem + L"，腾出空间后下次启动时再生成");
  } else if (!mux.ok) {
    problems.push_back(L"screen_mobile.mp4 未生成: " + mux.problem);
  }
  // Playing is asked first: a missing or broken file gets that one line and is not also called
  // unfinished, which would promise that the next start can complete it.
  for (const std::string& path : ExpectedRecordings(plan.recordModel, data)) {
    const std::wstring name = platform::FromUtf8(path.substr(path.rfind('/') + 1));
    if (!RecordingPlays(path)) {
      problems.push_back(name + L" 缺失或无法播放");
      LOG(ERROR) << "the recording " << path << " is missing or does not play";
    } else if (!RecordingFinished(path)) {
      // Its finish failed (a full disk, an I/O error): the marker stays for the next start.
      out.unfinished = true;
      // Free space only chooses the wording; the recording counts as unfinished either way.
      const bool full = LacksRoomToFinish(path);
      problems.push_back(name + (full ? L" 未能完成：磁盘空间不足" : L" 未能完成") +
                         L"，已录制的内容仍可播放，下次启动时再完成");
      LOG(ERROR) << "the recording " << path << " was left unfinished" << (full ? " (disk full)" : "");
    }
  }
  // One problem a line.
  std::wistringstream gaps(StationGapsText(station));
  // An empty text gives no line at all, and blank lines are dropped, because any entry in the list
  // makes the chapter incomplete.
  for (std::wstring line; std::getline(gaps, line);)
    if (!line.empty()) problems.push_back(line);
  if (station.Any()) out.caption = L"提醒";
  for (const std::wstring& problem : problems) LOG(ERROR) << "not saved: " << platform::ToUtf8(problem);
  out.complete = problems.empty();
  return out;
}

ListOutcome ListFinishedCourse(CourseList& list, std::unique_ptr<CourseRecord> course,
                               const std::function<bool()>& saveList) {
  ListOutcome out;
  std::error_code ec;
  // A folder that cannot be examined counts as gone too. The path is read for the message while
  // the record is still owned here, before any move.
  if (course && !std::filesystem::is_directory(platform::ToUtf8(course->Path), ec)) {
    LOG(ERROR) << "the course folder " << platform::ToUtf8(course->Path) << " is gone; not listed";
    out.problems.push_back(L"课程文件夹已被删除，未加入课程列表: " + course->Path);
  } else if (course) {
    list.insert(list.begin(), std::move(course));
  }
  // The list is saved in every case, also without a new course or when its folder is gone.
  out.saved = saveList();
  if (!out.saved) out.problems.push_back(L"课程列表无法保存");
  return out;
}

std::wstring FinishMessage(const std::wstring& ended, int keptSeconds,
                           const std::vector<std::wstring>& problems,
                           const std::vector<std::wstring>& notes) {
  if (ended.empty() && problems.empty() && notes.empty()) return L"保存成功!";
  std::wstring text = problems.empty() ? L"录制已保存。" : L"录制已结束，但有文件不完整:";
  // An ending reason replaces the opening line chosen above, and the problems and notes still
  // follow it. With notes alone the text opens as a plain success, since the chapter's own files
  // are whole.
  if (!ended.empty()) {
    text = ended + (keptSeconds > 0 ? L"\n已保存录制的 " + FormatDuration2(keptSeconds) + L"。"
                                    : L"\n没有录下可播放的内容。");
  }
  for (const std::wstring& problem : problems) text += L"\n" + problem;
  for (const std::wstring& note : notes) text += L"\n" + note;
  return text;
}

std::wstring RecordingEndedText(int code, int recordModel) {
  switch (code) {
    case recording::kDiskFull: return L"磁盘空间不足，录制已停止。";
    case recording::kOutputWriteFailed: return L"录制文件无法写入，录制已停止。";
    case recording::kAudioDeviceError: return L"麦克风已断开，录制已结束。";
    case recording::kVideoDeviceError:
    case recording::kVideoDeviceError2:
      // Model 2 records the screen alone, so a lost video device there is the screen capture and
      // not a camera.
      return recordModel == 2 ? L"屏幕录制已中断，录制已结束。" : L"摄像头已断开，录制已结束。";
    default: return std::wstring(GetRecordErrorText(code)) + L"，录制已结束。";
  }
}

}  // namespace recordwindow
