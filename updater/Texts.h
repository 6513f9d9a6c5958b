// The texts PatchFetch shows, in one table.
#pragma once

#include <string>

namespace texts {

inline constexpr wchar_t kCaptionTip[] = L"提示";
inline constexpr wchar_t kCaptionError[] = L"错误";
inline constexpr wchar_t kCaptionQuit[] = L"退出";

inline constexpr wchar_t kAlreadyRunning[] = L"检测到更新程序已在运行";
inline constexpr wchar_t kCannotStart[] = L"无法开始下载，请稍后重试";
inline constexpr wchar_t kWriteFailed[] = L"写入文件失败";
inline constexpr wchar_t kBadPackage[] = L"更新包无效";
inline constexpr wchar_t kNoSpace[] = L"磁盘空间不足，无法安装更新";
inline constexpr wchar_t kCertificateFailed[] = L"无法验证更新服务器的证书，已停止下载";
inline constexpr wchar_t kAddressRefused[] = L"更新地址不是安全的 https 地址，已拒绝下载";
inline constexpr wchar_t kNoVersion[] = L"更新包没有标明版本，未安装更新";
inline constexpr wchar_t kCutShort[] = L"下载不完整，请稍后重试";
inline constexpr wchar_t kTooSlow[] = L"下载速度过慢，已停止下载，请稍后重试";
inline constexpr wchar_t kProgramRunning[] =
    L"检测到程序正在运行，点击确定后将关闭程序并开始安装更新，请保存当前工作。";
inline constexpr wchar_t kQuitWhileBusy[] = L"正在更新中，是否退出？";
inline constexpr wchar_t kInstalling[] = L"安装中...";

// A package of another version than the update page announced.
inline std::wstring WrongVersion(const std::wstring& package, const std::wstring& announced) {
  return L"更新包的版本 " + package + L" 不是公布的新版本 " + announced + L"，未安装更新";
}
// A package that is not newer than the installed suite.
inline std::wstring NotNewer(const std::wstring& package, const std::wstring& installed) {
  return L"更新包的版本 " + package + L" 不比已安装的版本 " + installed + L" 新，未安装更新";
}

// "升级中：42%"
inline std::wstring ProgressText(int percent) { return L"升级中：" + std::to_wstring(percent) + L"%"; }

}  // namespace texts
