/*
 * Decides whether a typed title and lecturer can become a new course, without creating anything on
 * disk. The checks run from blank fields through lengths and refused characters to an existing
 * folder, and the first that fails supplies the message. The texts come back trimmed and
 * converted, so callers should use the returned ones.
 */
#include "CourseInfoCheck.h"

#include "ComposerState.h"
#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/text.h"

namespace composer {

const wchar_t kSpecialCharMessage[] =
    L"课程名称不能包含特殊符号,如\\ % / : * ? \" < > | + # =^等";

namespace {

constexpr std::size_t kMaxLaunchAndTitle = 220;
constexpr std::size_t kMaxLecturer = 30;
// Counted in UTF-8 bytes: 86 Chinese characters of three bytes each make 258 and are refused,
// although the character limit would allow them.
constexpr std::size_t kMaxTitleBytes = 255;  // one folder name

const wchar_t kWarning[] = L"警告";
const wchar_t kNotice[] = L"提示";
const wchar_t kWarningIcon[] = L"skin_popup_warning";

std::wstring TrimBlanks(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

// Title, lecturer and folder stay empty in a refusal, so callers must look at the message first.
CourseInfoCheck Refuse(std::wstring text, const wchar_t* caption, std::wstring icon, bool over) {
  CourseInfoCheck check;
  check.message = CourseInfoMessage{std::move(text), caption, std::move(icon), over};
  return check;
}

}  // namespace

bool ContainsNameSpecialChar(std::wstring& text) {
  // Converting first lets a full-width question mark be caught by the same list as "?". The
  // caller's text stays converted.
  ToHalfWidth(text);
  for (wchar_t c : text) {
    if (c < 0x20 || c == 0x7f) return true;
    if (std::wstring_view(L"\\/:*?\"<>|+&#%=^").find(c) != std::wstring_view::npos) return true;
  }
  return false;
}

CourseInfoCheck CheckCourseInfo(const std::wstring& launchFolder, std::wstring title,
                                std::wstring lecturer) {
  title = TrimBlanks(title);
  lecturer = TrimBlanks(lecturer);
  if (title.empty() || lecturer.empty()) {
    return Refuse(L"课程标题或主讲人不能为空，请您输入。", kWarning, kWarningIcon, true);
  }
  // The folder name and its path must also fit the file system.
  if (launchFolder.size() + title.size() > kMaxLaunchAndTitle ||
      platform::ToUtf8(title).size() > kMaxTitleBytes ||
      platform::ToUtf8(JoinPath(launchFolder, title)).size() >= platform::kMaxPathBytes) {
    return Refuse(L"您输入的课程名称过长，请重新输入!", kNotice, {}, false);
  }
  if (lecturer.size() > kMaxLecturer) {
    return Refuse(L"主讲人姓名最长为30个字符，请重新输入!", kNotice, {}, false);
  }
  // Besides testing, these calls convert both texts; a success has passed through both, so the
  // folder below is built from the converted title.
  if (ContainsNameSpecialChar(title) || ContainsNameSpecialChar(lecturer)) {
    return Refuse(kSpecialCharMessage, kWarning, kWarningIcon, false);
  }
  const std::wstring folder = JoinPath(launchFolder, title);  // of the half-width title
  // A dangling link is taken as a course too: making the folder there would fail or follow it.
  if (platform::StatPath(platform::ToUtf8(folder), false)) {
    return Refuse(L"课程已存在,请重新输入。", kWarning, kWarningIcon, true);
  }
  CourseInfoCheck check;
  check.title = std::move(title);
  check.lecturer = std::move(lecturer);
  check.courseFolder = folder;
  return check;
}

}  // namespace composer
