// reelcutter_console_window RECORD: a window titled as the console's main window that takes the
// editor's hand-back. Each WM_COPYDATA appends "<dwData> <text>" (the UTF-16LE text as UTF-8) to
// RECORD. Prints "ready" once the title is registered.
#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/bus/window.h"
#include "platform/text.h"

using namespace platform::bus;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reelcutter_console_window RECORD\n");
    return 64;
  }
  QCoreApplication app(argc, argv);
  const std::string record = argv[1];
  Window window;
  window.SetHandler(WM_COPYDATA, [&](WParam, LParam lParam) {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(lParam);
    const std::string bytes(static_cast<const char*>(data->lpData), data->cbData);
    std::ofstream(record, std::ios::app) << data->dwData << " " << platform::ToUtf8(platform::FromUtf16Le(bytes)) << "\n";
    return LResult(1);
  });
  if (!window.RegisterTitle("Vorek专业版控制端", {WM_COPYDATA})) {
    std::printf("taken\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
