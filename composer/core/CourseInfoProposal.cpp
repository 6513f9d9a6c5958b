/*
 * Takes a proposed title and lecturer into the composer's state, or returns the message that says
 * why not. The folder is looked up but not created here.
 */
#include "CourseInfoProposal.h"

#include "foundation/QZUtils.h"
#include "platform/file_status.h"
#include "platform/text.h"

namespace composer {

namespace {

std::wstring TrimBlanks(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

}  // namespace

std::wstring AcceptCourseInfo(ComposerState& state, std::wstring title, std::wstring lecturer) {
  title = TrimBlanks(title);
  lecturer = TrimBlanks(lecturer);
  if (title.empty() || lecturer.empty()) return L"课程标题或主讲人不能为空，请您输入。";
  if (IsInvalidName(title) || IsInvalidName(lecturer)) {
    return L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等";
  }
  const std::wstring folder = JoinPath(state.launchFolder, title);
  if (platform::StatPath(platform::ToUtf8(folder), false)) return L"课程已存在,请重新输入。";
  // Written after the last check, so a refusal leaves the state as it was. "/c" with title "Intro"
  // gives "/c/Intro".
  state.courseFolder = folder;
  state.courseName = title;
  state.lecturer = lecturer;
  return {};
}

}  // namespace composer
