// The station's update check: the update page's JSON, the version compared by its numbers, and
// PatchFetch started with the hand-off text when a newer station exists. It runs on a worker;
// nothing of it can stop or close the station. It should join the console's CCheckUpdate
// (same layer, these values as its parameters) once that is there.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tutorstation {

struct UpdateCheckOptions {
  std::string baseUrl;  // "update.base"
  std::string path = "/cms/qolmujsd/index.htm";
  std::string ownVersion;  // "%d.%d.%d"
  std::string title = "Vorek专业版教师端";
  std::chrono::milliseconds connectTimeout{1000};
  std::chrono::milliseconds totalTimeout{2000};
};

struct UpdateOffer {
  std::string version;  // curAppVersion
  std::string releaseDate, versionText, changeLog;  // desc split at "$$"
  std::string packageUrl, packageSize;
  bool force = false;
};

// Whether `page` ("1.0.10") is newer than `own` ("1.0.9"), part by part as numbers; a page
// version that is not dotted numbers is never newer.
bool IsNewerVersion(const std::string& page, const std::string& own);

// The page's offer when it names a newer version; nothing for no reply, a status other than
// 200, a body that is not a JSON object, or no newer version.
std::optional<UpdateOffer> FetchUpdateOffer(const UpdateCheckOptions& options);

// The hand-off text for PatchFetch, every value XML-escaped.
std::string HandOffText(const UpdateOffer& offer, const std::string& title,
                        const std::string& exePath);

// The whole check; starts `patchFetch` with the hand-off text as its one argument when an
// update is offered. True when PatchFetch was started.
bool RunUpdateCheck(const UpdateCheckOptions& options, const std::string& patchFetch,
                    const std::string& exePath);

}  // namespace tutorstation
