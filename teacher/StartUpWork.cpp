/*
 * Runs the update check and the add-in's registration on two threads that start with the object
 * and are joined when it goes. Neither reports back to its creator: the worker drops the result of
 * RunUpdateCheck. closing_ is the one thing shared with a worker, and the destructor sets it to
 * cut the registration short.
 */
#include "StartUpWork.h"

#include <vector>

#include "updatecheck/CheckUpdate.h"
#include "AddinRegistration.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace tutorstation {

std::string StationVersion() {
  return std::to_string(TAVIX_VERSION_MAJOR) + "." + std::to_string(TAVIX_VERSION_MINOR) + "." +
         std::to_string(TAVIX_VERSION_BUILD);
}

bool RunUpdateCheck(const std::string& page, const std::string& ownVersion,
                    const std::string& patchFetch, const std::string& exePath) {
  CCheckUpdate check(ownVersion, kUpdateTitle);
  if (check._CheckUpdate(page) != 1) return false;
  bool started = false;
  // A compulsory update keeps the console waiting for PatchFetch; the station runs on either way.
  check.StartPatchFetch(patchFetch, exePath,
                        [&started](const std::string& program, const std::vector<std::string>& args) {
                          started = platform::ChildProcess::Start(program, args).started();
                          return started;
                        });
  return started;
}

StartUpWork::StartUpWork(const std::string& programFolder, const std::string& appData) {
  // The strings are captured by value because the workers may outlive the constructor's arguments.
  updateCheck_ = platform::StartThread("update-check", [programFolder] {
    RunUpdateCheck(CCheckUpdate::PageAddress(kUpdatePagePath), StationVersion(),
                   programFolder + "/PatchFetch", programFolder + "/TutorStation");
  });
  registration_ = platform::StartThread("register-addin", [this, programFolder, appData] {
    RegisterSlideHook(programFolder, appData, kAddinLibrary, &closing_);
  });
}

StartUpWork::~StartUpWork() {
  // The flag goes up before the joins, or the registration could hold up the closing for its whole
  // wait. Both joins are needed: the second worker reads closing_ through this object, and
  // destroying a joinable std::thread ends the process.
  closing_ = true;
  updateCheck_.join();
  registration_.join();
}

}  // namespace tutorstation
