/*
 * Copies template folders into place and can check beforehand that they are complete. CopyFolder
 * tidies the two paths and hands them to the recursive CopyTree, whose result tells whether the
 * source or the target side failed. MissingTemplate is a separate check that compares a template
 * with the list from TemplateFiles.
 */
#include "course/FolderCopy.h"

#include <glog/logging.h>

#include <optional>

#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

CopyResult CopyTree(const std::string& source, const std::string& target) {
  // Opened before the target is created, so an unreadable source leaves no empty folder behind.
  const platform::FolderHandle folder = platform::FolderHandle::Open(source);
  if (!folder.IsOpen()) {
    LOG(ERROR) << "template copy: " << source << " cannot be read";
    return CopyResult::SourceUnreadable;
  }
  if (!IsDirectory(target.c_str()) && !platform::MakeFolders(target)) return CopyResult::TargetFailed;
  for (const platform::DirEntry& entry : folder.List()) {
    const std::string from = source + "/" + entry.name;
    // Cutting the source off leaves the slash and the name: /t/a/x under /t/a gives /x, which is
    // appended to the target.
    const std::string to = target + from.substr(source.size());
    switch (entry.type) {
      case platform::EntryType::Folder:
        if (const CopyResult r = CopyTree(from, to); r != CopyResult::Copied) return r;
        break;
      case platform::EntryType::File: {
        // An empty optional means a failed read; a file of zero bytes has a value and is copied
        // normally.
        std::optional<std::string> bytes = platform::ReadFile(from);
        if (!bytes) {
          LOG(ERROR) << "template copy: " << from << " cannot be read";
          return CopyResult::SourceUnreadable;
        }
        if (!platform::WriteFileAtomic(to, *bytes)) {
          LOG(ERROR) << "template copy: " << from << " could not be copied to " << to;
          return CopyResult::TargetFailed;
        }
        break;
      }
      // Other entries do not stop the copy, which can still end as Copied.
      default:
        LOG(WARNING) << "template copy: " << from << " is no file or folder and is left out";
        break;
    }
  }
  return CopyResult::Copied;
}

}  // namespace

// Trailing slashes are trimmed, but a lone / is kept, as it would otherwise become an empty path.
CopyResult CopyFolder(const std::wstring& source, const std::wstring& target) {
  std::string from = platform::ToUtf8(source), to = platform::ToUtf8(target);
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  if (!IsDirectory(from.c_str())) {
    LOG(ERROR) << "template " << from << " is missing; nothing copied";
    return CopyResult::SourceUnreadable;
  }
  return CopyTree(from, to);
}

std::vector<std::string> TemplateFiles(const std::string& name) {
  if (name == "Course" || name == "Course_bigVideo") return {"index.html"};
  return {"js/jwplayer.js", "js/jquery.min.js", "js/init.min.js", "css/player.css", "model/images/wait.png"};
}

// Returns the first incomplete template relative to the program folder, such as Template/Course,
// or an empty string if all are complete. One absent file counts like an absent folder.
std::wstring MissingTemplate(const std::wstring& programFolder, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    const std::wstring relative = std::wstring(L"Template/") + name;
    const std::string folder = platform::ToUtf8(programFolder + L"/" + relative);
    if (!IsDirectory(folder.c_str())) return relative;
    for (const std::string& file : TemplateFiles(platform::ToUtf8(name))) {
      if (platform::IsFile(folder + "/" + file)) continue;
      LOG(ERROR) << "the template " << folder << " lacks " << file;
      return relative;
    }
  }
  return {};
}
