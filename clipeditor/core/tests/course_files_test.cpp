// The course files a save writes: the presentation file edited in place, the marks, the
// pictures renumbered to the slides' ids, and a manifest that passes the SCORM 1.2 schemas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CourseSave.h"
#include "OperaXML.h"
#include "ScormSchema.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

// A file that cannot be opened gives an empty string, so the content checks below also fail for a
// file that was not written.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The slide ids have gaps, so renumbering is visible in the result. The chapter at 90 s is there
// to fall behind the end of a shortened course, and the unread element to show that a save keeps
// what it does not know.
const char* kPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation>
  <properties><title><![CDATA[几何]]></title><totaltime>00:01:40</totaltime><type>1</type><unread>kept</unread></properties>
  <slides>
    <slide id="3"><hidden>false</hidden><thumb>thumb/slide_3.jpg</thumb><title><![CDATA[一]]></title><time>00:00:10</time></slide>
    <slide id="4"><hidden>false</hidden><thumb>thumb/slide_4.jpg</thumb><title><![CDATA[二]]></title><time>00:00:30</time></slide>
    <slide id="7"><hidden>false</hidden><thumb>thumb/slide_7.jpg</thumb><title><![CDATA[三]]></title><time>00:00:50</time></slide>
  </slides>
  <chapters>
    <chapter id="1"><time>00:00:00</time><title>开始</title></chapter>
    <chapter id="2"><time>00:01:30</time><title>太晚</title></chapter>
  </chapters>
</presentation>)";

class CourseFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("coursefiles_");
    // The second folder has the same files as the chapter but is a backup, which the manifest must
    // leave out.
    for (const char* chapter : {"001", "001_backup"}) {
      fs::create_directories(dir_ / "课程" / chapter / "data");
      fs::create_directories(dir_ / "课程" / chapter / "thumb");
      std::ofstream(dir_ / "课程" / chapter / "data/tavixPresentation.xml") << kPresentation;
      std::ofstream(dir_ / "课程" / chapter / "data/mark.xml")
          << "<presentation><marks><mark id=\"1\"><time>00:00:25</time></mark></marks></presentation>";
    }
    root_ = dir_ / "课程" / "001";
    // Each picture holds its old number as its content, so a test can tell which file ended up
    // under a new name.
    for (int n : {3, 4, 7}) std::ofstream(root_ / ("thumb/slide_" + std::to_string(n) + ".jpg")) << "picture " << n;
    std::ofstream(root_ / "thumb/other.png") << "other";
    course_ = *LocateCourse(root_.string() + "/data/");
    ASSERT_TRUE(presentationFile_.Load(platform::FromUtf8(course_.PresentationFile())));
    ASSERT_TRUE(marksFile_.Load(platform::FromUtf8(course_.MarksFile())));
  }

  fs::path dir_, root_;
  CourseLocation course_;
  CScaleShowInfo scale_;
  CXmlFile presentationFile_, marksFile_;
};

