// Which folder is served for a page, the page a start shows, and the open-with entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CoursePage.h"
#include "DesktopEntry.h"
#include "TestFolder.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, since ofstream creates none. An existing file is
// replaced. The default text serves the tests where only the file's presence counts.
void Write(const fs::path& path, const std::string& text = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(CoursePage, TheNearestCourseFolderUpToThreeLevelsUp) {
  const fs::path base = FreshTestFolder("page-");
  const fs::path course = base / "课程 一";
  Write(course / "config.xml");
  Write(course / "index.htm");
  Write(course / "001/index.html");
  Write(course / "001/TavixFlash/index.html");
  Write(course / "001/a/b/c/deep.html");
  const fs::path chapterCourse = base / "only chapter";
  Write(chapterCourse / "001/data/tavixPresentation.xml");
  Write(chapterCourse / "001/index.html");
  const fs::path flashCourse = base / "flash";
  Write(flashCourse / "001/TavixFlash/Data/tavixPresentation.xml");
  Write(flashCourse / "001/TavixFlash/index.html");
  Write(base / "loose/page.html");
  fs::create_directory_symlink(course, base / "link to course");

  struct Case {
    fs::path page;
    fs::path root;
    const char* relative;
  } cases[] = {
      {course / "index.htm", course, "index.htm"},
      {course / "001/index.html", course, "001/index.html"},
      {course / "001/TavixFlash/index.html", course, "001/TavixFlash/index.html"},
      {course / "001/a/b/c/deep.html", course / "001/a/b/c", "deep.html"},  // four levels: too far
      {chapterCourse / "001/index.html", chapterCourse, "001/index.html"},
      {flashCourse / "001/TavixFlash/index.html", flashCourse, "001/TavixFlash/index.html"},
      {base / "loose/page.html", base / "loose", "page.html"},  // no course: the page's folder
      {base / "link to course/001/index.html", base / "link to course", "001/index.html"},
      {course / "001/./../001/index.html", course, "001/index.html"},
  };
  // Roots are compared as text. The course reached through the link must therefore keep the link's
  // name and not the target's, while "001/./../001/index.html" must come out shortened to
  // "001/index.html".
  for (const Case& c : cases) {
    std::string error;
    const std::optional<CoursePage> found = CoursePageFor(c.page.string(), &error);
    ASSERT_TRUE(found) << c.page;
    EXPECT_EQ(found->root, c.root.string()) << c.page;
    EXPECT_EQ(found->page, c.relative) << c.page;
  }

  // A relative argument is taken from the current folder.
  const fs::path saved = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the assertions, because
  // a failing ASSERT_TRUE returns at once and would leave later tests in this folder.
  fs::current_path(course / "001");
  const std::optional<CoursePage> relative = CoursePageFor("index.html", nullptr);
  fs::current_path(saved);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->root, course.string());
}

TEST(CoursePage, NoPageOrAPageInTheTopFolderIsRefused) {
  const fs::path base = FreshTestFolder("page-");
  for (const std::string& path : {(base / "missing.html").string(), base.string(), std::string(),
                                 std::string("/etc")}) {
    // The "?" shows that the call really sets the error: left untouched it would match none of
    // these paths. Two of them, the base folder and /etc, do exist but are folders, not pages.
    std::string error = "?";
    EXPECT_FALSE(CoursePageFor(path, &error)) << path;
    EXPECT_EQ(error, path);
  }
  // A file directly in "/" would make the whole disk the served folder (where the machine
  // has such a file to try it on).
  for (const fs::directory_entry& entry : fs::directory_iterator("/")) {
    if (entry.is_regular_file()) {
      EXPECT_FALSE(CoursePageFor(entry.path().string(), nullptr)) << entry.path();
    }
  }
}

// The order is the argument, then a default page beside the program, then the chooser. The counter
// ends at 1 because only the second call gets as far as this chooser; the cancelled case uses one
// of its own.
TEST(CoursePage, StartPageFromTheArgumentBesideTheProgramOrChosen) {
  const fs::path base = FreshTestFolder("start-");
  int asked = 0;
  auto chooser = [&asked] {
    ++asked;
    return std::string("/chosen/page.html");
  };
  EXPECT_EQ(StartPagePath("/a/b.html", base.string(), chooser), "/a/b.html");
  EXPECT_EQ(StartPagePath("", base.string(), chooser), "/chosen/page.html");
  EXPECT_EQ(StartPagePath("", base.string(), [] { return std::string(); }), "");  // cancelled
  Write(base / "index.html");
  EXPECT_EQ(FindDefaultPage(base.string()), "index.html");
  EXPECT_EQ(StartPagePath("", base.string(), chooser), (base / "index.html").string());
  Write(base / "index.htm");
  EXPECT_EQ(FindDefaultPage(base.string()), "index.htm");  // the .htm page first
  EXPECT_EQ(asked, 1);
  // Both files have to go first: the folder needs the name index.htm, and a remaining index.html
  // would be found in its place.
  fs::remove(base / "index.htm");
  fs::remove(base / "index.html");
  fs::create_directory(base / "index.htm");
  EXPECT_EQ(FindDefaultPage(base.string()), "");  // a folder is no page
}

