// The other process of the bus tests.
//   bus_test_peer serve <title> <echo title>   a findable window; copy data is echoed back to
//                                              the window titled <echo title> (dwData + 1)
//   bus_test_peer hold <lock name>             holds the single-instance lock until killed
//   bus_test_peer hold-and-close <lock name>   takes the lock, then closes its descriptor as the
//                                              crash handler does, and stays until killed
// Prints "ready" (or "held" / "busy") on a line when it is set up.
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include <QCoreApplication>

#include "peer_protocol.h"
#include "platform/bus/remote.h"
#include "platform/bus/single_instance.h"
#include "platform/bus/window.h"

using namespace platform::bus;
using namespace bus_test;

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

int Serve(int argc, char** argv, const std::string& title, const std::string& echoTitle) {
  QCoreApplication app(argc, argv);
  Window window;
  long handled = 0;
  long inOrder = 0;
  bool outOfOrder = false;
  std::uintptr_t echoDwData = 0;
  WParam echoWParam = 0;
  std::string echoBytes;

  window.SetHandler(WM_COPYDATA, [&](WParam w, LParam l) {
    ++handled;
    const auto* data = reinterpret_cast<const CopyDataStruct*>(l);
    echoDwData = data->dwData + 1;
    echoWParam = w;
    echoBytes.assign(static_cast<const char*>(data->lpData), data->cbData);
    PostMessage(window.id(), kEchoNow, 0, 0);  // not while our sender waits for this answer
    return static_cast<LResult>(data->cbData);
  });
  window.SetHandler(kEchoNow, [&](WParam, LParam) {
    if (RemoteWindow echo = FindWindow(echoTitle)) echo.SendCopyData(echoDwData, echoBytes, kDefaultSendLimit, echoWParam);
    return 0;
  });
  window.SetHandler(kSequencePost, [&](WParam w, LParam) {
    ++handled;
    if (w == static_cast<WParam>(inOrder))
      ++inOrder;
    else
      outOfOrder = true;
    return 0;
  });
  window.SetHandler(kQuery, [&](WParam w, LParam) -> LResult {
    if (w == kInOrderCount) return outOfOrder ? -1 : inOrder;
    return handled;
  });
  window.SetHandler(kHang, [&](WParam, LParam) {
    ++handled;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return 1;
  });
  window.SetDefaultHandler([&](MessageId, WParam, LParam) {
    ++handled;
    return 1;
  });
  window.SetHandler(kMsgCloseTool, [&](WParam, LParam) {
    PostMessage(window.id(), WM_QUIT, 0, 0);
    return 0;
  });
  if (!window.RegisterTitle(title, {WM_COPYDATA, WM_SHOWWINDOW, kMsgCloseTool, kSequencePost,
                                    kQuery, kHang, kMsgUploadProgress})) {
    Say("taken");
    return 2;
  }
  Say("ready");
  return app.exec();
}

int Hold(const std::string& name) {
  SingleInstance instance(name);
  if (!instance.first()) {
    Say("busy");
    return 1;
  }
  Say("held");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

int HoldAndClose(const std::string& name) {
  SingleInstance instance(name);
  if (!instance.first()) {
    Say("busy");
    return 1;
  }
  close(instance.descriptor());
  Say("closed");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 4) return Serve(argc, argv, argv[2], argv[3]);
  if (mode == "hold" && argc == 3) return Hold(argv[2]);
  if (mode == "hold-and-close" && argc == 3) return HoldAndClose(argv[2]);
  std::fprintf(stderr, "usage: bus_test_peer serve <title> <echo title> | hold <lock name>\n");
  return 64;
}