TEST_F(CourseFiles, ASaveAfterACutWritesEveryFileAndAValidManifest) {
  COperaXML presentation(scale_), marks(scale_);
  presentation.LoadSlidesAndChapters(presentationFile_, 0);
  marks.LoadMarks(marksFile_);
  presentation.ApplyCut(20, 40);  // the slide at 30 s goes; 50 s becomes 30 s
  // The marks are cut by a call of their own, as they live in a separate object. The one at 25 s
  // lies between 20 and 40 and goes.
  marks.ApplyCutToMarks(20, 40);
  // The length is passed in and not derived from the cut: 65 s must appear as a total time of
  // 00:01:05.
  ASSERT_TRUE(WriteCourseFiles(course_, 0, 65, presentation, presentationFile_, marks, marksFile_));

  CXmlFile saved;
  ASSERT_TRUE(saved.Load(platform::FromUtf8(course_.PresentationFile())));
  const pugi::xml_node root = saved.Document().child("presentation");
  EXPECT_STREQ(root.child("properties").child_value("totaltime"), "00:01:05");
  EXPECT_STREQ(root.child("properties").child_value("unread"), "kept");
  std::vector<std::string> slides;
  for (auto s : root.child("slides").children("slide")) {
    slides.push_back(std::string(s.attribute("id").value()) + " " + s.child_value("thumb") + " " + s.child_value("time"));
  }
  // Slides 3 and 7 remain and are numbered 1 and 2, in the id as well as in the picture's name.
  EXPECT_EQ(slides, (std::vector<std::string>{"1 thumb/slide_1.jpg 00:00:10", "2 thumb/slide_2.jpg 00:00:30"}));
  EXPECT_EQ(std::distance(root.child("chapters").children("chapter").begin(), root.child("chapters").children("chapter").end()), 1)
      << "a chapter later than the length (90 s, now 70 s) is left out";
  // Pictures follow their slides: 3 → 1, 7 → 2; the removed slide's picture and other files stay.
  EXPECT_EQ(Read(root_ / "thumb/slide_1.jpg"), "picture 3");
  EXPECT_EQ(Read(root_ / "thumb/slide_2.jpg"), "picture 7");
  EXPECT_EQ(Read(root_ / "thumb/slide_4.jpg"), "picture 4");
  EXPECT_EQ(Read(root_ / "thumb/other.png"), "other");
  // The old names must be gone, which shows that the pictures were moved and not copied.
  EXPECT_FALSE(fs::exists(root_ / "thumb/slide_3.jpg"));
  EXPECT_FALSE(fs::exists(root_ / "thumb/slide_7.jpg"));

  CXmlFile savedMarks;
  ASSERT_TRUE(savedMarks.Load(platform::FromUtf8(course_.MarksFile())));
  // A missing child is an empty node, which converts to false.
  EXPECT_FALSE(savedMarks.Document().child("presentation").child("marks").child("mark")) << "the mark inside the cut";

  const fs::path manifest = dir_ / "课程" / "imsmanifest.xml";
  ASSERT_TRUE(fs::exists(manifest));
  // Searches the whole text, so the backup folder may not be named anywhere in the manifest.
  EXPECT_EQ(Read(manifest).find("001_backup"), std::string::npos);
  // On failure the manifest itself is printed, which shows what the schemas refused.
  EXPECT_EQ(ValidateScormManifest(manifest), 0) << Read(manifest);
}

TEST_F(CourseFiles, OtherLoadModesLeaveSlidesAndChaptersAsInTheFile) {
  COperaXML presentation(scale_), marks(scale_);
  // The last argument is the load mode. It has to be the same one WriteCourseFiles gets below, as
  // the mode decides whether slides and chapters are rewritten.
  presentation.LoadSlidesAndChapters(presentationFile_, 1);
  marks.LoadMarks(marksFile_);
  ASSERT_TRUE(WriteCourseFiles(course_, 1, 100, presentation, presentationFile_, marks, marksFile_));
  CXmlFile saved;
  ASSERT_TRUE(saved.Load(platform::FromUtf8(course_.PresentationFile())));
  const pugi::xml_node root = saved.Document().child("presentation");
  // Under mode 0 the slides would be renumbered. Here the three stay as they were, and so does the
  // picture of slide 3.
  EXPECT_EQ(std::distance(root.child("slides").children("slide").begin(), root.child("slides").children("slide").end()), 3);
  EXPECT_EQ(Read(root_ / "thumb/slide_3.jpg"), "picture 3");
  CXmlFile savedMarks;
  ASSERT_TRUE(savedMarks.Load(platform::FromUtf8(course_.MarksFile())));
  // The marks belong to no load mode and are written all the same; without a cut the mark is still
  // there.
  EXPECT_TRUE(savedMarks.Document().child("presentation").child("marks").child("mark"));
}

TEST_F(CourseFiles, ASingleRecordingCourseMovesItsMarksWithTheCut) {
  // Both modes go through the same steps, and the trace names the mode when a check fails.
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // Written anew on each pass, because the save of the first pass leaves the marks already cut.
    std::ofstream(course_.MarksFile()) << "<presentation><marks><mark id=\"1\"><time>00:00:15</time></mark>"
                                          "<mark id=\"2\"><time>00:00:25</time></mark>"
                                          "<mark id=\"3\"><time>00:00:45</time></mark></marks></presentation>";
    ASSERT_TRUE(marksFile_.Load(platform::FromUtf8(course_.MarksFile())));
    COperaXML presentation(scale_), marks(scale_);
    presentation.LoadSlidesAndChapters(presentationFile_, mode);
    marks.LoadMarks(marksFile_);
    marks.ApplyCutToMarks(20, 40);  // the mark at 25 s goes, 45 s becomes 25 s
    ASSERT_TRUE(WriteCourseFiles(course_, mode, 80, presentation, presentationFile_, marks, marksFile_));
    CXmlFile saved;
    ASSERT_TRUE(saved.Load(platform::FromUtf8(course_.MarksFile())));
    std::vector<std::string> times;
    for (auto m : saved.Document().child("presentation").child("marks").children("mark")) times.push_back(m.child_value("time"));
    // 15 s lies before the cut and keeps its time. The second entry is the mark from 45 s, not the
    // one that stood at 25 s before.
    EXPECT_EQ(times, (std::vector<std::string>{"00:00:15", "00:00:25"}));
  }
}

