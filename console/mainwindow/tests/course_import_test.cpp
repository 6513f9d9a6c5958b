// The course import's search on fixture trees: which folders are courses, what their records
// say, and stopping, restarting and dropping a search while it runs.
#include "CourseImportScan.h"
#include "course_trees.h"

#include "TestFolder.h"
#include "xml/XmlFile.h"

#include <gtest/gtest.h>

#include <condition_variable>

using namespace course_trees;
using platform::FromUtf8;

namespace {

class ImportTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("import_");
    MakeCourse(root_ / "a");                                   // screen and camera: type 5
    Put(root_ / "a/001/data/screen.mp4");
    MakeCourse(root_ / "deep/er/b");
    MakeCourse(root_ / "two");                                 // two chapters: no course
    Put(root_ / "two/002/data/tavixPresentation.xml", Description("x", "y"));
    MakeCourse(root_ / "c_backup");                            // never searched
    MakeCourse(root_ / "deep/x_backup/d");
    MakeCourse(root_ / "old", Layout::kOlder);                 // older layout: not importable
    Put(root_ / "nopkg/001/data/tavixPresentation.xml", Description("x", "y"));
    MakeCourse(root_ / "model");                               // "model" in place of "js": type 1
    fs::remove(root_ / "model/js");
    fs::create_directories(root_ / "model/model");
    MakeCourse(root_ / "outside");
    fs::create_directory_symlink(root_ / "outside", root_ / "deep/link-to-course");
    fs::create_directory_symlink(root_, root_ / "deep/loop");  // a link loop
  }
  std::vector<std::unique_ptr<CourseRecord>> Scan(const fs::path& root) {
    std::vector<std::unique_ptr<CourseRecord>> found;
    std::atomic<bool> stop{false};
    ScanForCourses(FromUtf8(root.string()), stop,
                   [&](std::unique_ptr<CourseRecord> r) { found.push_back(std::move(r)); });
    return found;
  }
  std::vector<std::wstring> Paths(const std::vector<std::unique_ptr<CourseRecord>>& records) {
    std::vector<std::wstring> paths;
    for (const auto& r : records) paths.push_back(r->Path.substr(root_.string().size()));
    return paths;
  }
  fs::path root_;
};

TEST_F(ImportTree, FindsCoursesOnceWithoutLinksOrBackups) {
  const auto found = Scan(root_);
  EXPECT_EQ(Paths(found), (std::vector<std::wstring>{L"/a", L"/deep/er/b", L"/model", L"/outside"}));
  EXPECT_EQ(found[0]->CourseType, 4);  // the description's type 4 stands
  EXPECT_EQ(ImportableCourseType(FromUtf8((root_ / "a").string())), 4);
  EXPECT_EQ(ImportableCourseType(FromUtf8((root_ / "deep/er/b").string())), 5);
  EXPECT_EQ(ImportableCourseType(FromUtf8((root_ / "model").string())), 1);
  const CourseRecord& a = *found[0];
  EXPECT_EQ(a.Name, L"a");
  EXPECT_EQ(a.TeacherName, L"王");
  EXPECT_EQ(a.CreateTime, L"2017-03-05 10:00:00");
  EXPECT_EQ(a.Status, 0);
  ASSERT_EQ(a.Chapters.size(), 1u);
  EXPECT_EQ(a.Chapters[0].Path, a.Path + L"/001");
}

TEST_F(ImportTree, ARootThatIsACourseIsOfferedAndStillSearched) {
  MakeCourse(root_ / "a/inner");
  EXPECT_EQ(Paths(Scan(root_ / "a")), (std::vector<std::wstring>{L"/a", L"/a/inner"}));
}

TEST_F(ImportTree, DescriptionTypeAndPublishedState) {
  Put(root_ / "a/001/data/tavixPresentation.xml", Description("t", "", "张", "1"));
  Put(root_ / "a/qrcode.bmp");
  Put(root_ / "a/config.xml", "<config><shareurl>https://s.example/cloud/x</shareurl></config>");
  const auto record = ReadFoundCourse(FromUtf8((root_ / "a").string()), 4);
  EXPECT_EQ(record->TeacherName, L"张");  // the user name when the presenter is empty
  EXPECT_EQ(record->CourseType, 4);      // type 1 yields to what the folder shows
  EXPECT_EQ(record->PublishURL, L"https://s.example/cloud/x");
  EXPECT_EQ(record->Status, 3);
  EXPECT_EQ(record->UploadState, 3);
  // Reading leaves the description alone; only an imported course gets the presenter.
  CXmlFile xml;
  std::wstring presenter;
  ASSERT_TRUE(xml.Load(record->Path + L"/001/data/tavixPresentation.xml"));
  xml.GetChildValue(L"/presentation/presenter", L"name", presenter);
  EXPECT_EQ(presenter, L"");
  AdoptUserNameAsPresenter(*record);
  ASSERT_TRUE(xml.Load(record->Path + L"/001/data/tavixPresentation.xml"));
  xml.GetChildValue(L"/presentation/presenter", L"name", presenter);
  EXPECT_EQ(presenter, L"张");

  Put(root_ / "a/001/data/tavixPresentation.xml", "<broken");
  const auto unreadable = ReadFoundCourse(FromUtf8((root_ / "a").string()), 5);
  EXPECT_EQ(unreadable->TeacherName, L"");
  EXPECT_EQ(unreadable->CourseType, 0);
}

TEST_F(ImportTree, AStopEndsTheWalkAtTheNextEntry) {
  std::vector<std::unique_ptr<CourseRecord>> found;
  std::atomic<bool> stop{false};
  ScanForCourses(FromUtf8(root_.string()), stop, [&](std::unique_ptr<CourseRecord> r) {
    found.push_back(std::move(r));
    stop = true;
  });
  EXPECT_EQ(Paths(found), (std::vector<std::wstring>{L"/a"}));
}

TEST_F(ImportTree, WorkerRescanCancelAndClose) {
  std::mutex m;
  std::condition_variable cv;
  int ends = 0;
  auto done = [&] {
    std::lock_guard lock(m);
    ++ends;
    cv.notify_all();
  };
  CCourseScan scan;
  scan.Start(FromUtf8(root_.string()), done);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ends == 1; });
  }
  EXPECT_EQ(scan.Count(), 4u);
  // A rescan joins the first worker and starts from no results: nothing is doubled.
  scan.Start(FromUtf8(root_.string()), done);
  scan.Stop();
  EXPECT_FALSE(scan.Running());
  EXPECT_EQ(ends, 2);  // a stopped worker still reports its end
  EXPECT_LE(scan.Count(), 4u);
  scan.Start(FromUtf8(root_.string()), done);
  EXPECT_EQ(scan.TakeResults().size(), 4u);  // waits for the worker
  EXPECT_EQ(scan.Count(), 0u);

  // Dropped while it searches: the destructor stops and joins it.
  auto closing = std::make_unique<CCourseScan>();
  closing->Start(FromUtf8(root_.string()), nullptr);
  closing.reset();
}

}  // namespace
