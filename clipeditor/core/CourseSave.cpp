/*
 * Guards a course on disk through backup, save and restore, all built on renames between
 * neighbouring names. LocateCourse yields the paths the other functions work from. SaveCourse
 * first needs a backup, then checks the previews, swaps them in and runs the mobile video and
 * course file callbacks. RestoreCourse gives the backup the course's name again, and
 * RemoveFoldersLeftAside later clears old trees it could not delete. Backup, save and restore do
 * their renames through FileSeams, so a failure at each step can be simulated.
 */
#include "CourseSave.h"

#include <glog/logging.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "CutPreview.h"
#include "OperaXML.h"
#include "course/CourseUtil.h"
#include "course/FileOperation.h"
#include "course/MobileVideo.h"
#include "xml/XmlFile.h"
#include "media/MediaCheck.h"
#include "platform/bus/remote.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/text.h"

namespace clipeditor {

namespace fs = std::filesystem;

namespace {

// 64 MiB (67,108,864 bytes) on top of the files' own sizes, since TreeBytes counts file contents
// only, not folders or block rounding.
constexpr std::uint64_t kSpareBytes = 64ull << 20;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every regular file of `from` is in `to` with the same size.
bool SameFiles(const fs::path& from, const fs::path& to) {
  // The check runs one way: extra files in `to` do not matter, and links are skipped. A walk that
  // ends with an error returns false, so a tree that could not be read to its end never passes.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    const fs::path copy = to / fs::relative(it->path(), from, ec);
    std::error_code sizeError;
    // For a missing copy file_size sets sizeError and returns the largest value, so the copy is
    // reported like one of the wrong size.
    if (fs::file_size(copy, sizeError) != it->file_size(ec) || sizeError) {
      LOG(ERROR) << "backup check: " << copy << " is missing or differs";
      return false;
    }
  }
  return !ec;
}

std::uint64_t TreeBytes(const fs::path& root) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec) && it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  return bytes;
}

