// Where the course lies, its backup and its restore, with failures injected at each step: none
// may change the course.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "CourseSave.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file below `root` with its contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys are paths relative to the root, so a course and its backup compare equal although they
  // lie in different folders. Empty folders leave no entry, and links to folders are not entered.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), root).string()] = std::string((std::istreambuf_iterator<char>(in)), {});
  }
  return files;
}

// Each test gets a fresh course folder with one chapter, 001, holding a description, a 4096-byte
// recording and a picture. The recording is no real video, which is enough here because the tests
// compare bytes.
class CourseSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestFolder("save_");
    root_ = dir_ / "course" / "001";
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "thumb");
    std::ofstream(root_ / "data/tavixPresentation.xml") << "<presentation/>";
    std::ofstream(root_ / "data/video.mp4") << std::string(4096, 'v');
    std::ofstream(root_ / "thumb/slide_1.jpg") << "jpg";
    // The result is dereferenced unchecked, so the description has to be on disk before this call.
    // The slash at the end matters too: LocateCourse refuses the same folder without it.
    course_ = *LocateCourse(root_.string() + "/data/");
    // Taken last, when the chapter is complete. Tests compare later states and backups with this
    // snapshot.
    original_ = Tree(root_);
  }

  fs::path dir_, root_;
  CourseLocation course_;
  std::map<std::string, std::string> original_;
};

TEST_F(CourseSaveTest, TheCourseIsFoundFromTheDataFolderEndOnly) {
  // Puts a second description into the same chapter, so both layouts must lead to one root and
  // therefore to one backup name. The description in "other" shows that having the file is not
  // enough when the folder has the wrong name.
  fs::create_directories(root_ / "TavixFlash/Data");
  std::ofstream(root_ / "TavixFlash/Data/tavixPresentation.xml") << "<presentation/>";
  fs::create_directories(root_ / "other");
  std::ofstream(root_ / "other/tavixPresentation.xml") << "<presentation/>";
  fs::create_directories(dir_ / "empty/data");
  struct Case {
    std::string folder;
    bool found;
    std::string root;
    bool flash;
  };
  // The last case would leave an empty root once the data part is taken off, and must be refused.
  const Case cases[] = {
      {root_.string() + "/data/", true, root_.string(), false},
      {root_.string() + "/TavixFlash/Data/", true, root_.string(), true},
      {root_.string() + "/data", false, "", false},
      {root_.string() + "/other/", false, "", false},
      {(dir_ / "empty/data/").string(), false, "", false},  // no description
      {"/data/", false, "", false},
  };
  for (const Case& c : cases) {
    const auto found = LocateCourse(c.folder);
    ASSERT_EQ(found.has_value(), c.found) << c.folder;
    if (!found) continue;
    EXPECT_EQ(found->root, c.root);
    EXPECT_EQ(found->flashLayout, c.flash);
    EXPECT_EQ(found->BackupRoot(), c.root + "_backup");
  }
}

TEST_F(CourseSaveTest, TheBackupIsMadeOnceAndChecked) {
  ASSERT_EQ(EnsureBackup(course_, FileSeams::System()), BackupResult::kMade);
  EXPECT_EQ(Tree(course_.BackupRoot()), original_);
  EXPECT_FALSE(fs::exists(course_.BackupRoot() + ".part"));
  // With the recording changed, a second backup would store the edited course over the original
  // one. The call has to report kAlreadyThere and leave the first copy as it is.
  std::ofstream(root_ / "data/video.mp4") << "changed";
  EXPECT_EQ(EnsureBackup(course_, FileSeams::System()), BackupResult::kAlreadyThere);
  EXPECT_EQ(Tree(course_.BackupRoot()), original_);  // a later run leaves it alone
}