TEST_F(CourseFiles, AnOlderLayoutCourseGetsItsPackage) {
  const fs::path flash = dir_ / "旧课程" / "001";
  fs::create_directories(flash / "TavixFlash" / "Data");
  fs::create_directories(flash / "TavixFlash" / "Images");
  // This layout gets no marks file, so the save below runs with empty marks and a marks document
  // that was never loaded.
  std::ofstream(flash / "TavixFlash/Data/tavixPresentation.xml") << kPresentation;
  const CourseLocation course = *LocateCourse((flash / "TavixFlash/Data/").string());
  CXmlFile presentationFile, marksFile;
  ASSERT_TRUE(presentationFile.Load(platform::FromUtf8(course.PresentationFile())));
  COperaXML presentation(scale_), marks(scale_);
  presentation.LoadSlidesAndChapters(presentationFile, 0);
  presentation.ApplyCut(20, 40);
  ASSERT_TRUE(WriteCourseFiles(course, 0, 65, presentation, presentationFile, marks, marksFile));
  // These belong in the course folder, one level above the chapter, and have to name the chapter
  // folder 001.
  for (const char* file : {"config.xml", "index.htm", "imsmanifest.xml"}) {
    EXPECT_NE(Read(dir_ / "旧课程" / file).find("001"), std::string::npos) << file << " names the chapter";
  }
  CXmlFile saved;
  ASSERT_TRUE(saved.Load(platform::FromUtf8(course.PresentationFile())));
  // The source text has no slideimage element, so the value can only come from the save. The first
  // slide had the id 3 and is now number 1.
  EXPECT_STREQ(saved.Document().child("presentation").child("slides").child("slide").child_value("slideimage"),
               "Images/slide_1.jpg");
}

TEST_F(CourseFiles, ADamagedCourseTypeCountsAsAPlainCourse) {
  // With a player folder beside the chapters, a type taken for anything but the plain course
  // gives the course the player's pages: each damaged type must write what type 1 writes.
  fs::create_directories(dir_ / "课程" / "js");
  // Saves the course once with the given type and returns both pages joined, so two types can be
  // compared as one string.
  const auto pagesWrittenFor = [this](const std::string& type) {
    std::string text = kPresentation;
    // 14 is the length of the text being replaced, from the opening tag to the closing one.
    text.replace(text.find("<type>1</type>"), 14, "<type>" + type + "</type>");
    // Starts from the constant each time, as the save before has already changed the file on disk.
    std::ofstream(course_.PresentationFile()) << text;
    // Pages from the pass before are removed, so the returned text can only come from this save.
    for (const char* page : {"index.htm", "imsmanifest.xml"}) fs::remove(dir_ / "课程" / page);
    EXPECT_TRUE(presentationFile_.Load(platform::FromUtf8(course_.PresentationFile())));
    COperaXML presentation(scale_), marks(scale_);
    presentation.LoadSlidesAndChapters(presentationFile_, 0);
    bool written = false;
    // A type too long for an integer must not end the save with an exception.
    EXPECT_NO_THROW(written = WriteCourseFiles(course_, 0, 100, presentation, presentationFile_, marks, marksFile_));
    EXPECT_TRUE(written);
    return Read(dir_ / "课程" / "index.htm") + Read(dir_ / "课程" / "imsmanifest.xml");
  };
  const std::string plain = pagesWrittenFor("1");
  ASSERT_FALSE(plain.empty());
  // A control: type 5 has to change the pages. If it did not, the comparisons in the loop would
  // hold for any type and prove nothing.
  ASSERT_NE(pagesWrittenFor("5"), plain) << "a player course's pages must differ from a plain one's";
  // Among the damaged types are a number beyond 32 bits, one beyond 64 bits, a negative one, and
  // one with a letter after its first digit.
  for (const char* type : {"12345678901", "99999999999999999999", "-3", "1e5", ""}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(pagesWrittenFor(type), plain);
  }
}

}  // namespace
}  // namespace clipeditor
