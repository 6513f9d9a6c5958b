// composer_e2e_driver SAVE WORK VIDEO: a new course as DeckComposer makes it, without windows:
// the console's command line for SAVE, the course information, the material check and folder,
// the import of a 4-slide PNG deck (drawn into WORK/deck) and VIDEO, every slide timed 3 s
// apart, the description saved and the course handed back to the running console. Prints the
// course folder; exit 0 only when every step succeeded.
#include <QGuiApplication>

#include <cstdio>
#include <future>

#include "ComposerFixture.h"
#include "ConsoleLink.h"
#include "CourseInfoCheck.h"
#include "CourseXml.h"
#include "FixtureSlideExporter.h"
#include "SlideRasterExporter.h"
#include "ImportJob.h"
#include "LaunchArguments.h"
#include "MaterialChoice.h"
#include "StartupFlow.h"
#include "VideoCodecs.h"
#include "course/TimeTexts.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

int Fail(const char* step) {
  std::fprintf(stderr, "composer_e2e_driver: %s failed\n", step);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s SAVE WORK VIDEO [PRESENTATION]\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  using platform::FromUtf8;
  composer::ComposerState state;
  state.programFolder = FromUtf8(platform::ProgramFolder());
  state.configFolder = FromUtf8(platform::UserFolder());
  if (!composer::ParseLaunchArguments(FromUtf8(argv[1]) + L"###LOADMAKE", state)) {
    return Fail("the command line");
  }
  composer::ReadCourseProposal(state);
  const composer::CourseInfoCheck info = composer::CheckCourseInfo(state.launchFolder, L"数学", L"李老师");
  if (info.message) return Fail("the course information");
  state.courseFolder = info.courseFolder;
  state.courseName = info.title;
  state.lecturer = info.lecturer;

  // A presentation given is drawn by the office; else a fixture deck stands in for one.
  const bool office = argc == 5;
  const std::string deck = std::string(argv[2]) + "/deck";
  const std::string presentation = office ? argv[4] : std::string(argv[2]) + "/deck.odp";
  if (!office) {
    composer_test::MakeDeck(deck, 4, 960, 540);
    composer_test::Touch(presentation, "deck");
  }
  const composer::MaterialVerdict verdict =
      composer::AcceptMaterial(state, FromUtf8(presentation), FromUtf8(argv[3]));
  if (!verdict.accepted) return Fail("the material");

  // An office starting on a machine busy with other tests may take longer than a user's would.
  platform::Settings::Instance().Set("slideraster.start_wait_seconds", "120");
  composer::FixtureSlideExporter fixture(FromUtf8(deck));
  composer::SlideRasterExporter slideRaster;
  if (office) slideRaster.KeepOfficeWarm();
  composer::SlideExporter& exporter =
      office ? static_cast<composer::SlideExporter&>(slideRaster) : fixture;
  std::promise<int> finished;
  composer::ImportOptions options;
  options.presentation = state.presentationPath;
  options.video = state.videoPath;
  options.courseFolder = state.courseFolder;
  options.exporter = &exporter;
  options.finished = [&finished](int code) { finished.set_value(code); };
  composer::ImportJob job(options);
  job.Start();
  std::future<int> result = finished.get_future();
  if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready || result.get() != 1) {
    return Fail("the import");
  }
  state.slides = job.Slides();
  state.videoPath = composer::ImportJob::TargetVideo(state.courseFolder);
  for (composer::TimeNode& node : state.slides) {
    node.time = FormatSeconds((node.index - 1) * 3);
    node.hasTime = true;
  }
  composer::CCourseXml xml(state);
  xml.SetTotalTime(composer::VideoDurationSeconds(state.videoPath));
  if (!xml.Save()) return Fail("the save");
  if (!composer::NotifyConsoleCourseDone(state.courseFolder, state.lecturer)) return Fail("the hand-back");
  // On a line of its own: the slide export library writes to standard output too.
  std::printf("\n%s\n", platform::ToUtf8(state.courseFolder).c_str());
  return 0;
}
