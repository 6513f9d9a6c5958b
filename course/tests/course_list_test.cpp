/*
 * Checks how the course list is loaded from and saved to its file, with g_vecCourseList as the
 * shared state between the two. Tests write a list file or push records, then save, free and load,
 * and look at the records and at the file's text. Much of it concerns what must survive: entries
 * whose disk is away, a list that does not parse or cannot be read, and a list in the old
 * encoding. The environment is set before the list's path is asked for, because the file lies
 * below XDG_CONFIG_HOME.
 */
#include "course/CourseList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "OrdinaryUser.h"
#include "TestFolder.h"
#include "xml/XmlFile.h"
#include "platform/files.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Gives each test its own configuration, program and course folders. The list is global, so it is
// freed before and after a test; otherwise records of one test would show up in the next.
class CourseListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("list_");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "courses");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("TAVIX_PROGRAM_DIR", (root_ / "bin").c_str(), 1);
    FreeCourseList();
  }
  void TearDown() override { FreeCourseList(); }

  // Makes the folder as well as the path, since loading drops an entry whose folder is gone.
  std::wstring Course(const std::string& name) {
    fs::create_directories(root_ / "courses" / name);
    return (root_ / "courses" / name).wstring();
  }
  // A failed ASSERT here leaves just this helper; the calling test is marked as failed but runs
  // on.
  void WriteList(const std::string& xml) {
    ASSERT_TRUE(platform::WriteFileAtomic(CourseListFilePath(), xml));
  }
  std::string ListText() { return platform::ReadFile(CourseListFilePath()).value_or(""); }
  // Needs the Tavix folder to exist, because directory_iterator throws on a missing one. The tests
  // write a list first, which makes it.
  bool HasBrokenCopy() {
    for (const auto& entry : fs::directory_iterator(root_ / "config" / "Tavix")) {
      if (entry.path().filename().string().rfind("vorekprocourses.xml.broken-", 0) == 0) return true;
    }
    return false;
  }

  fs::path root_;
};

// Compares the whole file, so order, indentation and the escaping of & are all fixed. The paths do
// not exist on disk: saving writes a record without asking for its folder.
TEST_F(CourseListTest, SaveWritesTheElementsInTheirOrder) {
  auto record = std::make_unique<CourseRecord>();
  record->Name = L"数学 & 逻辑";
  record->Path = L"/c/数学";
  record->Status = 3;
  record->CourseType = 4;
  record->PublishURL = L"https://share.example/a?b=1&c=2";
  record->TeacherName = L"王";
  record->CreateTime = L"2026-01-02 03:04:05";
  record->LastModTime = L"2026-02-03 04:05:06";
  record->AddChapter(L"第一章", L"/c/数学/001");
  g_vecCourseList.push_back(std::move(record));
  ASSERT_TRUE(SaveCourseList());
  EXPECT_EQ(ListText(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<CourseList>\n"
            "\t<SingCourseList>\n"
            "\t\t<Course>\n"
            "\t\t\t<Name>数学 &amp; 逻辑</Name>\n"
            "\t\t\t<Path>/c/数学</Path>\n"
            "\t\t\t<Status>3</Status>\n"
            "\t\t\t<CourseType>4</CourseType>\n"
            "\t\t\t<PublishURL>https://share.example/a?b=1&amp;c=2</PublishURL>\n"
            "\t\t\t<TeacherName>王</TeacherName>\n"
            "\t\t\t<CreateTime>2026-01-02 03:04:05</CreateTime>\n"
            "\t\t\t<LastModTime>2026-02-03 04:05:06</LastModTime>\n"
            "\t\t\t<Chapters>\n"
            "\t\t\t\t<Chapter>\n"
            "\t\t\t\t\t<Name>第一章</Name>\n"
            "\t\t\t\t\t<Path>/c/数学/001</Path>\n"
            "\t\t\t\t</Chapter>\n"
            "\t\t\t</Chapters>\n"
            "\t\t</Course>\n"
            "\t</SingCourseList>\n"
            "</CourseList>\n");
}

// Each case is the saved status, then the status and the upload state after loading. A saved 1
// does not come back as it was but as status 2, and a saved 4 keeps its status while its upload
// state becomes 2.
TEST_F(CourseListTest, StatusAndUploadStateRoundTrip) {
  struct Case { int saved, status, uploadState; };
  const Case cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 2, 2}, {3, 3, 3}, {4, 4, 2}};
  for (const Case& c : cases) {
    auto record = std::make_unique<CourseRecord>();
    record->Path = Course("s" + std::to_string(c.saved));
    record->Status = c.saved;
    // Progress does not outlive the program: 0.5 goes in and 0 comes back.
    record->UploadProgress = 0.5f;
    g_vecCourseList.push_back(std::move(record));
  }
  ASSERT_TRUE(SaveCourseList());
  // Without freeing first, the checks could pass on the records still in memory instead of those
  // read from the file.
  FreeCourseList();
  LoadCourseList();
  ASSERT_EQ(g_vecCourseList.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].saved);
    EXPECT_EQ(g_vecCourseList[i]->Status, cases[i].status);
    EXPECT_EQ(g_vecCourseList[i]->UploadState, cases[i].uploadState);
    EXPECT_EQ(g_vecCourseList[i]->UploadProgress, 0.0f);
    EXPECT_TRUE(g_vecCourseList[i]->FromFile);
  }
}

