#include "StationLink.h"

#include <glog/logging.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>

#include "StationConnector.h"
#include "crash/CrashReport.h"
#include "teacherlink/LinkSettings.h"

namespace recordwindow {

std::uint16_t StationCommandPort() { return teacherlink::PortsFromSettings().command; }

bool StationLink::Connect(const std::string& address, std::uint16_t port, int timeoutMs) {
  {
    std::lock_guard lock(mutex_);
    up_ = false;
  }
  // Nothing else uses the socket while it is down; the lock is not held over the event loop,
  // whose handlers may ask for the link.
  std::atomic<bool> done{false};
  bool connected = false;
  std::thread worker = StartCrashGuardedThread("cmd-connect", [&] {
    connected = socket_.ConnectStation(address, port, timeoutMs);
    done = true;
  });
  // The window stays drawn meanwhile; its input is the modal dialog's.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(20);
  if (!done) loop.exec();
  worker.join();
  std::lock_guard lock(mutex_);
  up_ = connected;
  return connected;
}

bool StationLink::Send(teacherlink::Command command, int recordMode) {
  std::lock_guard lock(mutex_);
  if (!up_) return false;
  const bool sent = socket_.SendCommand(command, recordMode);
  LOG(INFO) << "command " << teacherlink::CommandText(command) << (sent ? " sent" : " not sent");
  return sent;
}

bool StationLink::IsUp() const {
  std::lock_guard lock(mutex_);
  return up_;
}

void StationLink::Close() {
  std::lock_guard lock(mutex_);
  up_ = false;
  socket_.Close();
}

}  // namespace recordwindow
