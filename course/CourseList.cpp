#include "course/CourseList.h"

#include <filesystem>
#include <optional>

#include <glog/logging.h>

#include "course/QZUtils.h"
#include "xml/XmlFile.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

CourseList g_vecCourseList;
std::vector<CourseRecord*> g_vecFoundCourseList;

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kListPath[] = L"CourseList/SingCourseList";

// Entries of courses on a disk that is not there now, written back unchanged at each save.
pugi::xml_document& KeptEntries() {
  static pugi::xml_document kept;
  return kept;
}

// Set when the list could not be read and could not be copied aside either: it is not
// written over until a copy succeeds.
bool g_brokenFileUnkept = false;
// Set when the list could not be read at all: it is not replaced by an empty list.
bool g_unreadableFile = false;
// What the teacher is told about the list at start-up; empty when all is well.
std::wstring g_loadProblem;

std::wstring ChildText(pugi::xml_node node, const char* name) {
  return platform::FromUtf8(CXmlFile::ChildNoCase(node, name).text().get());
}

int ChildInt(pugi::xml_node node, const char* name) {
  return WideTextToInt(ChildText(node, name));
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void AppendText(pugi::xml_node parent, const char* name, const std::wstring& text) {
  parent.append_child(name).text().set(platform::ToUtf8(text).c_str());
}

// Starts ListMigrator on the list and waits for it; true when it ended with success.
bool RunListMigrator(const std::string& listPath, std::chrono::milliseconds timeout) {
  const std::string program = platform::ProgramPath("ListMigrator");
  LOG(INFO) << "LoadCourseList: upgrading the old course list with " << program;
  platform::ChildProcess child = platform::ChildProcess::Start(program, {listPath});
  if (!child.started()) {
    LOG(ERROR) << "LoadCourseList: cannot start " << program;
    return false;
  }
  std::optional<int> code = child.Wait(timeout);
  if (!code) {
    LOG(ERROR) << "LoadCourseList: ListMigrator did not end in time and was stopped";
    child.Terminate();
    return false;
  }
  if (*code != 0) {
    LOG(ERROR) << "LoadCourseList: ListMigrator failed with exit code " << *code;
    return false;
  }
  return true;
}

// True when a copy aside of the file with the same bytes exists already: the teacher was told.
bool KeptAsideBefore(const std::string& path, const std::string& bytes) {
  const fs::path file(path);
  const std::string prefix = file.filename().string() + ".broken-";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    if (platform::ReadFile(entry.path().string()) == bytes) return true;
  }
  return false;
}

void KeepUnreadableList(const std::string& path) {
  g_unreadableFile = true;
  const std::optional<std::string> bytes = platform::ReadFile(path);
  if (bytes && KeptAsideBefore(path, *bytes)) {
    LOG(WARNING) << "LoadCourseList: " << path << " still cannot be read; it was kept aside before";
    return;
  }
  const std::string copy = platform::CopyAsideBroken(path);
  g_brokenFileUnkept = copy.empty();
  LOG(ERROR) << "LoadCourseList: " << path << " cannot be read; the course list starts empty"
             << (copy.empty() ? "; it could not be kept aside" : "; it is kept as " + copy);
  g_loadProblem = L"课程列表文件 " + platform::FromUtf8(path) + L" 无法读取，课程列表暂时为空。";
  if (!copy.empty()) g_loadProblem += L"原文件已另存为 " + platform::FromUtf8(copy) + L"。";
}

}  // namespace

std::string CourseListFilePath() { return platform::UserFolder() + "vorekprocourses.xml"; }

