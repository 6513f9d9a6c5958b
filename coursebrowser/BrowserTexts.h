// The texts LessonBrowse shows or writes, in one place.
#pragma once

namespace browsertext {

inline constexpr const char* kProductName = "Tavix课件浏览器";
// The line break splits the tray tip into two lines.
inline constexpr const char* kTrayTip = "LessonBrowse\nTavix课件浏览器";
inline constexpr const char* kOpenWithComment = "使用Tavix课件浏览器打开";
inline constexpr const char* kEntryWriteFailed = "写入注册表失败，当前用户权限不足，浏览课件可能会不正常";
// The path of the missing page is appended directly after the colon.
inline constexpr const char* kPageMissing = "找不到要浏览的课件页面：";
inline constexpr const char* kPageChooserTitle = "打开";
// One filter with two patterns, separated by a blank as Qt expects.
inline constexpr const char* kPageFilter = "*.htm *.html";
inline constexpr const char* kPageDefaultName = "index.htm";
// Written without the dot, which the file dialog adds itself.
inline constexpr const char* kPageDefaultSuffix = "htm";

}  // namespace browsertext