// Two layers of escaping add up. Inside the quotes a double quote, backtick, dollar sign or
// backslash gets a backslash, and the entry's string format then doubles every backslash. So a
// quote ends up behind two backslashes, and a single backslash becomes four. A percent sign is
// doubled because it would otherwise start a field code such as %f.
TEST(DesktopEntry, ExecArgumentsAreQuotedForTheDesktop) {
  struct Case {
    const char* path;
    const char* quoted;
  } cases[] = {
      {"/opt/tavix/LessonBrowse", "\"/opt/tavix/LessonBrowse\""},
      {"/home/老师/my programs/LessonBrowse", "\"/home/老师/my programs/LessonBrowse\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$HOME`x`", "\"/a\\\\$HOME\\\\`x\\\\`\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/100%/x", "\"/100%%/x\""},
      {"/a\nb", ""},
      {"/a\tb", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteExecArgument(c.path), c.quoted) << c.path;

  // %f stands outside the quotes, since the desktop replaces it with the chosen file and field
  // codes are not allowed inside a quoted argument.
  EXPECT_EQ(DesktopEntryText("/opt/tavix/LessonBrowse"),
            "[Desktop Entry]\nType=Application\nName=Tavix课件浏览器\nComment=使用Tavix课件浏览器打开\n"
            "Exec=\"/opt/tavix/LessonBrowse\" %f\nMimeType=text/html;\nNoDisplay=true\n");
}

TEST(DesktopEntry, WrittenWhenMissingOrDifferentOnly) {
  const fs::path base = FreshTestFolder("entry-");
  const std::string entry = (base / "data/applications/tavix-lessonbrowse.desktop").string();
  EXPECT_EQ(EnsureDesktopEntry("/opt/a/LessonBrowse", entry), DesktopEntryResult::kWritten);
  EXPECT_EQ(platform::ReadFile(entry), DesktopEntryText("/opt/a/LessonBrowse"));
  // Readable by everyone, writable by the owner, executable by no one: 0644.
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Equal text alone would not tell a skipped write from a repeated one, so the file's time is
  // compared as well.
  const auto written = fs::last_write_time(entry);
  EXPECT_EQ(EnsureDesktopEntry("/opt/a/LessonBrowse", entry), DesktopEntryResult::kUnchanged);
  EXPECT_EQ(fs::last_write_time(entry), written);
  EXPECT_EQ(EnsureDesktopEntry("/opt/b/LessonBrowse", entry), DesktopEntryResult::kWritten);
  EXPECT_EQ(platform::ReadFile(entry), DesktopEntryText("/opt/b/LessonBrowse"));
  EXPECT_EQ(fs::directory_iterator(fs::path(entry).parent_path()) != fs::directory_iterator(), true);
  // Exactly one file in the folder: the rewrite for the other program path replaced the entry and
  // left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(entry).parent_path()), fs::directory_iterator()), 1);

  // Where it cannot be written (here a file stands where the folder must be): a failure.
  Write(base / "blocked/applications");
  EXPECT_EQ(EnsureDesktopEntry("/opt/a/LessonBrowse", (base / "blocked/applications/x.desktop").string()),
            DesktopEntryResult::kFailed);
  // A program path with a newline cannot be put into an Exec line, so the call fails before the
  // existing entry is touched.
  EXPECT_EQ(EnsureDesktopEntry("/opt/a\n/LessonBrowse", entry), DesktopEntryResult::kFailed);
  EXPECT_EQ(platform::ReadFile(entry), DesktopEntryText("/opt/b/LessonBrowse"));  // left as it was
  // XDG_DATA_HOME must be set for this test, as std::string cannot be built from a null pointer.
  EXPECT_EQ(DesktopEntryPath(), std::string(std::getenv("XDG_DATA_HOME")) + "/applications/tavix-lessonbrowse.desktop");
}

}  // namespace
