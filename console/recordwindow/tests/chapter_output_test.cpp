// The finished chapter: the recordings' check, the version file and the mobile copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChapterFinish.h"
#include "ChapterFixture.h"
#include "ChapterOutput.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "media/RecordError.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;
using namespace std::chrono_literals;

namespace {

// A clip of `seconds` from lavfi; `codec` picks the video encoder, sound is AAC.
void MakeClip(const fs::path& path, const std::string& codec = "libx264", bool sound = true, int seconds = 1) {
  // Both lavfi sources run without end, so the -t added below is what ends the clip. The path
  // stands in single quotes for the shell: blanks in it are fine, a single quote is not.
  std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10 ";
  if (sound) command += "-f lavfi -i sine=sample_rate=44100 -c:a aac ";
  command += "-t " + std::to_string(seconds) + " -c:v " + codec + " -pix_fmt yuv420p '" + path.string() + "'";
  // A failed ASSERT leaves only this helper, not the test that called it, so the command is
  // printed here; the test then goes on without its clip.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Gives an empty string when the file cannot be opened, so a search for expected text then fails
// instead of throwing. It also reads recordings: on Linux a stream opened without the binary flag
// changes no bytes.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Mode 0 expects the camera's and the screen's recording, 1 the camera's alone, 2 the screen's
// alone. The vectors are compared in order, so video.mp4 has to come before screen.mp4. The course
// types do not follow the mode's order: 0, 1, 2 give 1, 5, 4.
TEST(ChapterOutput, ModeDecidesRecordingsAndCourseType) {
  EXPECT_EQ(rw::ExpectedRecordings(0, "/d"), (std::vector<std::string>{"/d/video.mp4", "/d/screen.mp4"}));
  EXPECT_EQ(rw::ExpectedRecordings(1, "/d"), (std::vector<std::string>{"/d/video.mp4"}));
  EXPECT_EQ(rw::ExpectedRecordings(2, "/d"), (std::vector<std::string>{"/d/screen.mp4"}));
  EXPECT_EQ(rw::CourseTypeOfMode(0), 1);
  EXPECT_EQ(rw::CourseTypeOfMode(1), 5);
  EXPECT_EQ(rw::CourseTypeOfMode(2), 4);
}

TEST(ChapterOutput, OnlyAWholeH264RecordingPlays) {
  const fs::path dir = FreshTestFolder("chapter_");
  MakeClip(dir / "good.mp4");
  // Refused for its codec, not for its silence: a silent H.264 screen.mp4 counts as whole in
  // AStationScreenFarShorterThanTheCameraIsTold.
  MakeClip(dir / "mpeg4.mp4", "mpeg4", false);
  fs::create_directory(dir / "folder.mp4");
  std::ofstream(dir / "garbage.mp4") << "not a recording at all";
  // A recording cut short before its index, as a crash would leave it.
  {
    // Without faststart ffmpeg writes the index after the media, so the first third of the file
    // holds none: of 30000 bytes the first 10000 are kept.
    const std::string whole = ReadText(dir / "good.mp4");
    std::ofstream(dir / "cut.mp4", std::ios::binary) << whole.substr(0, whole.size() / 3);
  }
  // An index in front whose media stops part way, as a disk that filled leaves it.
  {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + (dir / "good.mp4").string() +
                           "' -c copy -movflags faststart '" + (dir / "fast.mp4").string() + "'").c_str()), 0);
    const std::string whole = ReadText(dir / "fast.mp4");
    // The first two thirds keep the whole index but not all the media it points to, so a check
    // that only opens the file would pass it. fast.mp4, the same file uncut, has to play, which
    // leaves the cut as the cause.
    std::ofstream(dir / "short.mp4", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  }
  struct Case {
    const char* name;
    bool plays;
  } cases[] = {{"good.mp4", true},  {"fast.mp4", true},     {"mpeg4.mp4", false},
               {"folder.mp4", false}, {"garbage.mp4", false}, {"cut.mp4", false},
               {"short.mp4", false}, {"missing.mp4", false}};
  // missing.mp4 is never made, and folder.mp4 exists without being a file, so neither a missing
  // path nor a mere name on the disk may count as a recording.
  for (const Case& c : cases) EXPECT_EQ(rw::RecordingPlays((dir / c.name).string()), c.plays) << c.name;
}