TEST_F(CourseSaveTest, AFailedBackupWritesNothing) {
  struct Case {
    const char* what;
    BackupResult result;
    std::function<void(FileSeams&)> inject;
  };
  // The first case offers 1000 bytes for a course whose recording alone takes 4096. The others
  // break one step each: the copy, its completeness, and the rename to the final name.
  const Case cases[] = {
      {"no room", BackupResult::kNoSpace, [](FileSeams& s) { s.freeBytes = [](const std::string&) { return 1000; }; }},
      {"the copy fails half way", BackupResult::kFailed,
       [](FileSeams& s) {
         // Leaves half a recording behind before it reports failure, so EnsureBackup has something
         // to clear away.
         s.copyFolder = [](const std::string&, const std::string& target) {
           fs::create_directories(target + "/data");
           std::ofstream(target + "/data/video.mp4") << "half";
           return false;
         };
       }},
      {"a copy that lost a file", BackupResult::kFailed,
       [](FileSeams& s) {
         // The working copy function is kept by value before the seam is replaced, because the new
         // lambda calls it. It still reports success with a picture missing, so the loss shows
         // only if the copy is compared with the course.
         const auto copy = s.copyFolder;
         s.copyFolder = [copy](const std::string& source, const std::string& target) {
           const bool ok = copy(source, target);
           fs::remove(target + "/thumb/slide_1.jpg");
           return ok;
         };
       }},
      {"the rename fails", BackupResult::kFailed,
       [](FileSeams& s) { s.rename = [](const std::string&, const std::string&) { return false; }; }},
  };
  for (const Case& c : cases) {
    // A new set of seams for each case keeps one injected fault from reaching the next. The cases
    // also rely on no backup being left, or the next call would answer kAlreadyThere.
    FileSeams seams = FileSeams::System();
    c.inject(seams);
    EXPECT_EQ(EnsureBackup(course_, seams), c.result) << c.what;
    EXPECT_FALSE(fs::exists(course_.BackupRoot())) << c.what;
    EXPECT_FALSE(fs::exists(course_.BackupRoot() + ".part")) << c.what;
    EXPECT_EQ(Tree(root_), original_) << c.what;
  }
}

TEST_F(CourseSaveTest, RestoreBringsTheBackupBackAndAFailureChangesNothing) {
  EXPECT_FALSE(RestoreCourse(course_, FileSeams::System()).restored);  // no backup yet
  ASSERT_EQ(EnsureBackup(course_, FileSeams::System()), BackupResult::kMade);
  std::ofstream(root_ / "data/video.mp4") << "cut";
  // This file is not in the backup, so a restore that merely copied files over the course would
  // leave it behind.
  std::ofstream(root_ / "data/showvideo.mp4") << "preview";
  const auto edited = Tree(root_);

  // The backup's rename onto the course fails: the course moves back.
  FileSeams failing = FileSeams::System();
  int renames = 0;
  // Counts the renames and fails just the second. The first moves the course aside, the second
  // should put the backup in its place, and the third, which works again, brings the course back.
  failing.rename = [&](const std::string& from, const std::string& to) {
    return ++renames == 2 ? false : FileSeams::System().rename(from, to);
  };
  const RestoreResult failed = RestoreCourse(course_, failing);
  EXPECT_FALSE(failed.restored);
  EXPECT_FALSE(failed.message.empty());
  EXPECT_EQ(Tree(root_), edited);
  // The backup must survive the failed attempt too, since the restore below uses it again.
  EXPECT_EQ(Tree(course_.BackupRoot()), original_);

  // A link in the old course is removed, not followed.
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside/keep.txt") << "keep";
  // Had the removal gone through this link, keep.txt outside the course would be deleted with the
  // old course.
  fs::create_directory_symlink(dir_ / "outside", root_ / "link");
  ASSERT_TRUE(RestoreCourse(course_, FileSeams::System()).restored);
  EXPECT_EQ(Tree(root_), original_);
  EXPECT_FALSE(fs::exists(course_.BackupRoot()));
  EXPECT_TRUE(fs::exists(dir_ / "outside/keep.txt"));
  // Looks at the neighbours of the chapter, because the old course is set aside under a name with
  // "_del" beside it, not inside it.
  for (const auto& e : fs::directory_iterator(root_.parent_path())) {
    EXPECT_EQ(e.path().filename().string().find("_del"), std::string::npos) << "the old course is gone";
  }
}

TEST_F(CourseSaveTest, ASaveStopsBeforeTheCourseChangesWhenTheBackupFails) {
  FileSeams seams = FileSeams::System();
  // With no free space the backup fails first, so the later steps of the save must not be reached.
  seams.freeBytes = [](const std::string&) { return 0; };
  std::ofstream(root_ / "data/showvideo.mp4") << "preview";
  const auto before = Tree(root_);
  bool filesSaved = false;
  // The last function sets the flag as it returns true, which shows whether the course files were
  // written.
  SaveJob job{course_, {"video.mp4"}, [](double) { return 1.0; }, nullptr, [&] { return filesSaved = true; }};
  const SaveResult result = SaveCourse(job, seams);
  EXPECT_FALSE(result.complete);
  EXPECT_NE(result.message, kSaveDone);
  EXPECT_FALSE(filesSaved);
  EXPECT_EQ(Tree(root_), before);
}