TEST_F(CourseListTest, GoneCoursesAreDroppedButCoursesOnAMissingDiskAreKept) {
  // This folder also matters to the entry "deleted" beside it: the parent folder exists and is not
  // empty, which sets a deleted course apart from one whose disk is away.
  const std::wstring here = Course("here");
  // Here the parent folder itself is missing, as when a mount point vanishes together with its
  // disk.
  const std::string unplugged = (root_ / "unplugged-disk" / "course").string();
  // A disk taken out of a mount point that stays leaves the point empty.
  const std::string mounted = (root_ / "usb-mount-point" / "Course").string();
  fs::create_directories(root_ / "usb-mount-point");
  // Four entries with four fates: "gone" is dropped, "away" and "mounted" are kept in the file but
  // not loaded, and "here" is loaded although its element is written in lower case. The Extra
  // element stands for content the program does not know, which a kept entry must carry through
  // unchanged.
  WriteList("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CourseList><SingCourseList>"
            "<Course><Name>gone</Name><Path>" + (root_ / "courses" / "deleted").string() +
            "</Path></Course>"
            "<Course><Name>away</Name><Path>" + unplugged + "</Path><Status>3</Status>"
            "<Extra keep=\"1\">x</Extra></Course>"
            "<Course><Name>mounted</Name><Path>" + mounted + "</Path></Course>"
            "<course><Name>here</Name><Path>" + fs::path(here).string() + "</Path></course>"
            "</SingCourseList><MultiCourseList><Course><Name>m</Name></Course></MultiCourseList>"
            "</CourseList>");
  LoadCourseList();
  ASSERT_EQ(g_vecCourseList.size(), 1u);
  EXPECT_EQ(g_vecCourseList[0]->Name, L"here");
  ASSERT_TRUE(SaveCourseList());
  const std::string text = ListText();
  EXPECT_EQ(text.find("gone"), std::string::npos);
  EXPECT_EQ(text.find("MultiCourseList"), std::string::npos);
  const std::size_t kept = text.find("<Name>away</Name>");
  ASSERT_NE(kept, std::string::npos) << text;
  EXPECT_GT(kept, text.find("<Name>here</Name>"));             // after the loaded records
  EXPECT_NE(text.find("<Extra keep=\"1\">x</Extra>"), std::string::npos);  // unchanged
  EXPECT_NE(text.find("<Name>mounted</Name>"), std::string::npos) << text;

  // The disk returns: the course is loaded again and written once.
  fs::create_directories(unplugged);
  FreeCourseList();
  LoadCourseList();
  // Loaded now are "here" and "away", in file order; "mounted" still has an empty mount point and
  // stays out of the records.
  ASSERT_EQ(g_vecCourseList.size(), 2u);
  EXPECT_EQ(g_vecCourseList[1]->Name, L"away");
  EXPECT_EQ(g_vecCourseList[1]->Status, 3);
}

