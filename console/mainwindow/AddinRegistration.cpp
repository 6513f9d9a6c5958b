/*
 * Copies the slide add-in from the program folder to the user's folder and starts regsvr on the
 * copy. Each step needs the one before it, and a failure up to the start returns false. A true
 * result means only that regsvr was started: its exit code, or its running past the wait, is
 * logged and doesn't change the result.
 */
#include "AddinRegistration.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/process.h"

#include <glog/logging.h>

bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       std::chrono::milliseconds wait) {
  LOG(INFO) << "RegisterDllThread";
  const std::string library = programFolder + "/SlideHook.so";
  const std::string regsvr = programFolder + "/regsvr";
  if (!platform::IsFile(library) || !platform::IsFile(regsvr)) {
    LOG(WARNING) << "RegisterDllThread: no add-in to register (" << library << ", " << regsvr
                 << ")";
    return false;
  }
  // No slash is added here, so userFolder must end with one, unlike programFolder: "/home/u/"
  // gives "/home/u/SlideHook.so".
  const std::string copy = userFolder + "SlideHook.so";
  const std::optional<std::string> bytes = platform::ReadFile(library);
  if (!bytes || !platform::WriteFileAtomic(copy, *bytes, 0755)) {
    LOG(ERROR) << "RegisterDllThread: cannot copy " << library << " to " << copy;
    return false;
  }
  platform::ChildProcess child = platform::ChildProcess::Start(regsvr, {"/s", copy});
  if (!child.started()) {
    LOG(ERROR) << "RegisterDllThread: cannot start " << regsvr;
    return false;
  }
  if (const std::optional<int> code = child.Wait(wait))
    LOG(INFO) << "RegisterDllThread: regsvr ended with " << *code;
  else
    LOG(WARNING) << "RegisterDllThread: regsvr still runs after " << wait.count() << " ms";
  return true;
}