TEST_F(CourseSaveTest, OnlyACompleteSaveSaysSo) {
  struct Case {
    const char* what;
    bool goodPreview, mobile, files;
  };
  // A preview that does not decode replaces nothing; a failed mobile video or course file
  // write is no complete save.
  const Case cases[] = {
      {"a preview that does not decode", false, true, true},
      {"the mobile video fails", true, false, true},
      {"a course file fails", true, true, false},
      {"everything works", true, true, true},
  };
  for (const Case& c : cases) {
    // Without this, the backup of the previous case would still be there and the check at the end
    // of the loop would prove nothing about this save.
    fs::remove_all(course_.BackupRoot());
    // Puts the recording back to known bytes. They must be unchanged after each case: either there
    // is no preview to replace them, or the preview is refused.
    std::ofstream(root_ / "data/video.mp4") << std::string(4096, 'v');
    if (c.goodPreview) fs::remove(root_ / "data/showvideo.mp4");  // no cut: nothing to check
    else std::ofstream(root_ / "data/showvideo.mp4") << "not a video";
    SaveJob job{course_, {"video.mp4"}, [](double) { return 1.0; }, [&](const std::string&) { return c.mobile; }, [&] { return c.files; }};
    const SaveResult result = SaveCourse(job, FileSeams::System());
    const bool complete = c.goodPreview && c.mobile && c.files;
    EXPECT_EQ(result.complete, complete) << c.what;
    // Compared as a yes or no, so an incomplete save that still shows the success text fails as
    // well.
    EXPECT_EQ(result.message == kSaveDone, complete) << c.what;
    EXPECT_EQ(Read(root_ / "data/video.mp4"), std::string(4096, 'v')) << c.what;
    EXPECT_TRUE(fs::exists(course_.BackupRoot())) << c.what;
  }
}

TEST_F(CourseSaveTest, FoldersLeftAsideGoAtTheNextStart) {
  // A restore whose old course could not be removed left it aside, emptied or not.
  for (const char* aside : {"001_del", "001_del2"}) {
    fs::create_directories(dir_ / "course" / aside / "data");
    std::ofstream(dir_ / "course" / aside / "data/video.mp4") << "old";
  }
  fs::create_directories(dir_ / "outside");
  std::ofstream(dir_ / "outside/keep.txt") << "keep";
  // Bears a name that fits the pattern but points outside. The link itself stays, and so does the
  // file behind it.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "course" / "001_del3");
  fs::create_directories(dir_ / "course" / "001_delta");  // another name
  fs::create_directories(dir_ / "course" / "002_del");    // another chapter's
  fs::create_directories(course_.BackupRoot());
  EXPECT_TRUE(RemoveFoldersLeftAside(course_).empty());
  EXPECT_FALSE(fs::exists(dir_ / "course" / "001_del"));
  EXPECT_FALSE(fs::exists(dir_ / "course" / "001_del2"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "course" / "001_del3")) << "a link is no folder left aside";
  EXPECT_EQ(Read(dir_ / "outside/keep.txt"), "keep");
  for (const char* kept : {"001_delta", "002_del", "001_backup"}) EXPECT_TRUE(fs::exists(dir_ / "course" / kept)) << kept;
  EXPECT_EQ(Tree(root_), original_);

  // A course that a failed restore left aside is no leftover while its own place is empty.
  fs::rename(root_, dir_ / "course" / "001_del");
  // Here the folder set aside holds the sole copy of the chapter, so removing it would lose the
  // course. The chapter's own place being empty is what tells this case from a real leftover.
  EXPECT_TRUE(RemoveFoldersLeftAside(course_).empty());
  EXPECT_TRUE(fs::exists(dir_ / "course" / "001_del" / "data/tavixPresentation.xml"));
}

TEST_F(CourseSaveTest, TheEditedFormIsThePreviewUntilItHasReplacedItsRecording) {
  const std::string data = course_.dataFolder;
  // A preview carries the recording's name with "show" in front. The video has one, so its preview
  // is the edited form; the screen has none, so the recording itself is.
  std::ofstream(root_ / "data/showvideo.mp4") << "cut";
  std::ofstream(root_ / "data/screen.mp4") << "already replaced by its preview";
  EXPECT_EQ(EditedRecordingName(data, "video.mp4"), "showvideo.mp4");
  EXPECT_EQ(EditedRecordingName(data, "screen.mp4"), "screen.mp4");
}

}  // namespace
}  // namespace clipeditor
