/*
 * Asks a running instance to close and then polls until its title can no longer be found, so the
 * caller knows whether it may go on.
 */
#include "InstanceHandover.h"

#include <glog/logging.h>

#include <thread>

#include "platform/bus/messages.h"
#include "platform/bus/remote.h"

bool CloseEarlierInstance(std::chrono::milliseconds wait) {
  platform::bus::RemoteWindow earlier = platform::bus::FindWindow(std::string_view(kInstanceTitle));
  if (!earlier) return true;
  LOG(INFO) << "Closing the LessonBrowse already running (pid " << earlier.peerPid() << ")";
  earlier.PostMessage(platform::bus::WM_CLOSE, 0, 0);
  // The steady clock keeps the wait right even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Looks the title up afresh every 50 ms; with a wait of zero the loop never runs and the
    // result is false.
    if (!platform::bus::FindWindow(std::string_view(kInstanceTitle))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  LOG(WARNING) << "The LessonBrowse already running did not end within " << wait.count() << " ms";
  return false;
}
