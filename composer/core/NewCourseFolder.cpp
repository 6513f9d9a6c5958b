/*
 * Makes a new course's folder from the program's templates and deletes it again. Both functions
 * turn on state.madeCourseFolder, which marks the folder as this run's own: creation sets it, and
 * deletion acts only when it is set.
 */
#include "NewCourseFolder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <glog/logging.h>

#include "course/FolderCopy.h"
#include "platform/file_status.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace composer {

std::wstring CreateCourseFolder(ComposerState& state) {
  // Without them the course would have no player: nothing is made then.
  const std::wstring missing = MissingTemplate(state.programFolder, {L"Basic", L"Course"});
  if (!missing.empty()) {
    LOG(ERROR) << "the template " << platform::ToUtf8(state.programFolder + L"/" + missing) << " is missing";
    return L"程序文件夹缺少课件模板“" + missing + L"”，无法制作课程，请重新安装本程序。";
  }
  const std::string folder = platform::ToUtf8(state.courseFolder);
  // The flag alone is not enough: if the folder has vanished since, it must be made anew.
  const bool again = state.madeCourseFolder && platform::IsFolder(folder);
  if (!again) {
    if (state.courseFolder.empty() || !platform::MakeNewFolder(folder)) {
      LOG(ERROR) << "course folder " << folder << " not made: " << std::strerror(errno);
      return L"创建课程文件夹失败。";
    }
    // Set before the copying starts, so a copy that fails halfway leaves a folder that can be
    // filled on a retry or deleted by DeleteCourseFolderOfThisRun.
    state.madeCourseFolder = true;
  }
  for (const auto& [name, target] : {std::pair{L"Basic", state.courseFolder},
                                      std::pair{L"Course", state.courseFolder + L"/001"}}) {
    switch (CopyFolder(state.programFolder + L"/Template/" + name, target)) {
      case CopyResult::Copied:
        continue;
      case CopyResult::SourceUnreadable:  // no retry mends it
        return std::wstring(L"程序文件夹中的课件模板“Template/") + name + L"”已损坏，无法制作课程，请重新安装本程序。";
      case CopyResult::TargetFailed:
        return L"初始化课程出错，请稍后重试。";
    }
  }
  return {};
}

bool DeleteCourseFolderOfThisRun(ComposerState& state) {
  if (!state.madeCourseFolder || state.courseFolder.empty()) return true;
  const std::string folder = platform::ToUtf8(state.courseFolder);
  std::string failed;
  // A folder that is already gone counts as deleted, and the flag is cleared with it.
  if (!platform::StatPath(folder, false)) {
    state.madeCourseFolder = false;
    return true;
  }
  if (!platform::RemoveTree(folder, &failed)) {
    LOG(ERROR) << "课程删除失败 " << failed << ": " << std::strerror(errno);
    // The flag stays set here, so the deletion can be tried again.
    return false;
  }
  state.madeCourseFolder = false;
  return true;
}

}  // namespace composer
