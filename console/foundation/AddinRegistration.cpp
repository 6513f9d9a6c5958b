/*
 * Copies an add-in library from the program folder to the user folder and runs regsvr on the copy.
 * False means that a file was missing or that the copy or the start failed; true says only that
 * regsvr was started.
 */
#include "foundation/AddinRegistration.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/process.h"

#include <glog/logging.h>

bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       const std::string& library, std::chrono::milliseconds wait) {
  LOG(INFO) << "RegisterDllThread";
  const std::string original = programFolder + "/" + library;
  const std::string regsvr = programFolder + "/regsvr";
  if (!platform::IsFile(original) || !platform::IsFile(regsvr)) {
    LOG(WARNING) << "RegisterDllThread: no add-in to register (" << original << ", " << regsvr
                 << ")";
    return false;
  }
  // No separator is added here, so userFolder must end in a slash, whereas programFolder must do
  // without one.
  const std::string copy = userFolder + library;
  const std::optional<std::string> bytes = platform::ReadFile(original);
  if (!bytes || !platform::WriteFileAtomic(copy, *bytes, 0755)) {
    LOG(ERROR) << "RegisterDllThread: cannot copy " << original << " to " << copy;
    return false;
  }
  platform::ChildProcess child = platform::ChildProcess::Start(regsvr, {"/s", copy});
  if (!child.started()) {
    LOG(ERROR) << "RegisterDllThread: cannot start " << regsvr;
    return false;
  }
  // An empty result means the wait ran out. Neither that nor the exit code changes the return
  // value.
  if (const std::optional<int> code = child.Wait(wait))
    LOG(INFO) << "RegisterDllThread: regsvr ended with " << *code;
  else
    LOG(WARNING) << "RegisterDllThread: regsvr still runs after " << wait.count() << " ms";
  return true;
}
