/*
 * Sends the console two kinds of message: show or hide yourself, and a finished course. The window
 * is looked up by its title on each call, so no handle is kept that could go stale. Failure is
 * logged and returned as false, and nothing is retried.
 */
#include "ConsoleLink.h"

#include <glog/logging.h>

#include "platform/bus/remote.h"
#include "platform/text.h"

namespace composer {

namespace bus = platform::bus;

bool ShowConsoleWindow(int show, std::chrono::milliseconds limit) {
  bus::RemoteWindow console = bus::FindWindow(kConsoleTitle);
  if (!console) {
    LOG(INFO) << "ShowConsoleWindow(" << show << "): no console window";
    return false;
  }
  const bus::SendResult result =
      console.SendMessageTimeout(bus::WM_SHOWWINDOW, bus::WParam(show), 0, limit);
  if (!result.delivered()) LOG(WARNING) << "ShowConsoleWindow(" << show << ") was not answered";
  return result.delivered();
}

bool NotifyConsoleCourseDone(const std::wstring& courseFolder, const std::wstring& lecturer,
                             std::chrono::milliseconds limit) {
  // Folder "/c/Intro" and lecturer "Li" give "/c/Intro###Li", 13 characters and so 26 bytes in
  // UTF-16LE.
  const std::wstring text = courseFolder + L"###" + lecturer;
  LOG(INFO) << platform::ToUtf8(text);
  bus::RemoteWindow console = bus::FindWindow(kConsoleTitle);
  if (!console) {
    LOG(WARNING) << "NotifyConsoleCourseDone: no console window; nothing sent";
    return false;
  }
  LOG(INFO) << "SendData:" << platform::ToUtf8(text);
  const bus::SendResult result = console.SendCopyData(1, platform::ToUtf16Le(text), limit);
  if (!result.delivered()) LOG(WARNING) << "NotifyConsoleCourseDone: the console did not answer";
  return result.delivered();
}

}  // namespace composer