TEST_F(CourseListTest, CourseThatCannotBeLookedAtIsKeptNotDropped) {
  const fs::path root = root_ / "ordinary";
  fs::create_directories(root);
  // Permission bits do not hold back root, so this part runs as an ordinary user. It reports
  // through its result: 1 when writing or saving failed, 2 when the course was loaded although it
  // could not be looked at, 3 when its entry was lost from the file.
  const int result = RunAsOrdinaryUser([&root] {
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path closed = root / "closed";  // readable, but its entries cannot be looked up
    fs::create_directories(closed / "course");
    // Read permission without execute permission on a folder lets its names be listed but not
    // looked up. The lookup then fails for lack of permission, which does not prove that the
    // course is gone.
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);
    const bool written = platform::WriteFileAtomic(
        CourseListFilePath(), "<CourseList><SingCourseList><Course><Name>locked</Name><Path>" +
                                  (closed / "course").string() +
                                  "</Path></Course></SingCourseList></CourseList>");
    LoadCourseList();
    const bool saved = SaveCourseList();
    // Opened again before any return, so that the folder can be cleaned up whatever the outcome.
    fs::permissions(closed, fs::perms::owner_all);
    if (!written || !saved) return 1;
    if (!g_vecCourseList.empty()) return 2;
    return platform::ReadFile(CourseListFilePath()).value_or("").find("<Name>locked</Name>") ==
                   std::string::npos
               ? 3
               : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(CourseListTest, KeptEntryWithTheSamePathAsALoadedRecordIsDropped) {
  // This folder is never made, so loading keeps the entry aside. The record added later has the
  // same path, and the save must write the record alone, not the course twice.
  const std::string unplugged = (root_ / "unplugged-disk" / "course").string();
  WriteList("<CourseList><SingCourseList><Course><Name>old</Name><Path>" + unplugged +
            "</Path></Course></SingCourseList></CourseList>");
  LoadCourseList();
  ASSERT_TRUE(g_vecCourseList.empty());
  auto record = std::make_unique<CourseRecord>();
  record->Name = L"new";
  record->Path = fs::path(unplugged).wstring();
  g_vecCourseList.push_back(std::move(record));
  ASSERT_TRUE(SaveCourseList());
  EXPECT_EQ(ListText().find("<Name>old</Name>"), std::string::npos);
  EXPECT_NE(ListText().find("<Name>new</Name>"), std::string::npos);
}

TEST_F(CourseListTest, EveryChildOfChaptersIsAChapterAndLeafNamesIgnoreCase) {
  const std::wstring path = Course("c");
  // Name, PATH, status and coursetype are spelled in mixed case on purpose, and the second chapter
  // sits in an element called Other: below Chapters the position counts, not the element's name.
  WriteList("<CourseList><SingCourseList><Course><name>N</name><PATH>" + fs::path(path).string() +
            "</PATH><status>4</status><coursetype>5</coursetype><Chapters>"
            "<Chapter><Name>a</Name><Path>/a</Path></Chapter>"
            "<Other><name>b</name><path>/b</path></Other></Chapters></Course>"
            "</SingCourseList></CourseList>");
  LoadCourseList();
  ASSERT_EQ(g_vecCourseList.size(), 1u);
  const CourseRecord& r = *g_vecCourseList[0];
  EXPECT_EQ(r.Name, L"N");
  EXPECT_EQ(r.Status, 4);
  EXPECT_EQ(r.CourseType, 5);
  ASSERT_EQ(r.Chapters.size(), 2u);
  EXPECT_EQ(r.Chapters[1].Name, L"b");
  EXPECT_EQ(r.Chapters[1].Path, L"/b");
}

// The comparison is exact, so the lower-case gb2312 does not count as old, nor does a missing
// declaration.
TEST_F(CourseListTest, OnlyTheExactDeclarationGb2312IsTheOldLayout) {
  struct Case { const char* declaration; bool old; };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?>", true},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", false},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", false},
      {"<?xml version=\"1.0\"?>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    // pugixml leaves the XML declaration out of the document by default; parse_full keeps it, and
    // without it there would be no encoding to look at.
    ASSERT_TRUE(doc.load_string((std::string(c.declaration) + "<CourseList/>").c_str(),
                                pugi::parse_full));
    EXPECT_EQ(IsOldCourseListEncoding(doc), c.old) << c.declaration;
  }
}

TEST_F(CourseListTest, BrokenListIsKeptAsideOnceAndNeverReplacedByAnEmptyList) {
  // The elements are never closed, so the text does not parse.
  const std::string broken = "<CourseList><SingCourseList><Course>";
  WriteList(broken);
  LoadCourseList();
  EXPECT_TRUE(g_vecCourseList.empty());
  EXPECT_TRUE(HasBrokenCopy());
  EXPECT_NE(CourseListLoadProblem().find(L"无法读取"), std::wstring::npos);
  // The list in memory is empty because loading failed, not because the user has no courses. The
  // save therefore reports success but leaves the file as it is.
  EXPECT_TRUE(SaveCourseList());
  EXPECT_EQ(ListText(), broken);

  // The next start finds the same file: it was kept and told already.
  FreeCourseList();
  // The file is unchanged since the first load, so the second one must neither report the problem
  // again nor make another copy; the count below has to stay at 1.
  LoadCourseList();
  EXPECT_TRUE(CourseListLoadProblem().empty());
  int copies = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "config" / "Tavix"))
    copies += entry.path().filename().string().rfind("vorekprocourses.xml.broken-", 0) == 0;
  EXPECT_EQ(copies, 1);

  // A course added then is written; the broken list stays aside.
  auto record = std::make_unique<CourseRecord>();
  record->Name = L"新课";
  record->Path = Course("new");
  g_vecCourseList.push_back(std::move(record));
  ASSERT_TRUE(SaveCourseList());
  EXPECT_NE(ListText().find("<Name>新课</Name>"), std::string::npos);
  EXPECT_TRUE(HasBrokenCopy());
}

