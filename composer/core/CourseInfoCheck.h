// What the course information dialog decides when the user presses "确定": the message to
// show, or the new course's title, lecturer and folder.
#pragma once

#include <optional>
#include <string>

namespace composer {

struct CourseInfoMessage {
  std::wstring text;
  std::wstring caption;
  std::wstring iconSkin;    // empty: no icon
  bool overDialog = false;  // shown over the dialog, else without a parent
};

struct CourseInfoCheck {
  std::optional<CourseInfoMessage> message;  // set: the dialog stays open
  std::wstring title;                        // trimmed, half-width
  std::wstring lecturer;
  std::wstring courseFolder;
};

// The checks in their order. `launchFolder` is where the course is made.
CourseInfoCheck CheckCourseInfo(const std::wstring& launchFolder, std::wstring title,
                                std::wstring lecturer);

// "课程名称不能包含特殊符号,如\ % / : * ? " …": also given by the path edit as it refuses a key.
extern const wchar_t kSpecialCharMessage[];

// Turns `text` into its half-width form and tells whether it holds one of the 15 refused
// characters (\ / : * ? " < > | + & # % = ^) or a control character.
bool ContainsNameSpecialChar(std::wstring& text);

}  // namespace composer
