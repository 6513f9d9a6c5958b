// The update hand-off: the one argument PatchFetch is started with. It says what the new
// version is, where its package lies and which program it replaces; the notice is built from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UpdInfo {
  std::wstring title;
  std::wstring version;      // shown: the version text of the update page's desc
  std::wstring app_version;  // checked: the page's dotted curAppVersion
  std::wstring time;
  std::wstring size;
  std::wstring url;
  std::wstring desc;  // "||" already turned into line feeds
  std::wstring exepath;
  bool is_force = false;
};

// The run of '"' at the end is removed, then the run at the start; quotes inside stay.
std::wstring TrimQuotes(std::wstring_view text);

// Reads the hand-off: quotes trimmed, the rest parsed as XML with pugixml's default options,
// the children of `upd_info` copied (a missing one, or a missing `upd_info`, gives an empty
// text), `is_force` true when it reads "TRUE" upper-cased, every "||" of `desc` a line feed
// (left to right, without overlap). Nothing when the XML does not parse.
std::optional<UpdInfo> ParseCmdLine(std::wstring_view commandLine);

// The program a hand-off may replace: "StudioConsole" or "TutorStation" in `programFolder`,
// given by an absolute path. Its path with links resolved (as /proc names a running program),
// or empty for any other path.
std::string ReplacedProgram(const std::wstring& exepath, const std::string& programFolder);

// One piece of the notice in one font size. The view shows the pieces as plain text, so
// nothing of the hand-off is ever read as markup.
struct NoticeRun {
  std::wstring text;
  int pixelSize = 18;
};

// Title and version run together in size 30, then in size 18 the line of "发布日期：" with the
// date, two blanks, "大小：" and the size, the line "更新日志：" and the change log. An update
// of this version that failed before is offered again with its reason, `lastFailure`.
std::vector<NoticeRun> FormatNotice(const UpdInfo& info, const std::wstring& lastFailure = {});

// The reason the update to this hand-off's app_version failed before (ReadFailedUpdate of
// `program`, the replaced program's path), or empty: a record of another version, or none.
std::wstring EarlierFailure(const std::string& program, const UpdInfo& info);