TEST_F(CourseListTest, UnreadableListThatCannotBeKeptAsideIsNotWrittenOver) {
  const fs::path root = root_ / "ordinary";
  fs::create_directories(root);
  const std::string only = "<CourseList><SingCourseList><Course><Name>only copy</Name>";
  // Runs as an ordinary user because root could read the file in spite of its permissions. The
  // result is 1 when the list could not be written at the start, 2 when the save went ahead while
  // the list was unreadable, and 3 when it still failed once the list was readable.
  const int result = RunAsOrdinaryUser([&root, &only] {
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const std::string path = CourseListFilePath();
    if (!platform::WriteFileAtomic(path, only)) return 1;
    fs::permissions(path, fs::perms::owner_write);  // cannot be read, so not copied aside
    LoadCourseList();
    // With a record in memory the save has something to write, so this is not the case of an empty
    // list that leaves the file alone.
    g_vecCourseList.push_back(std::make_unique<CourseRecord>());
    int code = SaveCourseList() ? 2 : 0;
    // Readable again: the next save keeps it aside first, then writes.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    if (code == 0 && !SaveCourseList()) code = 3;
    return code;
  });
  EXPECT_EQ(result, 0);
  // The copy must hold the old text to the last byte; it is the sole remaining one, since the
  // second save wrote over the list itself.
  std::string aside;
  for (const auto& entry : fs::directory_iterator(root / "Tavix")) {
    if (entry.path().filename().string().rfind("vorekprocourses.xml.broken-", 0) == 0) {
      aside = platform::ReadFile(entry.path().string()).value_or("");
    }
  }
  EXPECT_EQ(aside, only);
  EXPECT_NE(platform::ReadFile((root / "Tavix" / "vorekprocourses.xml").string())
                .value_or("")
                .find("<Course>"),
            std::string::npos);
}

