// The usage events the console reports: each code with its fixed description.
#pragma once

struct UsageEvent {
  const wchar_t* code;
  const wchar_t* desc;
};

namespace usage {
inline constexpr UsageEvent kAppStart{L"appStart", L"start"};
inline constexpr UsageEvent kAppEnd{L"appEnd", L"end"};
inline constexpr UsageEvent kLogin{L"login", L"登录"};
inline constexpr UsageEvent kLoginOut{L"loginOut", L"注销"};    // the user name as the course
inline constexpr UsageEvent kUploadOpenFail{L"upload", L"openFail"};
inline constexpr UsageEvent kUploadAttemptsUsedUp{L"upload", L"Attempts have been used up"};
inline constexpr UsageEvent kStartShare{L"startShare", L"发布"};
inline constexpr UsageEvent kCancelShare{L"cancelShare", L"取消发布"};
inline constexpr UsageEvent kShare{L"share", L"分享"};
inline constexpr UsageEvent kVideoWatch{L"videoWatch", L"观看"};
inline constexpr UsageEvent kVideoCut{L"videoCut", L"裁剪"};
inline constexpr UsageEvent kRename{L"Rename", L"重命名"};       // the new course name
inline constexpr UsageEvent kDelete{L"delete", L"删除"};
inline constexpr UsageEvent kHotKey{L"hotKey", L"快捷键"};       // the key's name ("F9") as the course
}  // namespace usage
