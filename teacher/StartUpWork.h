// The start-up work that must not hold up the station: the update check and the presentation
// add-in's registration, each on a worker. Both are the console's code with the station's
// page, title, version and library; nothing of them can stop or close the station.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tutorstation {

inline constexpr char kUpdatePagePath[] = "/cms/qolmujsd/index.htm";
inline constexpr wchar_t kUpdateTitle[] = L"Vorek专业版教师端";
inline constexpr char kAddinLibrary[] = "SlideHookTutor.so";

// The station's own version, three fields ("%d.%d.%d").
std::string StationVersion();

// The update check against `page`: when it offers a version newer than `ownVersion`,
// `patchFetch` starts with the hand-off naming `exePath`, compulsory or not, and the station
// goes on. True when PatchFetch was started.
bool RunUpdateCheck(const std::string& page, const std::string& ownVersion,
                    const std::string& patchFetch, const std::string& exePath);

class StartUpWork {
 public:
  // `programFolder` holds PatchFetch, TutorStation, regsvr and the add-in; the add-in's copy
  // goes to `appData` (ends with "/").
  StartUpWork(const std::string& programFolder, const std::string& appData);
  ~StartUpWork();  // joins both; the registration's wait ends at once, the check is bounded
  StartUpWork(const StartUpWork&) = delete;
  StartUpWork& operator=(const StartUpWork&) = delete;

 private:
  std::atomic<bool> closing_{false};  // ends the registration's wait
  std::thread updateCheck_;
  std::thread registration_;
};

}  // namespace tutorstation
