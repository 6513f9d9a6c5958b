#include "AddinRegistration.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/process.h"

#include <glog/logging.h>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kStopPoll{100};

}  // namespace

bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       const std::string& library, const std::atomic<bool>* stop) {
  LOG(INFO) << "RegisterDllThread";
  const std::string original = programFolder + "/" + library;
  const std::string regsvr = programFolder + "/regsvr";
  if (!platform::IsFile(original) || !platform::IsFile(regsvr)) {
    LOG(WARNING) << "RegisterDllThread: no add-in to register (" << original << ", " << regsvr
                 << ")";
    return false;
  }
  const std::string copy = userFolder + library;
  // Replaced only when changed: the office may have the copy mapped.
  if (!platform::UpdateCopy(original, copy, 0755)) {
    LOG(ERROR) << "RegisterDllThread: cannot copy " << original << " to " << copy;
    return false;
  }
  // Tied to this thread, which waits for it: a registration never outlives the program.
  const platform::ChildProcess::Options start{.workingFolder = {}, .endsWithThread = true};
  platform::ChildProcess child = platform::ChildProcess::Start(regsvr, {"/s", copy}, start);
  if (!child.started()) {
    LOG(ERROR) << "RegisterDllThread: cannot start " << regsvr;
    return false;
  }
  for (;;) {
    if (const std::optional<int> code = child.Wait(kStopPoll)) {
      LOG(INFO) << "RegisterDllThread: regsvr ended with " << *code;
      return true;
    }
    if (stop && *stop) {
      // Her store is changed in one step, so it is whole; the next start tidies our copies.
      LOG(INFO) << "RegisterDllThread: closing; the registration is ended";
      child.Terminate();
      return true;
    }
  }
}