int UploadStateOf(int status) {
  switch (status) {
    case 2:
    case 4:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

bool IsOldCourseListEncoding(const pugi::xml_document& document) {
  for (pugi::xml_node node : document.children()) {
    for (pugi::xml_attribute attr : node.attributes()) {
      if (!CXmlFile::EqualsNoCase(attr.name(), "version") ||
          !CXmlFile::EqualsNoCase(attr.value(), "1.0")) {
        continue;
      }
      for (pugi::xml_attribute enc : node.attributes()) {
        if (CXmlFile::EqualsNoCase(enc.name(), "encoding")) {
          return std::string_view(enc.value()) == "GB2312";
        }
      }
      return false;
    }
  }
  return false;
}

void ReadCourseList(CXmlFile& xml, const std::wstring& path, const std::wstring& element,
                    CourseList& list, pugi::xml_node kept) {
  const std::string name = platform::ToUtf8(element);
  for (pugi::xml_node entry : xml.FindElement(path).children()) {
    if (entry.type() != pugi::node_element || !CXmlFile::EqualsNoCase(entry.name(), name)) {
      continue;
    }
    const std::wstring coursePath = ChildText(entry, "Path");
    const std::string folder = WithoutTrailingSlash(platform::ToUtf8(coursePath));
    std::error_code ec;
    if (folder.empty() || !fs::exists(folder, ec)) {
      // A folder that cannot be looked at (no access to its parent) is not known to be gone,
      // nor is one whose parent is missing or empty: a disk that is out leaves its mount
      // point, if any, empty.
      const bool unknown = static_cast<bool>(ec);
      const fs::path parent = fs::path(folder).parent_path();
      std::error_code parentError;
      const bool parentEmpty = fs::is_directory(parent, parentError) && fs::is_empty(parent, parentError);
      if (!folder.empty() && (unknown || !fs::exists(parent, ec) || parentEmpty) && kept) {
        LOG(INFO) << "ReadCourseList: " << folder << " is on a missing disk; its entry is kept";
        kept.append_copy(entry);
      } else {
        LOG(INFO) << "ReadCourseList: " << folder << " is gone; its entry is dropped";
      }
      continue;
    }
    auto record = std::make_unique<CourseRecord>();
    record->Path = coursePath;
    record->Name = ChildText(entry, "Name");
    record->Status = ChildInt(entry, "Status");
    record->UploadState = UploadStateOf(record->Status);
    record->CourseType = ChildInt(entry, "CourseType");
    record->PublishURL = ChildText(entry, "PublishURL");
    record->CreateTime = ChildText(entry, "CreateTime");
    record->TeacherName = ChildText(entry, "TeacherName");
    record->LastModTime = ChildText(entry, "LastModTime");
    for (pugi::xml_node chapter : CXmlFile::ChildNoCase(entry, "Chapters").children()) {
      if (chapter.type() != pugi::node_element) continue;
      record->AddChapter(ChildText(chapter, "Name"), ChildText(chapter, "Path"));
    }
    record->FromFile = true;
    list.push_back(std::move(record));
  }
}

void WriteCourseList(CXmlFile& xml, const std::wstring& path, const std::wstring& element,
                     const CourseList& list) {
  pugi::xml_node parent = xml.FindElement(path);
  if (!parent) return;
  const std::string name = platform::ToUtf8(element);
  for (const auto& record : list) {
    pugi::xml_node course = parent.append_child(name.c_str());
    AppendText(course, "Name", record->Name);
    AppendText(course, "Path", record->Path);
    // A publication still running when the list is saved counts as broken off.
    course.append_child("Status").text().set(record->Status == 1 ? 2 : record->Status);
    course.append_child("CourseType").text().set(record->CourseType);
    AppendText(course, "PublishURL", record->PublishURL);
    AppendText(course, "TeacherName", record->TeacherName);
    AppendText(course, "CreateTime", record->CreateTime);
    AppendText(course, "LastModTime", record->LastModTime);
    pugi::xml_node chapters = course.append_child("Chapters");
    for (const CourseChapter& chapter : record->Chapters) {
      pugi::xml_node node = chapters.append_child("Chapter");
      AppendText(node, "Name", chapter.Name);
      AppendText(node, "Path", chapter.Path);
    }
  }
}

int LoadCourseList(std::chrono::milliseconds migratorTimeout) {
  const std::string path = CourseListFilePath();
  const std::wstring widePath = platform::FromUtf8(path);
  KeptEntries().reset();
  g_brokenFileUnkept = false;
  g_unreadableFile = false;
  g_loadProblem.clear();
  CXmlFile xml;
  std::error_code ec;
  if (!xml.Load(widePath)) {
    if (fs::exists(path, ec)) KeepUnreadableList(path);
    return 1;
  }
  CXmlFile upgraded;
  CXmlFile* read = &xml;
  if (IsOldCourseListEncoding(xml.Document())) {
    // The upgrader writes atomically, so the file holds the old list or the new one; the old
    // layout has the same elements and is read as it stands (decoded from GB2312).
    const bool migrated = RunListMigrator(path, migratorTimeout);
    if (upgraded.Load(widePath)) read = &upgraded;
    if (IsOldCourseListEncoding(read->Document())) {
      LOG(WARNING) << "LoadCourseList: " << (migrated ? "the upgrader left " : "reading ") << path
                   << " in the old layout";
      // The next save writes the current layout; the original stays beside it, as the
      // upgrader keeps it.
      const std::string backup = path + ".bk";
      const std::optional<std::string> bytes = platform::ReadFile(path);
      if (!fs::exists(backup, ec) && (!bytes || !platform::WriteFileAtomic(backup, *bytes)))
        LOG(ERROR) << "LoadCourseList: cannot keep the old list as " << backup;
    }
  }
  ReadCourseList(*read, kListPath, L"Course", g_vecCourseList, KeptEntries());
  LOG(INFO) << "LoadCourseList: " << g_vecCourseList.size() << " courses";
  return 1;
}

std::wstring CourseListLoadProblem() { return g_loadProblem; }

bool SaveCourseList() {
  CXmlFile xml;
  xml.AddNode(L"", L"CourseList", L"");
  xml.AddNode(L"CourseList", L"SingCourseList", L"");
  WriteCourseList(xml, kListPath, L"Course", g_vecCourseList);
  pugi::xml_node parent = xml.FindElement(kListPath);
  for (pugi::xml_node entry = KeptEntries().first_child(); entry;) {
    const pugi::xml_node next = entry.next_sibling();
    const std::wstring keptPath = ChildText(entry, "Path");
    bool loaded = false;
    for (const auto& record : g_vecCourseList) loaded = loaded || record->Path == keptPath;
    if (loaded) {
      KeptEntries().remove_child(entry);  // the course is back in the list
    } else {
      parent.append_copy(entry);
    }
    entry = next;
  }
  const std::string path = CourseListFilePath();
  if (g_unreadableFile && g_vecCourseList.empty() && !KeptEntries().first_child()) {
    LOG(INFO) << "SaveCourseList: " << path << " could not be read and nothing was added; it is "
              << "left as it is";
    return true;
  }
  std::error_code ec;
  if (g_brokenFileUnkept && fs::exists(path, ec) && platform::CopyAsideBroken(path).empty()) {
    LOG(ERROR) << "SaveCourseList: " << path << " could not be read or kept aside; it is not "
               << "written over";
    return false;
  }
  const bool ok = xml.SaveAs(platform::FromUtf8(path));
  if (ok) {
    g_brokenFileUnkept = false;
    g_unreadableFile = false;
    LOG(INFO) << "SaveCourseList: " << g_vecCourseList.size() << " courses written";
  } else {
    LOG(ERROR) << "SaveCourseList: could not write " << path;
  }
  return ok;
}

void FreeCourseList() {
  g_vecFoundCourseList.clear();
  g_vecFoundCourseList.shrink_to_fit();
  g_vecCourseList.clear();
  g_vecCourseList.shrink_to_fit();
  KeptEntries().reset();
}
