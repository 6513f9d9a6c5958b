#include "ChapterFinish.h"

#include <glog/logging.h>

#include <filesystem>
#include <system_error>

#include "ChapterOutput.h"
#include "foundation/CourseUtil.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace recordwindow {

FinishTools ProgramFinishTools() {
  std::error_code ec;
  const std::string own = platform::ProgramPath("ffmpeg");
  const std::string found = std::filesystem::is_regular_file(own, ec) ? own : std::string("ffmpeg");
  return {platform::Settings::Instance().Get("recorder.ffmpeg", found),
          std::chrono::seconds(platform::Settings::Instance().GetInt("recorder.mux_timeout_seconds", 600))};
}

ChapterFinishOutcome FinishChapter(const ChapterFinishPlan& plan, CWindowTitleTree& description,
                                   int recordedSeconds, const StationGaps& station) {
  LOG(INFO) << "CRecordDlg::DoStopRecord";
  ChapterFinishOutcome out;
  if (plan.saveDescription) {
    description.SetCurTime(recordedSeconds);
    if (!description.SaveProperties()) LOG(ERROR) << "the course description could not be saved";
  }
  LOG(INFO) << "CRecordDlg::CreateChapterXml";
  if (WriteCoursePackage(plan.courseName, plan.courseDir, plan.recordModel != 0) != 0)
    LOG(ERROR) << "the course package of " << platform::ToUtf8(plan.courseDir) << " is incomplete";

  if (plan.courseStyle != 1) {
    auto record = std::make_unique<CourseRecord>();
    record->Name = plan.courseName;
    record->TeacherName = plan.teacherName;
    record->Path = plan.courseDir;
    record->CreateTime = record->LastModTime = plan.startTimeText;
    record->CourseType = CourseTypeOfMode(plan.recordModel);
    record->AddChapter(plan.courseName, plan.courseDir + L"/001");
    out.newCourse = std::move(record);
  }

  const std::string data = platform::ToUtf8(plan.chapterDir) + "/data";
  std::wstring problems;
  if (!SaveVersionXml(data, plan.version)) problems += L"\nversion.xml 无法写入";
  const MuxResult mux = CreateMobileVideo(plan.recordModel, plan.ffmpeg, data, plan.muxTimeout);
  if (!mux.ok) problems += L"\nscreen_mobile.mp4 未生成: " + mux.problem;
  for (const std::string& name : UnplayableRecordings(plan.recordModel, data)) {
    problems += L"\n" + platform::FromUtf8(name) + L" 缺失或无法播放";
    LOG(ERROR) << "the recording " << data << "/" << name << " is missing or does not play";
  }
  problems += StationGapsText(station);
  if (station.Any()) out.caption = L"提醒";
  out.complete = problems.empty();
  out.message = out.complete ? L"保存成功!" : L"录制已结束，但有文件不完整:" + problems;
  return out;
}

}  // namespace recordwindow
