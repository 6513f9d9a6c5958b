// The messages an export shows: a box when the program has a window system, else a log line.
#pragma once

#include <functional>
#include <string>

#include "SlideBackend.h"

namespace slideraster {

inline constexpr char kMessageCaption[] = "错误";
inline constexpr char kEmptyDeckText[] = "PPT为空，请重新导入！";

// "组件异常", "内存异常", "文件异常" or "未知异常" for an error that starting the office raised.
const char* StartErrorText(BackendError::Kind kind);

// Replaces the box (tests); an empty hook brings the box back.
using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;
void SetMessageHook(MessageHook hook);

// The hook, else a modal box on the GUI thread when a Qt Widgets application runs, else a log
// line. Always logged.
void ShowMessage(const std::string& text);

}  // namespace slideraster
