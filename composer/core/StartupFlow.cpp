/*
 * Decides between restoring, re-timing and making a course, and leaves the result in the shared
 * ComposerState. Run looks for an unsaved marker first; an accepted restore sets remake and
 * launchFolder, so it continues exactly like a re-timing run. LoadCourseForRetiming then derives
 * the paths, has the description read, and appends slides that only the progress file counts. A
 * run without remake goes through three dialogs over the same state instead, and either route has
 * to succeed before the editor starts timing.
 */
#include "StartupFlow.h"

#include <glog/logging.h>

#include "ProgressFiles.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace composer {

namespace {

// The size test keeps a lone "/" whole, and an empty path comes back empty; "/a/b//" gives "/a/b".
std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

}  // namespace

void ReadCourseProposal(ComposerState& state) {
  CXmlFile config;
  if (!config.Load(state.configFolder + L"vorekproconfig.xml")) return;
  config.GetChildValue(L"config/course/SingCourse", L"CourseName", state.courseName);
  config.GetChildValue(L"config/course/SingCourse", L"TeacherName", state.lecturer);
}

StartupOutcome StartupFlow::Run() {
  if (std::optional<UnsavedMarker> marker = ReadUnsavedMarker(state_.configFolder)) {
    if (dialogs_.AskRestore()) {
      LOG(INFO) << "restoring " << platform::ToUtf8(marker->courseFolder);
      state_.remake = true;
      state_.launchFolder = marker->courseFolder;
      state_.restoredNewCourse = marker->made;
    }
  }
  if (!state_.remake) return MakeNewCourse();
  LoadCourseForRetiming();
  editor_.CheckMarkOrder();
  editor_.StartTiming();
  return StartupOutcome::Timing;
}

void StartupFlow::LoadCourseForRetiming() {
  state_.courseFolder = WithoutTrailingSlashes(state_.launchFolder);
  state_.videoPath = state_.courseFolder + L"/001/data/video.mp4";
  // Trailing slashes have to be gone by now, or the name would be empty. Without a slash rfind
  // gives npos, npos + 1 wraps to 0, and the whole string becomes the name.
  state_.courseName = state_.courseFolder.substr(state_.courseFolder.rfind(L'/') + 1);
  const std::wstring description = state_.courseFolder + L"/001/data/tavixPresentation.xml";
  if (!courseXml_.Load(description)) {
    LOG(WARNING) << "the description of " << platform::ToUtf8(state_.courseFolder)
                 << " does not load";
  }
  courseXml_.ReadProperties();
  courseXml_.ReadSlidesAndChapters();
  // Slides exported but not yet in the description: the progress file counts them.
  if (std::optional<int> total = ReadProgressTotal(state_.courseFolder)) {
    // With 3 slides described and a total of 5, slides 4 and 5 are added; a total of 3 or less
    // adds nothing.
    for (int n = int(state_.slides.size()) + 1; n <= *total; ++n) {
      TimeNode node;
      node.index = n;
      node.picture = state_.courseFolder + L"/001/images/slide_" + std::to_wstring(n) + L".jpg";
      node.thumbnail = state_.courseFolder + L"/001/thumb/thumb_" + std::to_wstring(n) + L".jpg";
      // Reached only when the description gave no slides at all; later slides get no time here.
      if (n == 1) {
        node.time = L"00:00:00";
        node.hasTime = true;
      }
      state_.slides.push_back(std::move(node));
    }
    RemoveProgressFile(state_.courseFolder);
  }
}

StartupOutcome StartupFlow::MakeNewCourse() {
  ReadCourseProposal(state_);
  // The && chain stops at the first dialog that does not return 1, so a later dialog can rely on
  // what the earlier ones accepted.
  if (dialogs_.RunCourseInfo(state_) == 1 && dialogs_.RunSelectLoad(state_) == 1 &&
      dialogs_.RunImport(state_) == 1) {
    editor_.StartTiming();
    return StartupOutcome::Timing;
  }
  editor_.QuitCancelled();
  return StartupOutcome::Cancelled;
}

}  // namespace composer