// A name beside `path` that is free: "<path>_del", "<path>_del1", …
std::string FreeAsideName(const std::string& path) {
  for (int n = 0;; ++n) {
    const std::string name = path + "_del" + (n ? std::to_string(n) : "");
    std::error_code ec;
    // symlink_status looks at the name itself, so even a link whose target is gone counts as
    // taken.
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

// The course type of the description; a missing or damaged one (letters, too many digits)
// counts as 1, the plain course.
int CourseTypeOf(const std::wstring& text) {
  // At most nine digits reach stoi: 999999999 still fits a 32-bit int, so the conversion cannot
  // throw for range. "12a" and an empty text give 1.
  if (text.empty() || text.size() > 9 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return 1;
  return std::stoi(text);
}

// A step of the save that throws has failed; the save reports it like any other failure.
bool Succeeds(const char* step, const std::function<bool()>& run) {
  // The callbacks come from the caller and may throw. Turning an exception into false lets
  // SaveCourse still return a result that tells whether the recordings were already replaced.
  try {
    return run();
  } catch (const std::exception& e) {
    LOG(ERROR) << "save: " << step << " failed: " << e.what();
    return false;
  }
}

}  // namespace

std::optional<CourseLocation> LocateCourse(const std::string& dataFolder) {
  CourseLocation c;
  c.dataFolder = dataFolder;
  // "/c/ch1/TavixFlash/Data/" and "/c/ch1/data/" both give the root "/c/ch1". The match is
  // case-sensitive and needs the final slash.
  if (EndsWith(dataFolder, "/TavixFlash/Data/")) {
    c.root = dataFolder.substr(0, dataFolder.size() - std::strlen("/TavixFlash/Data/"));
    c.flashLayout = true;
  } else if (EndsWith(dataFolder, "/data/")) {
    c.root = dataFolder.substr(0, dataFolder.size() - std::strlen("/data/"));
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  // A data folder of just "/data/" leaves an empty root and is refused, because the backup and
  // aside names are built from the root.
  if (c.root.empty() || !fs::is_regular_file(c.PresentationFile(), ec)) return std::nullopt;
  return c;
}

FileSeams FileSeams::System() {
  FileSeams s;
  s.rename = [](const std::string& from, const std::string& to) { return platform::RenameNoReplace(from, to); };
  // Unlike `rename` above, this one replaces an existing file at `to`.
  s.replaceFile = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
  };
  s.freeBytes = [](const std::string& folder) {
    std::error_code ec;
    const fs::space_info info = fs::space(folder, ec);
    // A failed query reads as no free space, so EnsureBackup stops with kNoSpace instead of
    // starting to copy.
    return ec ? std::uint64_t(0) : std::uint64_t(info.available);
  };
  s.copyFolder = [](const std::string& source, const std::string& target) {
    return CFileOperation().CopyFolder(platform::FromUtf8(source), platform::FromUtf8(target));
  };
  return s;
}

BackupResult EnsureBackup(const CourseLocation& course, const FileSeams& seams) {
  std::error_code ec;
  // An existing backup is never renewed: it keeps the course as it was before the first cut, and a
  // later copy would hold edited media.
  if (fs::exists(fs::symlink_status(course.BackupRoot(), ec))) return BackupResult::kAlreadyThere;
  const std::uint64_t needed = TreeBytes(course.root) + kSpareBytes;
  const std::string parent = fs::path(course.root).parent_path().string();
  if (seams.freeBytes(parent) < needed) {
    LOG(ERROR) << "backup: " << needed << " bytes needed below " << parent;
    return BackupResult::kNoSpace;
  }
  const std::string part = course.BackupRoot() + ".part";
  // A copy cut short by an earlier run may still lie here; it is dropped so that the new copy
  // starts empty.
  if (fs::exists(fs::symlink_status(part, ec))) CFileOperation().DeleteFolder(platform::FromUtf8(part));
  // The rename comes last, so the backup's final name appears only on a copy that passed
  // SameFiles. That is why the existence test above is enough to accept a backup.
  const bool ok = seams.copyFolder(course.root, part) && SameFiles(course.root, part) &&
                  seams.rename(part, course.BackupRoot());
  if (!ok) {
    LOG(ERROR) << "backup of " << course.root << " failed";
    if (fs::exists(fs::symlink_status(part, ec))) CFileOperation().DeleteFolder(platform::FromUtf8(part));
    return BackupResult::kFailed;
  }
  return BackupResult::kMade;
}

SaveResult SaveCourse(const SaveJob& job, const FileSeams& seams) {
  SaveResult result;
  switch (EnsureBackup(job.course, seams)) {
    case BackupResult::kNoSpace:
      result.message = L"磁盘空间不足，无法备份课程，课程未保存。";
      return result;
    case BackupResult::kFailed:
      result.message = L"课程备份失败，课程未保存。";
      return result;
    default: break;
  }
  // Every preview is checked before the first one replaces its recording.
  std::vector<std::string> previews;
  std::error_code ec;
  for (const std::string& r : job.recordings) {
    const std::string preview = job.course.dataFolder + "show" + r;
    // No preview means this recording was not cut; it stays as it is.
    if (!fs::exists(preview, ec)) continue;
    const MediaCheck check = CheckMedia(preview);
    const double recording = VideoSeconds(job.course.dataFolder + r);
    // With an unreadable recording length or no keptSecondsOf, -1 stands for unknown. A preview's
    // length of zero or more is then at least 1 s away, so the test below refuses it.
    const double kept = recording > 0 && job.keptSecondsOf ? job.keptSecondsOf(recording) : -1;
    // The length may differ by 0.04 s, and 1e-6 absorbs floating-point rounding at that limit.
    // With 80 s kept, a preview of 80.03 s passes and one of 80.05 s stops the save before any
    // file has moved.
    if (!check.opened || check.video.decodeErrors > 0 || std::abs(check.video.durationSeconds - kept) > 0.04 + 1e-6) {
      LOG(ERROR) << "save: " << preview << " does not decode with the kept length: " << check.video.durationSeconds
                 << " s, kept " << kept << " s";
      result.message = L"剪切后的视频无效，课程未保存。";
      return result;
    }
    previews.push_back(r);
  }
  // All previews replace their recordings or none: each recording waits aside until the last
  // preview is in, so a failure part-way puts the course back as it was.
  const std::string& data = job.course.dataFolder;
  std::vector<std::string> replaced;
  for (const std::string& r : previews) {
    const std::string aside = data + r + ".saving";
    fs::remove(aside, ec);
    // For "video.mp4" the recording becomes "video.mp4.saving", then "showvideo.mp4" becomes
    // "video.mp4". Only a pair that went through completely enters `replaced`.
    const bool moved = seams.rename(data + r, aside);
    if (moved && seams.replaceFile(data + "show" + r, data + r)) {
      replaced.push_back(r);
      continue;
    }
    // The current recording has moved but its preview did not take its place, so only the first of
    // the two renames is undone here.
    if (moved && !seams.rename(aside, data + r)) LOG(ERROR) << "save: " << r << " stays at " << aside;
    for (const std::string& back : replaced) {
      // The order matters: the cut file must go back to its "show" name first, because `rename`
      // does not replace and needs the recording's name to be free.
      if (!seams.replaceFile(data + back, data + "show" + back) || !seams.rename(data + back + ".saving", data + back))
        LOG(ERROR) << "save: " << back << " could not be put back";
    }
    result.message = L"无法替换视频文件“" + platform::FromUtf8(r) + L"”，课程未保存。";
    return result;
  }
  // From here on the swap cannot be rolled back. The originals go only after every preview is in,
  // and the later steps report failure without touching the recordings.
  for (const std::string& r : replaced) fs::remove(data + r + ".saving", ec);
  result.recordingsReplaced = !replaced.empty();
  // This runs after the swap so that the mobile video is made from the cut recordings. An empty
  // callback skips the step.
  if (job.makeMobileVideo && !Succeeds("the mobile video", [&] { return job.makeMobileVideo(job.course.dataFolder); })) {
    result.message = L"手机视频生成失败。";
    return result;
  }
  if (job.saveCourseFiles && !Succeeds("the course files", job.saveCourseFiles)) {
    result.message = L"课程文件保存失败。";
    return result;
  }
  result.complete = true;
  result.message = kSaveDone;
  return result;
}

bool WriteCourseFiles(const CourseLocation& course, int loadMode, double duration, COperaXML& presentation,
                      CXmlFile& presentationFile, const COperaXML& marks, CXmlFile& marksFile) {
  const fs::path courseFolder = fs::path(course.root).parent_path();
  const std::wstring courseName = platform::FromUtf8(courseFolder.filename().string());
  bool ok = presentation.SavePresentation(presentationFile, loadMode, duration, courseName, course.flashLayout);
  // `ok` stands on the right of each &&, so every writer runs even after an earlier one failed,
  // and as much as possible gets written.
  ok = marks.SaveMarks(marksFile, duration) && ok;
  if (loadMode == 0) ok = presentation.RenumberThumbnails(course.ThumbFolder()) && ok;
  std::wstring type;
  presentationFile.GetChildValue(L"presentation/properties", L"type", type);
  const std::wstring folder = platform::FromUtf8(courseFolder.string());
  const CoursePage page = PageOfCourse(CourseTypeOf(type), folder);
  // A Composer page gets no package. For the others 0 means success, and the last argument tells a
  // Player page from the rest.
  if (page != CoursePage::Composer) ok = WriteCoursePackage(courseName, folder, page == CoursePage::Player) == 0 && ok;
  if (!ok) LOG(ERROR) << "the course files of " << course.root << " were not all written";
  return ok;
}

CutToolSettings CourseCutTool(const std::string& programFolder, const CourseLocation& course, int loadMode) {
  CutToolSettings tool = DefaultCutTool(programFolder, course.dataFolder, loadMode);
  // The course is captured by value, because the callback is kept in the settings and runs after
  // this function has returned. A backup already there counts as success, so later cuts go ahead
  // without a new copy.
  tool.beforeCut = [course] {
    const BackupResult r = EnsureBackup(course, FileSeams::System());
    return r == BackupResult::kMade || r == BackupResult::kAlreadyThere;
  };
  return tool;
}

std::string EditedRecordingName(const std::string& dataFolder, const std::string& recording) {
  std::error_code ec;
  return fs::exists(dataFolder + "show" + recording, ec) ? "show" + recording : recording;
}

bool MakeMobileVideo(const std::string& ffmpeg, const std::string& dataFolder) {
  // Written aside and renamed, so a failed mux never leaves a broken copy under the real name.
  const std::string part = dataFolder + "screen_mobile.part.mp4", target = dataFolder + "screen_mobile.mp4";
  std::error_code ec;
  if (!MuxMobileVideo(ffmpeg, dataFolder, part, std::chrono::minutes(10)).ok) {
    fs::remove(part, ec);
    return false;
  }
  // Both names lie in the same folder, so the rename puts the finished file in place of an older
  // mobile video without copying.
  fs::rename(part, target, ec);
  return !ec;
}

RestoreResult RestoreCourse(const CourseLocation& course, const FileSeams& seams) {
  RestoreResult result;
  std::error_code ec;
  // Only a real folder counts as a backup; a link of that name is treated as no backup.
  if (!fs::is_directory(fs::symlink_status(course.BackupRoot(), ec))) {
    result.message = L"您现在的课程已是原始课程，无需还原。";
    return result;
  }
  CFileOperation op;
  // Checked before anything moves, so a file in use ends the restore with the course still in
  // place, and the message can name that file.
  if (!op.IsFolderFree(platform::FromUtf8(course.root))) {
    result.message = L"文件“" + op.GetFailedPath() + L"”被占用,请关闭该文件再次还原";
    return result;
  }
  const std::string aside = FreeAsideName(course.root);
  if (!seams.rename(course.root, aside)) {
    result.message = L"文件夹“" + platform::FromUtf8(course.root) + L"”被占用,请再次还原";
    return result;
  }
  if (!seams.rename(course.BackupRoot(), course.root)) {
    // errno is saved at once, since the rename back and the logging below may overwrite it before
    // the message is built.
    const int error = errno;
    if (!seams.rename(aside, course.root)) LOG(ERROR) << "restore: the course stays at " << aside;
    result.message = platform::FromUtf8(std::strerror(error));
    return result;
  }
  // The restore has already succeeded at this point, so a tree that cannot be deleted is only
  // logged. Its "_del" name lets RemoveFoldersLeftAside find it later.
  if (!op.DeleteFolder(platform::FromUtf8(aside))) LOG(WARNING) << "restore: the old course stays at " << aside;
  result.restored = true;
  return result;
}

std::vector<std::string> RemoveFoldersLeftAside(const CourseLocation& course) {
  std::vector<std::string> left;
  std::error_code ec;
  // Without the presentation file in place, a "_del" folder may hold the only copy of the course,
  // so nothing is removed.
  if (!fs::is_regular_file(course.PresentationFile(), ec)) return left;
  const fs::path root(course.root);
  const std::string prefix = root.filename().string() + "_del";
  for (const platform::DirEntry& entry : platform::ListFolder(root.parent_path().string())) {
    if (entry.type != platform::EntryType::Folder || entry.name.rfind(prefix, 0) != 0) continue;
    const std::string number = entry.name.substr(prefix.size());
    // Only names FreeAsideName can form go on: for a root "ch1", "ch1_del" and "ch1_del12" match,
    // while "ch1_delta" and "ch1_del_old" are left alone. An empty number passes, since it holds
    // no other character.
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string path = (root.parent_path() / entry.name).string();
    std::string failed;
    if (platform::RemoveTree(path, &failed)) {
      LOG(INFO) << "removed " << path << ", left by an earlier delete";
    } else {
      LOG(WARNING) << "cannot remove " << path << " yet: " << failed;
      left.push_back(entry.name);
    }
  }
  return left;
}

bool HandBackToConsole(const std::string& dataFolder) {
  platform::bus::RemoteWindow console = platform::bus::FindWindow(std::wstring_view(L"Vorek专业版控制端"));
  if (!console) return false;
  return console.SendCopyData(0, platform::ToUtf16Le(platform::FromUtf8(dataFolder))).delivered();
}

}  // namespace clipeditor
