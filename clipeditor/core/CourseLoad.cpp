/*
 * Turns a data folder into a loaded course: LocateCourse checks the folder, the presentation file
 * supplies the caption and the load mode, and both models then fill their lists from the parsed
 * documents. Those documents stay in LoadedCourse, so a later save can write into them. The load
 * mode has to be known before the presentation model is filled. A separate function derives the
 * button states from the duration, the timeline and the history.
 */
#include "CourseLoad.h"

#include <glog/logging.h>

#include <filesystem>

#include "Commands.h"
#include "TimeLineModel.h"
#include "platform/text.h"

namespace clipeditor {

namespace {

// The part of a property such as "data/video.mp4" after its first "/".
std::wstring FileName(CXmlFile& file, const wchar_t* property) {
  std::wstring value;
  file.GetChildValue(L"presentation/properties", property, value);
  const size_t slash = value.find(L'/');
  // "data/video.mp4" gives "video.mp4". A bare "data/" gives an empty name, which LoadCourse
  // counts as no recording.
  return slash == std::wstring::npos ? value : value.substr(slash + 1);
}

}  // namespace

bool LoadCourse(const std::string& dataFolder, LoadedCourse& course, COperaXML& presentation, COperaXML& marks,
                std::string& error) {
  const std::optional<CourseLocation> location = LocateCourse(dataFolder);
  if (!location) {
    error = "not the data folder of a course: " + dataFolder;
    return false;
  }
  course.location = *location;
  if (!course.presentationFile.Load(platform::FromUtf8(location->PresentationFile()))) {
    LOG(ERROR) << "加载XML失败 " << location->PresentationFile();
    error = "the course description does not load: " + location->PresentationFile();
    return false;
  }
  if (!course.marksFile.Load(platform::FromUtf8(location->MarksFile()))) LOG(WARNING) << "加载mark.xml失败";
  const std::filesystem::path root(location->root);
  course.courseName = platform::FromUtf8(root.parent_path().filename().string());
  std::wstring title;
  course.presentationFile.GetChildValue(L"presentation/properties", L"title", title);
  course.caption = title.empty() ? platform::FromUtf8(root.parent_path().string()) : title;
  const bool video = !FileName(course.presentationFile, L"video").empty();
  const bool screen = !FileName(course.presentationFile, L"screen").empty();
  // A video name without a screen name gives 1, the reverse gives 2. Both names, or neither, give
  // 0.
  course.loadMode = video && !screen ? 1 : screen && !video ? 2 : 0;
  presentation.LoadSlidesAndChapters(course.presentationFile, course.loadMode);
  marks.LoadMarks(course.marksFile);
  return true;
}

EditButtons EditButtonStates(double duration, const TimeLineModel& timeline, const CommandManager& history) {
  return {duration >= 10, timeline.HasCompleteCutArea(), history.CanUndo(), history.CanRedo()};
}

}  // namespace clipeditor