TEST(ChapterOutput, UnplayableRecordingsAreNamed) {
  const fs::path dir = FreshTestFolder("chapter_");
  MakeClip(dir / "video.mp4");
  EXPECT_TRUE(rw::UnplayableRecordings(1, dir.string()).empty());
  // Only video.mp4 is there. Mode 0 wants both and names the one that is missing; mode 2 wants the
  // screen alone and does not care about the camera's file. The names come back without their
  // folder.
  EXPECT_EQ(rw::UnplayableRecordings(0, dir.string()), (std::vector<std::string>{"screen.mp4"}));
  EXPECT_EQ(rw::UnplayableRecordings(2, dir.string()), (std::vector<std::string>{"screen.mp4"}));
}

TEST(ChapterOutput, VersionFileIsReplaced) {
  const fs::path dir = FreshTestFolder("chapter_");
  std::ofstream(dir / "version.xml") << "<old/>";
  ASSERT_TRUE(rw::SaveVersionXml(dir.string(), L"1.0.0.1"));
  CXmlFile xml;
  ASSERT_TRUE(xml.Load((dir / "version.xml").wstring()));
  // Starting from "?" rather than empty makes the check of clipVersion mean something: the empty
  // value can then only come from the call having set it.
  std::wstring version = L"?", clip = L"?";
  xml.GetChildValue(L"record", L"recordVersion", version);
  xml.GetChildValue(L"record", L"clipVersion", clip);
  EXPECT_EQ(version, L"1.0.0.1");
  EXPECT_EQ(clip, L"");
  EXPECT_NE(ReadText(dir / "version.xml").find("encoding=\"UTF-8\""), std::string::npos);
  // A folder that is not there has to come back as false, since the caller can name the unsaved
  // file only if it is told.
  EXPECT_FALSE(rw::SaveVersionXml((dir / "no such folder").string(), L"1.0.0.1"));
}

TEST(ChapterOutput, MobileCopyGetsTheArgumentsAsGiven) {
  const fs::path dir = FreshTestFolder("chapter_");
  // The blanks show whether a path stays one argument: split at them, it would fill several lines
  // of the log.
  const fs::path data = dir / "course with blanks" / "001" / "data";
  fs::create_directories(data);
  const fs::path log = dir / "argv.txt";
  // The variable is inherited by the child process, so it must be set before the fake is started.
  // The fake then writes its arguments there, one to a line.
  setenv("FAKE_FFMPEG_LOG", log.c_str(), 1);
  // FAKE_FFMPEG must be set in the environment of the test run; a std::string cannot be made from
  // the null that getenv gives otherwise.
  const std::string fake = std::getenv("FAKE_FFMPEG");

  // These modes have to run before mode 0 does: the log is made by the first start of the fake, so
  // its absence proves that nothing was started.
  for (int mode : {1, 2}) EXPECT_TRUE(rw::CreateMobileVideo(mode, fake, data.string(), 5s).ok);
  EXPECT_FALSE(fs::exists(log)) << "modes 1 and 2 start nothing";

  EXPECT_TRUE(rw::CreateMobileVideo(0, fake, data.string(), 5s).ok);
  const std::string d = data.string();
  // The whole list is compared, order included. The output's name ends in "mp4tmp", from which
  // ffmpeg could not tell the container, so "-f mp4" has to name it.
  EXPECT_EQ(ReadText(log), "-i\n" + d + "/video.mp4\n-vn\n-i\n" + d +
                               "/screen.mp4\n-c:v\ncopy\n-c:a\ncopy\n-f\nmp4\n-movflags\n"
                               "faststart\n-y\n" + d + "/screen_mobile.mp4tmp\n");
  EXPECT_TRUE(fs::exists(data / "screen_mobile.mp4")) << "renamed once whole";
  EXPECT_FALSE(fs::exists(data / "screen_mobile.mp4tmp"));
  // The environment belongs to the whole process; left set, it would make the fake log for later
  // tests too.
  unsetenv("FAKE_FFMPEG_LOG");
}

TEST(ChapterOutput, MobileCopyFailuresAreReported) {
  const fs::path dir = FreshTestFolder("chapter_");
  const std::string fake = std::getenv("FAKE_FFMPEG");

  // The fresh folder holds no program of that name, so the start itself fails, and the problem has
  // to name what could not be run.
  const MuxResult missing = rw::CreateMobileVideo(0, (dir / "ffmpeg").string(), dir.string(), 5s);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.problem.find(L"ffmpeg"), std::wstring::npos);

  setenv("FAKE_FFMPEG_EXIT", "1", 1);
  EXPECT_FALSE(rw::CreateMobileVideo(0, fake, dir.string(), 5s).ok);
  // Each switch is taken back before the next call, so that each failure is met alone.
  unsetenv("FAKE_FFMPEG_EXIT");

  // A muxer that says it succeeded but left no copy on the disk.
  setenv("FAKE_FFMPEG_NO_OUTPUT", "1", 1);
  const MuxResult none = rw::CreateMobileVideo(0, fake, dir.string(), 5s);
  unsetenv("FAKE_FFMPEG_NO_OUTPUT");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.problem, L"无法写入磁盘");

  // A mux that never ends is ended at the bound and the stop goes on.
  setenv("FAKE_FFMPEG_HANG", "1", 1);
  // The bound is one second instead of five to keep the test short. If it did not work, this call
  // would not return while the fake hangs.
  const MuxResult hung = rw::CreateMobileVideo(0, fake, dir.string(), 1s);
  unsetenv("FAKE_FFMPEG_HANG");
  EXPECT_FALSE(hung.ok);
  EXPECT_FALSE(hung.problem.empty());
}