TEST_F(CourseListTest, OldListIsReadAsItStandsWhenTheUpgraderDoesNotWork) {
  const std::string folder = platform::ToUtf8(Course("physics"));
  // The declaration says GB2312 and the Chinese names are encoded to match, GB18030 being a
  // superset of it. Reading these bytes as UTF-8 would garble the names checked below.
  const std::string old =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><CourseList><SingCourseList><Course><Name>" +
      platform::ToGb18030(L"物理") + "</Name><Path>" + folder +
      "</Path><Status>3</Status><Chapters><Chapter><Name>" + platform::ToGb18030(L"第一章") +
      "</Name><Path>" + folder +
      "/001</Path></Chapter></Chapters></Course></SingCourseList></CourseList>";
  // The program folder was set to bin in SetUp, so a script placed here under this name stands in
  // for the upgrader.
  const std::string upgrader = (root_ / "bin" / "ListMigrator").string();
  struct Case {
    const char* what;
    const char* script;  // nullptr: no upgrader
    std::chrono::milliseconds timeout;
  };
  // Each case has its own time limit. The hanging script would sleep for 30 seconds but gets 300
  // ms, and the 10-second bound below shows that the wait was cut short. Its exec replaces the
  // shell with sleep, so ending the child ends the sleep too.
  for (const Case& c : {Case{"missing", nullptr, 2s},
                        Case{"hangs", "#!/bin/sh\nexec sleep 30\n", 300ms},
                        Case{"fails", "#!/bin/sh\nexit 3\n", 5s}}) {
    SCOPED_TRACE(c.what);
    FreeCourseList();
    // Removes what the previous case left, its rewritten list and the .bk file, so that each case
    // starts from the old list alone.
    fs::remove_all(root_ / "config" / "Tavix");
    fs::remove(upgrader);
    if (c.script) {
      // Mode 0755 makes the script executable; without it the cases "hangs" and "fails" would not
      // get as far as running it.
      ASSERT_TRUE(platform::WriteFileAtomic(upgrader, c.script, 0755));
    }
    WriteList(old);
    const auto start = std::chrono::steady_clock::now();
    LoadCourseList(c.timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_EQ(g_vecCourseList.size(), 1u);
    EXPECT_EQ(g_vecCourseList[0]->Name, L"物理");
    EXPECT_EQ(g_vecCourseList[0]->Status, 3);
    ASSERT_EQ(g_vecCourseList[0]->Chapters.size(), 1u);
    EXPECT_EQ(g_vecCourseList[0]->Chapters[0].Name, L"第一章");
    // An old list is not a broken one: a failed upgrade neither sets a copy aside nor reports a
    // problem.
    EXPECT_FALSE(HasBrokenCopy());
    EXPECT_TRUE(CourseListLoadProblem().empty());

    // The exit's save writes the current layout and keeps the old file beside it.
    ASSERT_TRUE(SaveCourseList());
    EXPECT_NE(ListText().find("<Name>物理</Name>"), std::string::npos);
    EXPECT_EQ(platform::ReadFile(CourseListFilePath() + ".bk").value_or(""), old);
    // Loads once more, now from the list just saved, to show that the name also survives the
    // change of encoding.
    FreeCourseList();
    LoadCourseList(c.timeout);
    ASSERT_EQ(g_vecCourseList.size(), 1u);
    EXPECT_EQ(g_vecCourseList[0]->Name, L"物理");
  }
}

}  // namespace
