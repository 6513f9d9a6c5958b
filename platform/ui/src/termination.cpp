#include "platform/ui/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <glog/logging.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::ui {
namespace {

int g_wakeFd[2] = {-1, -1};

// Async-signal-safe: one byte into the pipe; the GUI thread does the rest.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_wakeFd[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool OnTerminationSignal(std::function<void()> handler) {
  if (g_wakeFd[0] >= 0) return false;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wakeFd) != 0) {
    LOG(ERROR) << "termination signals: no socket pair, errno " << errno;
    return false;
  }
  // Owned by the application, so it goes with it rather than outliving every window.
  auto* notifier = new QSocketNotifier(g_wakeFd[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler] {
    char bytes[16];
    while (::read(g_wakeFd[0], bytes, sizeof bytes) > 0) {
    }
    LOG(INFO) << "termination signal";
    handler();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0 &&
         ::sigaction(SIGHUP, &action, nullptr) == 0;
}

}  // namespace platform::ui