TEST(ChapterOutput, RealMuxGivesAFastStartMobileCopy) {
  const fs::path data = FreshTestFolder("chapter_") / "a b" / "data";
  fs::create_directories(data);
  MakeClip(data / "video.mp4");
  // The screen clip is silent, so the AAC track found in the copy below can only have come from
  // video.mp4.
  MakeClip(data / "screen.mp4", "libx264", false);
  ASSERT_TRUE(rw::CreateMobileVideo(0, "/usr/bin/ffmpeg", data.string(), 60s).ok);
  const MediaCheck check = CheckMedia((data / "screen_mobile.mp4").string());
  ASSERT_TRUE(check.opened);
  EXPECT_EQ(check.video.codec, "h264");
  EXPECT_EQ(check.video.decodeErrors, 0);
  EXPECT_EQ(check.audio.codec, "aac");
  const auto& atoms = check.topLevelAtoms;
  const auto moov = std::find(atoms.begin(), atoms.end(), "moov");
  const auto mdat = std::find(atoms.begin(), atoms.end(), "mdat");
  // Both have to be found before they are compared: a missing mdat would give end(), and a moov at
  // whatever place would pass as lying before it.
  ASSERT_TRUE(moov != atoms.end() && mdat != atoms.end());
  EXPECT_LT(moov, mdat);
}

// Runs the fake in place of ffmpeg, so finishing a chapter in mode 0 needs no real mux. The clips
// are still made by the real one, because their playability and length are checked.
class FinishChapterTest : public ChapterFixture {
 protected:
  void SetUp() override { BeginChapter(FreshTestFolder("finish_"), std::getenv("FAKE_FFMPEG")); }
};

TEST_F(FinishChapterTest, AWholeChapterIsSavedAndListed) {
  MakeClip(data_ / "video.mp4");
  // The clip lasts one second while the window's count is given as 42, so the time in the
  // description shows which of the two was used.
  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 42);
  EXPECT_TRUE(out.complete);
  EXPECT_EQ(rw::FinishMessage({}, 0, out.problems), L"保存成功!");
  for (const char* file : {"config.xml", "index.htm", "imsmanifest.xml", "001/data/version.xml"})
    EXPECT_TRUE(fs::exists(course_ / file)) << file;
  ASSERT_TRUE(out.newCourse);
  EXPECT_EQ(out.newCourse->CourseType, 5);
  EXPECT_EQ(out.newCourse->Path, course_.wstring());
  EXPECT_EQ(out.newCourse->CreateTime, plan_.startTimeText);
  ASSERT_EQ(out.newCourse->Chapters.size(), 1u);
  EXPECT_EQ(out.newCourse->Chapters[0].Path, (course_ / "001").wstring());
  // The recording's own length, not the one the window counted.
  EXPECT_NE(ReadText(data_ / "tavixPresentation.xml").find("00:00:01"), std::string::npos);

  // The same chapter is finished a second time with only the style changed, so the missing record
  // is due to the style alone.
  plan_.courseStyle = 1;
  EXPECT_FALSE(rw::FinishChapter(plan_, description_, 42).newCourse) << "multi-chapter: no record";
}

