// The update check: the update page's reply, the version compare and the hand-off to PatchFetch.
// The fetch blocks (at most about 2 s), so start-up runs _CheckUpdate on a worker and
// StartPatchFetch on the GUI thread before the main window shows. TutorStation runs the same
// check with its own page, version and title.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"

// A dotted version compared field by field as numbers, missing fields 0. False when either
// text holds a field that is no decimal number.
bool IsNewerVersion(const std::string& server, const std::string& own);
// Whether `version` is the `announced` one: each announced field equals `version`'s field there,
// so the station's three-field version names the four-field build. False for a field that is
// no decimal number.
bool IsVersion(const std::string& version, const std::string& announced);

// desc as "<date>$$<version>$$<change log>", split at its first two "$$"; a part with no "$$"
// before it is empty and nothing else is cut.
struct UpdateDesc {
  std::wstring date, version, changeLog;
};
UpdateDesc SplitUpdateDesc(const std::wstring& desc);

// '&', '<', '>', '"' and '\'' as entities, so a value stays one text in the hand-off.
std::wstring XmlEscapeText(const std::wstring& text);

class CCheckUpdate {
 public:
  // Starts a program with its arguments; true when it started.
  using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;

  // `ownVersion`: this build's four-field version (TAVIX_VERSION_*) when empty. `title`
  // names the product in the hand-off.
  explicit CCheckUpdate(std::string ownVersion = {}, std::wstring title = L"Vorek专业版");

  // The setting update.base with `path`.
  static std::string PageAddress(const std::string& path = "/cms/qolmu/index.htm");

  // Fetches and reads the page over https only: 1 when an update is needed. A status other
  // than 200 (or no reply) clears g_bOnline; an address that is not https is refused unfetched.
  int _CheckUpdate(const std::string& address);
  bool NeedUpdate() const;

  // The hand-off text: one XML fragment, every value escaped; is_force says `force`. Beside
  // the version text of desc, which is only shown, `app_version` carries curAppVersion, the
  // dotted version the package is checked against.
  std::wstring HandOffText(const std::string& exePath, bool force) const;
  // Starts PatchFetch with the hand-off as its one argument. 1 when the update is compulsory
  // and PatchFetch started: the console then waits for it (WaitForPatchFetch); else 0.
  int StartPatchFetch(const std::string& patchFetch, const std::string& exePath,
                      const Launcher& launcher) const;

  std::chrono::milliseconds connectTimeout{1000};
  std::chrono::milliseconds totalTimeout{2000};

  int enforce = 0;
  int important = 0;
  std::wstring apkUrl;
  std::wstring desc;
  std::wstring appSize;
  std::wstring curAppVersion;

 private:
  std::string ownVersion_;
  std::wstring title_;
};

// The console's part in a compulsory update: it shows nothing until PatchFetch has ended.
// PatchFetch ends the console itself once the new suite is downloaded and checked, just before
// the swap; PatchFetch's own end therefore means the update did not happen (refused, failed,
// declined, PatchFetch killed), and the console starts. Nothing of this rests on a file.
void WaitForPatchFetch(platform::ChildProcess& patchFetch);
