/*
 * Reads the hand-off argument, settles which program it may replace and builds the notice.
 * ParseCmdLine only copies texts and does not judge them; ReplacedProgram checks exepath, and the
 * path it returns is what EarlierFailure expects. The reason found there goes into FormatNotice as
 * its last piece.
 */
#include "HandOff.h"

#include <pugixml.hpp>

#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "updatecheck/FailedUpdate.h"

namespace {

std::wstring ChildText(const pugi::xml_node& parent, const char* name) {
  return platform::FromUtf8(parent.child(name).child_value());
}

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

std::wstring BarsToLineFeeds(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skipping the second bar keeps pairs from overlapping: "a|||b" becomes "a", a line feed and
    // "|b".
    if (text[i] == L'|' && i + 1 < text.size() && text[i + 1] == L'|') {
      out += L'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::wstring TrimQuotes(std::wstring_view text) {
  const std::size_t end = text.find_last_not_of(L'"');
  // Empty text and text made of quotes alone end here, so the search for the first other character
  // below cannot fail.
  if (end == std::wstring_view::npos) return {};
  text = text.substr(0, end + 1);
  return std::wstring(text.substr(text.find_first_not_of(L'"')));
}

std::optional<UpdInfo> ParseCmdLine(std::wstring_view commandLine) {
  const std::string xml = platform::ToUtf8(TrimQuotes(commandLine));
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return std::nullopt;
  const pugi::xml_node root = doc.child("upd_info");
  UpdInfo info;
  info.title = ChildText(root, "title");
  info.version = ChildText(root, "version");
  info.app_version = ChildText(root, "app_version");
  info.time = ChildText(root, "time");
  info.size = ChildText(root, "size");
  info.url = ChildText(root, "url");
  info.desc = BarsToLineFeeds(ChildText(root, "desc"));
  info.exepath = ChildText(root, "exepath");
  info.is_force = UpperAscii(ChildText(root, "is_force")) == L"TRUE";
  return info;
}

std::string ReplacedProgram(const std::wstring& exepath, const std::string& programFolder) {
  namespace fs = std::filesystem;
  const std::string path = platform::ToUtf8(exepath);
  const std::size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return {};
  const std::string name = path.substr(slash + 1);
  if (name != "StudioConsole" && name != "TutorStation") return {};
  std::error_code error;
  // Only the folder is resolved, so it must exist while the program file need not. For
  // "/StudioConsole" the slash is at 0 and the part before it would be empty, hence "/".
  const fs::path folder = fs::canonical(slash == 0 ? "/" : path.substr(0, slash), error);
  if (error) return {};
  // Both sides are resolved before comparing, so a linked folder that leads to programFolder is
  // accepted, and a path that leads elsewhere through ".." is not.
  const fs::path ours = fs::canonical(programFolder, error);
  if (error || folder != ours) return {};
  return (folder / name).string();
}

std::vector<NoticeRun> FormatNotice(const UpdInfo& info, const std::wstring& lastFailure) {
  std::vector<NoticeRun> runs{
      {info.title + info.version + L"\n", 30},
      {L"发布日期：" + info.time + L"  大小：" + info.size + L"\n更新日志：\n" + info.desc, 18},
  };
  if (!lastFailure.empty()) runs.push_back({L"\n\n上次未能安装：" + lastFailure, 18});
  return runs;
}

std::wstring EarlierFailure(const std::string& program, const UpdInfo& info) {
  // "/opt/suite/StudioConsole" gives "StudioConsole"; without a slash, npos + 1 is 0 and the whole
  // text is used.
  const std::optional<FailedUpdate> failed = ReadFailedUpdate(program.substr(program.rfind('/') + 1));
  // Versions are compared as text, so "1.2" and "1.2.0" count as different.
  if (!failed || failed->version != platform::ToUtf8(info.app_version)) return {};
  return platform::FromUtf8(failed->reason);
}