// What of a station's part did not come is named, under "提醒", never a bare success.
TEST_F(FinishChapterTest, TheStationsMissingPartsAreNamed) {
  MakeClip(data_ / "video.mp4");
  // The first three rows each set one gap and expect its one name; the last sets them together and
  // expects the three names in one message.
  struct Case {
    rw::StationGaps gaps;
    std::vector<const wchar_t*> named;
  } cases[] = {
      {{true, false, false}, {L"幻灯片"}},
      {{false, true, false}, {L"课程描述"}},
      {{false, false, true}, {L"演示文稿"}},
      {rw::NothingFromStation(), {L"幻灯片", L"课程描述", L"演示文稿"}},
  };
  for (const Case& c : cases) {
    const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 5, c.gaps);
    EXPECT_FALSE(out.complete);
    EXPECT_EQ(out.caption, L"提醒");
    const std::wstring message = rw::FinishMessage({}, out.seconds, out.problems);
    EXPECT_EQ(message.find(L"保存成功!"), std::wstring::npos);
    for (const wchar_t* part : c.named) EXPECT_NE(message.find(part), std::wstring::npos) << part;
  }
  // The same chapter without gaps is a plain success, which shows that the gaps alone caused the
  // reminders and that the earlier rounds left nothing behind.
  const rw::ChapterFinishOutcome whole = rw::FinishChapter(plan_, description_, 5, {});
  EXPECT_EQ(rw::FinishMessage({}, whole.seconds, whole.problems), L"保存成功!");
  EXPECT_EQ(whole.caption, L"提示");
}

// A station whose time stamps ran slow gives a screen far shorter than the camera's recording of
// the same lecture: the teacher is told, while the second or two before its first key frame is
// no problem.
TEST_F(FinishChapterTest, AStationScreenFarShorterThanTheCameraIsTold) {
  // Mode 0 is needed here, as only it has a camera recording and a screen recording to compare.
  plan_.recordModel = 0;
  plan_.stationScreen = true;
  plan_.saveDescription = false;
  struct Case {
    int camera, screen;
    bool told;
  } cases[] = {{20, 10, true}, {20, 18, false}};
  // 20 s against 10 s leaves 10 s missing and is told; 20 s against 18 s leaves 2 s and is not.
  // The second round's clips overwrite the first's.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.camera) + " s against " + std::to_string(c.screen) + " s");
    MakeClip(data_ / "video.mp4", "libx264", true, c.camera);
    MakeClip(data_ / "screen.mp4", "libx264", false, c.screen);
    const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, c.camera);
    const std::wstring message = rw::FinishMessage({}, out.seconds, out.problems);
    EXPECT_EQ(message.find(L"教师端画面只有 00:00:10") != std::wstring::npos, c.told) << platform::ToUtf8(message);
    // Also guards the second row: a warning there would name 18 seconds and slip past the search
    // for 00:00:10, but it would make the outcome incomplete.
    EXPECT_EQ(out.complete, !c.told) << platform::ToUtf8(message);
    EXPECT_EQ(out.seconds, c.camera);
  }
}

// The end of the stop on the GUI thread: a course whose folder went meanwhile is not listed,
// and a list that is not saved is named.
TEST_F(FinishChapterTest, TheListTakesOnlyACourseThatIsThereAndSaysWhenItWasNotSaved) {
  const struct {
    const char* name;
    bool folderRemoved;
    bool listSaves;
    std::size_t listed;       // courses in the list afterwards
    std::size_t problems;
  } rows[] = {{"whole", false, true, 2, 0},
              {"list not saved", false, false, 2, 1},
              {"course removed", true, true, 1, 1},
              {"both", true, false, 1, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // gtest has already called SetUp once; calling it for each row builds the course anew, since a
    // row may have removed its folder.
    SetUp();
    MakeClip(data_ / "video.mp4");
    rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 3);
    ASSERT_TRUE(out.complete);
    // The folder goes after the finish has made its record and before the list takes it, so only
    // the check made while listing can notice.
    if (row.folderRemoved) fs::remove_all(course_);
    CourseList list;
    list.push_back(std::make_unique<CourseRecord>());
    // This path need not exist on the disk: an entry already in the list has to stay, as only the
    // finished course is checked.
    list.back()->Path = L"/elsewhere";
    int saves = 0;
    const rw::ListOutcome listed = rw::ListFinishedCourse(list, std::move(out.newCourse), [&] {
      ++saves;
      return row.listSaves;
    });
    // The list is saved once even when the course was not added, so a failing save is still told
    // in the row "both", next to the removed folder.
    EXPECT_EQ(1, saves);
    EXPECT_EQ(row.listSaves, listed.saved);
    EXPECT_EQ(row.listed, list.size());
    // A new course goes to the front; when its folder is gone, the older entry is still the first.
    EXPECT_EQ(row.folderRemoved ? L"/elsewhere" : course_.wstring(), list.front()->Path);
    ASSERT_EQ(row.problems, listed.problems.size());
    const std::wstring message = rw::FinishMessage({}, 0, listed.problems);
    EXPECT_EQ(row.problems == 0, message == L"保存成功!") << message;
    EXPECT_EQ(!row.listSaves, message.find(L"课程列表无法保存") != std::wstring::npos);
    EXPECT_EQ(row.folderRemoved, message.find(L"课程文件夹已被删除") != std::wstring::npos);
  }
}

