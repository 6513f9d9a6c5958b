/*
 * Renames a course in two steps: PlanRename checks the texts and works out the new path without
 * touching the disk, and ApplyRename carries out a plan whose error is empty. Moving the folder
 * comes first and decides the result the teacher sees. The record, the chapters' descriptions and
 * the package follow, and a failure among these files does not undo the move.
 */
#include "CourseRename.h"

#include "CourseCommands.h"
#include "CourseFolder.h"

#include "course/ComposerPackage.h"
#include "course/CourseUtil.h"
#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

using platform::ToUtf8;

namespace {

// This is only the text shown in the messages; IsInvalidName makes the decision, so a change here
// does not change what is accepted.
constexpr wchar_t kSpecialChars[] = L"\\ % / : * ? \" < > | + # =^等";

std::wstring WithoutTrailingBlanks(std::wstring text) {
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

}  // namespace

// "2024-03-05 10:20:30" gives "20240305". Without a blank the whole text is taken.
std::wstring RenameDatePart(const std::wstring& createTime) {
  std::wstring date = createTime.substr(0, createTime.find(L' '));
  std::erase(date, L'-');
  return date;
}

RenamePlan PlanRename(const CourseRecord& course, std::wstring name, std::wstring teacher) {
  RenamePlan plan;
  name = WithoutTrailingBlanks(std::move(name));
  teacher = WithoutTrailingBlanks(std::move(teacher));
  if (IsInvalidName(name)) {
    plan.error = std::wstring(L"课程名称不能包含特殊符号,如") + kSpecialChars;
    return plan;
  }
  if (IsInvalidName(teacher)) {
    plan.error = std::wstring(L"教师名称不能包含特殊符号,如") + kSpecialChars;
    return plan;
  }
  const std::wstring tooLong = L"您输入的课程名称过长，请重新输入!";
  // The old path is counted whole, its last folder included: a path of 200 characters leaves 20
  // for the name.
  if (220 < course.Path.size() + name.size()) {
    plan.error = tooLong;
    return plan;
  }
  if (teacher.size() > 40) {
    plan.error = L"您输入的教师名过长，请重新输入!";
    return plan;
  }
  // Compared after the blanks were dropped, so adding blanks at the end counts as no change.
  if (name == course.Name && teacher == course.TeacherName) {
    plan.error = L"信息未修改，请重新输入!";
    return plan;
  }
  std::wstring folderName = name + L"-" + teacher + L"-" + RenameDatePart(course.CreateTime);
  if (IsInvalidName(folderName)) {  // over 255 bytes as one folder name
    plan.error = tooLong;
    return plan;
  }
  // With a slash left at the end, rfind would stop there and the new folder would be placed inside
  // the old one.
  const std::wstring path = WithoutTrailingSlashes(course.Path);
  plan.newPath = path.substr(0, path.rfind(L'/') + 1) + folderName;
  plan.name = std::move(name);
  plan.teacher = std::move(teacher);
  return plan;
}

void SetChildText(CXmlFile& xml, const std::wstring& path, const std::wstring& child,
                  const std::wstring& text) {
  const pugi::xml_node element = CXmlFile::ChildNoCase(xml.FindElement(path), ToUtf8(child));
  // A missing or empty child gives a null node, and the text is then added. Only a first child
  // that is not an element has its value replaced.
  const pugi::xml_node first = element.first_child();
  if (first && first.type() != pugi::node_element)
    xml.SetChildValue(path, child, text);
  else
    xml.AddTextToChild(path, child, text);
}

bool CourseRenameXML(const std::wstring& name, const std::wstring& teacher,
                     const std::wstring& chapterPath) {
  // The course is the chapter's parent, so chapterPath must come without a slash at its end:
  // "/c/001" gives "/c", but "/c/001/" would give "/c/001".
  const std::wstring course = chapterPath.substr(0, chapterPath.rfind(L'/'));
  const std::wstring description =
      chapterPath + (platform::IsFile(ToUtf8(course + L"/config.xml"))
                         ? L"/data/tavixPresentation.xml"
                         : L"/TavixFlash/Data/tavixPresentation.xml");
  if (!platform::IsFile(ToUtf8(description))) return false;
  CXmlFile xml;
  if (!xml.Load(description)) {
    LOG(WARNING) << "CourseRenameXML: " << ToUtf8(description) << " does not parse; kept as "
                 << platform::CopyAsideBroken(ToUtf8(description));
    return false;
  }
  LOG(INFO) << "CourseRenameXML tavixPresentation.xml";
  SetChildText(xml, L"presentation/properties", L"title", name);
  SetChildText(xml, L"presentation/presenter", L"name", teacher);
  const bool saved = xml.Save();
  LOG(INFO) << (saved ? "Save courses xml success." : "Save courses xml failed.");
  return saved;
}

std::wstring ApplyRename(CourseRecord& course, const RenamePlan& plan) {
  LOG(INFO) << "SRenameWnd::ModifyCourseDirectory";
  const std::string from = ToUtf8(WithoutTrailingSlashes(course.Path));
  const auto status = platform::StatPath(from, /*followLink=*/false);
  if (!status || status->type != platform::EntryType::Folder) return L"该课程不存在,无法修改信息";
  if (!platform::RenameNoReplace(from, ToUtf8(plan.newPath))) {
    // Kept at once, because the logging below may change errno.
    const int error = errno;
    LOG(ERROR) << "rename " << from << ": " << std::strerror(error);
    if (error == EEXIST) return L"课程名已存在，请修为其他名称";
    if (error == ENOENT) return L"该课程不存在,无法修改信息";
    return L"课程重命名失败，请重新修改";
  }
  // The folder has moved by now, so the record takes the new path before the steps that build on
  // it.
  course.Name = plan.name;
  course.TeacherName = plan.teacher;
  course.Path = plan.newPath;
  if (course.Status == 3) course.Status = 4;
  for (CourseChapter& chapter : course.Chapters) {
    const std::wstring chapterPath = WithoutTrailingSlashes(chapter.Path);
    // Only the chapter's last folder name is kept: "/c/old/001" becomes the new path followed by
    // "/001".
    chapter.Path = plan.newPath + chapterPath.substr(chapterPath.rfind(L'/'));
    CourseRenameXML(plan.name, plan.teacher, chapter.Path);
  }
  const CoursePage page = PageOfCourse(course.CourseType, course.Path);
  const int written = page == CoursePage::Composer
                          ? WriteComposerPackage(course.Name, course.Path, ComposerTotalSeconds(course.Path))
                          : WriteCoursePackage(course.Name, course.Path, page == CoursePage::Player);
  // Logged only, since the folder and the record already carry the new name and the rename counts
  // as done.
  if (written != 0)
    LOG(ERROR) << "rename: the package of " << ToUtf8(course.Path) << " was not rewritten";
  return {};
}
