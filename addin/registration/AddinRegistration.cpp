#include "AddinRegistration.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/process.h"

#include <glog/logging.h>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kStopPoll{100};

}  // namespace

bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       const std::string& library, std::chrono::milliseconds wait,
                       const std::atomic<bool>* stop) {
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
  platform::ChildProcess child = platform::ChildProcess::Start(regsvr, {"/s", copy});
  if (!child.started()) {
    LOG(ERROR) << "RegisterDllThread: cannot start " << regsvr;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (const std::optional<int> code = child.Wait(std::clamp(left, std::chrono::milliseconds(0),
                                                              kStopPoll))) {
      LOG(INFO) << "RegisterDllThread: regsvr ended with " << *code;
      break;
    }
    if (left <= kStopPoll) {
      LOG(WARNING) << "RegisterDllThread: regsvr still runs after " << wait.count() << " ms";
      break;
    }
    if (stop && *stop) {
      LOG(INFO) << "RegisterDllThread: closing; regsvr finishes on its own";
      break;
    }
  }
  return true;
}