// A chapter the setting numbered past a folder of the teacher's ("2024") is the one the list,
// the player page and the course's chapters name.
TEST_F(FinishChapterTest, TheChapterReallyRecordedIsTheListedOne) {
  fs::rename(course_ / "001", course_ / "2025");
  fs::create_directories(course_ / "2024");
  plan_.chapterDir = (course_ / "2025").wstring();
  // BeginChapter pointed the description into "001", which the rename has taken away, so both
  // paths have to follow. data_ still names the old place, hence the paths built from course_
  // below.
  description_.SetXmlPath((course_ / "2025/data/tavixPresentation.xml").wstring());
  description_.SetMarkXmlPath((course_ / "2025/data/mark.xml").wstring());
  MakeClip(course_ / "2025/data/video.mp4");
  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 42);
  EXPECT_TRUE(out.complete);
  ASSERT_TRUE(out.newCourse);
  // One chapter only: the teacher's "2024" lies beside it in the course folder and must not be
  // taken for a chapter.
  ASSERT_EQ(out.newCourse->Chapters.size(), 1u);
  EXPECT_EQ(out.newCourse->Chapters[0].Path, (course_ / "2025").wstring());
  EXPECT_NE(ReadText(course_ / "index.htm").find("var coursePath=\"2025\";"), std::string::npos);
  EXPECT_NE(ReadText(course_ / "config.xml").find("<path>2025</path>"), std::string::npos);
}

TEST(FinishMessage, SaysWhyTheRecordingEndedAndWhatWasKept) {
  const std::wstring full = rw::RecordingEndedText(recording::kDiskFull, 1);
  EXPECT_EQ(L"磁盘空间不足，录制已停止。", full);
  // The kept seconds show only when there is a reason for the end: 18 becomes 00:00:18, and 0 says
  // that nothing playable was recorded. Problems alone change the heading to incomplete files; a
  // note alone gives the milder "录制已保存。", and with a problem it comes after it.
  const struct {
    std::wstring ended;
    int kept;
    std::vector<std::wstring> problems;
    std::wstring message;
    std::vector<std::wstring> notes = {};
  } rows[] = {
      {L"", 18, {}, L"保存成功!"},
      {L"", 18, {L"a", L"b"}, L"录制已结束，但有文件不完整:\na\nb"},
      {full, 18, {}, full + L"\n已保存录制的 00:00:18。"},
      {full, 18, {L"a"}, full + L"\n已保存录制的 00:00:18。\na"},
      {full, 0, {L"a"}, full + L"\n没有录下可播放的内容。\na"},
      // The settings are no file of the recording.
      {L"", 18, {}, L"录制已保存。\n设置无法保存", {L"设置无法保存"}},
      {L"", 18, {L"a"}, L"录制已结束，但有文件不完整:\na\n设置无法保存", {L"设置无法保存"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.message, rw::FinishMessage(row.ended, row.kept, row.problems, row.notes));
  EXPECT_EQ(L"摄像头已断开，录制已结束。", rw::RecordingEndedText(recording::kVideoDeviceError, 1));
  EXPECT_EQ(L"麦克风已断开，录制已结束。", rw::RecordingEndedText(recording::kAudioDeviceError, 0));
}

TEST_F(FinishChapterTest, MissingPiecesAreNamedInsteadOfSuccess) {
  plan_.recordModel = 0;
  MakeClip(data_ / "video.mp4");
  fs::create_directory(data_ / "screen.mp4");  // a folder where the screen recording belongs
  // Nothing exists at this path, so the chapter has two faults at once, and the message has to
  // name both: the first must not hide the second.
  plan_.ffmpeg = (course_ / "no-ffmpeg").string();
  const rw::ChapterFinishOutcome out = rw::FinishChapter(plan_, description_, 3);
  EXPECT_FALSE(out.complete);
  const std::wstring message = rw::FinishMessage({}, 0, out.problems);
  EXPECT_EQ(message.find(L"保存成功!"), std::wstring::npos);
  EXPECT_NE(message.find(L"screen.mp4"), std::wstring::npos);
  EXPECT_NE(message.find(L"no-ffmpeg"), std::wstring::npos);
  // The camera's recording is whole, so naming it would send the teacher after the wrong file.
  EXPECT_EQ(message.find(L"video.mp4"), std::wstring::npos);
  ASSERT_TRUE(out.newCourse) << "the course is listed all the same";
  EXPECT_EQ(out.newCourse->CourseType, 1);
}
