/*
 * Checks what was typed for a course and then makes its folders on disk, or takes them away again.
 * ConfirmCourseSetting goes from the cheap checks to the disk: texts, templates, the list of
 * folders still absent, the caller's beforeMaking, then the folders and template copies. That list
 * is the thread through it all: a failure on the way hands it to UndoCourseSetting, and a success
 * returns it so that the caller can undo the setting later.
 */
#include "CourseSetting.h"

#include <glog/logging.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "course/FolderCopy.h"
#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace recordwindow {

namespace {

// What a failure to set up the course's folders says when trying again may mend it.
constexpr wchar_t kInitFailed[] = L"初始化课程出错，请稍后重试!";

// Cuts plain spaces only; tabs and ideographic blanks stay. Text with nothing but spaces returns
// early, since substr would throw on a start of npos.
std::wstring TrimBlanks(std::wstring text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

bool IsFolder(const std::wstring& path) { return IsDirectory(platform::ToUtf8(path).c_str()); }

}  // namespace

// Reads the digits at the front of each sub-folder's title and stops at the first other character:
// "001", "003.old" and "x9" count as 1, 3 and 0, so the result is "004". The width is a minimum,
// so 999 is followed by "1000".
std::wstring GetNextChapterNo(const std::wstring& courseFolder) {
  long highest = 0;
  for (const platform::DirEntry& entry : platform::ListFolder(platform::ToUtf8(courseFolder))) {
    if (entry.type != platform::EntryType::Folder) continue;
    const std::string title = entry.name.substr(0, entry.name.rfind('.'));
    long number = 0;
    for (char c : title) {
      // Tested before the multiplication, this bound keeps the number at 1000000009 or less, which
      // fits a 32-bit long.
      if (c < '0' || c > '9' || number > 100000000) break;
      number = number * 10 + (c - '0');
    }
    if (number > highest) highest = number;
  }
  wchar_t text[24];
  std::swprintf(text, 24, L"%03ld", highest + 1);
  return text;
}

bool IsContainCourse(const std::wstring& courseFolder) {
  LOG(INFO) << "CCourseSettingDlg::IsContainCourse";
  const std::string folder = platform::ToUtf8(courseFolder);
  for (const platform::DirEntry& entry : platform::ListFolder(folder)) {
    if (entry.type != platform::EntryType::Folder) continue;
    if (IsFile((folder + "/" + entry.name + "/data/tavixPresentation.xml").c_str())) return true;
  }
  return false;
}

CourseSettingResult ConfirmCourseSetting(const CourseSettingInput& input) {
  CourseSettingResult r;
  r.title = TrimBlanks(input.title);
  r.lecturer = TrimBlanks(input.lecturer);
  // Every refusal after the first folder is made must go through here, or that folder would stay
  // behind. Before the list is filled, the undo has nothing to do.
  auto fail = [&r](const std::wstring& message) {
    r.message = message;
    UndoCourseSetting(r.made);  // a refused confirmation leaves nothing of its own
    r.made.clear();
    return r;
  };
  if (r.title.empty()) return fail(L"请输入课程名称!");
  if (r.lecturer.empty()) return fail(L"请输入主讲人!");
  // The title and the save path share 220 characters: a path of 30 leaves 190 for the title. The
  // signed casts matter, because with unsigned sizes a path longer than 220 would wrap round to a
  // huge limit.
  if (static_cast<long>(r.title.size()) > 220 - static_cast<long>(input.savePath.size()))
    return fail(L"您输入的课程名称过长，请重新输入!");
  if (r.lecturer.size() > 30) return fail(L"主讲人姓名最长为30个字符，请重新输入!");
  if (IsInvalidName(r.title)) return fail(L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等");
  if (IsInvalidName(r.lecturer)) return fail(L"教师名不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等");
  // The half-width form may have turned ideographic blanks into plain ones.
  r.title = TrimBlanks(r.title);
  r.lecturer = TrimBlanks(r.lecturer);
  if (input.savePath.empty()) return fail(L"保存位置为空，请先在设置菜单选择保存位置!");
  const bool multi = input.courseStyle == 1;
  // Without them the course would have no player; nothing is made then.
  if (!multi) {
    const std::wstring missing =
        input.recordModel != 0 ? MissingTemplate(input.programFolder, {L"Basic_bigVideo", L"Course_bigVideo"})
                               : MissingTemplate(input.programFolder, {L"Basic", L"Course"});
    if (!missing.empty()) {
      LOG(ERROR) << "the template " << platform::ToUtf8(input.programFolder + L"/" + missing)
                 << " is missing";
      r.message = L"程序文件夹缺少课件模板“" + missing + L"”，无法录制，请重新安装本程序!";
      return r;
    }
  }
  const std::wstring styleFolder = input.savePath + (multi ? L"多章节/" : L"单章节/");
  const std::wstring courseFolder = styleFolder + r.title;
  // Only a chapter with a presentation file blocks the title. A course folder left with a bare
  // "001" is accepted again, and its next chapter becomes "002".
  if (!multi && IsContainCourse(courseFolder)) return fail(L"课程名称已存在，请输入其它名称!");
  // What is not there yet is ours; it is written down before any of it is made.
  const std::wstring chapterFolder = multi ? std::wstring() : courseFolder + L"/" + GetNextChapterNo(courseFolder);
  for (const MadeFolder& folder : std::initializer_list<MadeFolder>{
           {input.savePath, false}, {styleFolder, false}, {courseFolder, true}, {chapterFolder, true}}) {
    // A folder that already exists is never listed, so an undo cannot take away earlier work. For
    // a new course under an existing style folder, the list is the course folder and then its
    // "001". The undo relies on this outermost-first order.
    if (!folder.path.empty() && !IsFolder(folder.path)) r.made.push_back(folder);
  }
  if (input.beforeMaking && !input.beforeMaking(chapterFolder, r.made)) {
    // Nothing has been made yet, so the list is emptied first and fail has nothing to take away.
    r.made.clear();
    return fail(L"创建目录失败，请重新录制!");
  }
  for (const std::wstring& folder : {input.savePath, styleFolder, courseFolder}) {
    if (!platform::MakeFolders(platform::ToUtf8(folder))) {
      LOG(ERROR) << "could not make " << platform::ToUtf8(folder);
      return fail(L"创建目录失败，请重新录制!");
    }
  }
  // A multi-chapter course ends here with its course folder made but no template copied, and
  // courseDir and chapterDir stay empty.
  if (multi) {
    r.multiChapter = true;
    return r;
  }
  // The message of a template's copy; empty when it was copied.
  auto copyTemplate = [&input](const std::wstring& name, const std::wstring& target) -> std::wstring {
    switch (CopyFolder(input.programFolder + L"/Template/" + name, target)) {
      case CopyResult::Copied:
        return {};
      case CopyResult::SourceUnreadable:  // no retry mends it
        return L"程序文件夹中的课件模板“Template/" + name + L"”已损坏，无法录制，请重新安装本程序!";
      case CopyResult::TargetFailed:
        break;
    }
    return kInitFailed;
  };
  std::wstring chapterTemplate;
  if (input.recordModel != 0) {
    if (const std::wstring m = copyTemplate(L"Basic_bigVideo", courseFolder); !m.empty()) return fail(m);
    chapterTemplate = L"Course_bigVideo";
  } else {
    // A course folder that already has "model" keeps its files, and only the new chapter is copied
    // into it.
    if (!IsFolder(courseFolder + L"/model")) {
      if (const std::wstring m = copyTemplate(L"Basic", courseFolder); !m.empty()) return fail(m);
    }
    chapterTemplate = L"Course";
  }
  if (!platform::MakeFolders(platform::ToUtf8(chapterFolder))) return fail(kInitFailed);
  if (const std::wstring m = copyTemplate(chapterTemplate, chapterFolder); !m.empty()) return fail(m);
  r.courseDir = courseFolder;
  r.chapterDir = chapterFolder;
  return r;
}

// Goes through the list backwards, so a chapter or course folder is gone before the style folder
// around it is tested for being empty. One failure does not end the walk; the rest is still tried
// and the result turns false.
bool UndoCourseSetting(const std::vector<MadeFolder>& made) {
  bool whole = true;
  // A folder inside one that goes as a whole goes with it: the path to it may pass a link now.
  auto inWhole = [&made](const MadeFolder& folder) {
    return std::any_of(made.begin(), made.end(), [&folder](const MadeFolder& outer) {
      // The slash in the comparison keeps "a/Math2" from counting as inside "a/Math".
      return outer.withContents && folder.path.size() > outer.path.size() &&
             folder.path.compare(0, outer.path.size() + 1, outer.path + L"/") == 0;
    });
  };
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (inWhole(*it)) continue;
    const std::string path = platform::ToUtf8(it->path);
    const auto status = platform::StatPath(path, /*followLink=*/false);
    // What is already gone counts as taken away, so an undo can be repeated.
    if (!status) continue;
    std::string why;
    if (it->withContents) {
      std::string failed;
      if (!platform::RemoveTree(path, &failed)) why = "could not remove " + failed;
    } else if (status->type != platform::EntryType::Folder) {
      // The plain removal below would also delete a file or a link that now bears this name, so
      // anything but a folder is left alone.
      why = "no longer a folder";
    } else {
      std::error_code error;  // a folder that others have filled since stays
      if (!std::filesystem::remove(path, error)) why = error.message();
    }
    if (why.empty()) {
      LOG(INFO) << "the course setting's " << path << " is taken away";
      continue;
    }
    LOG(WARNING) << "the course setting's " << path << " stays: " << why;
    whole = false;
  }
  return whole;
}

}  // namespace recordwindow
