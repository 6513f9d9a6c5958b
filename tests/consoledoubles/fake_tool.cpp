// fake-tool TITLE RECORD: a window of another program that the console finds by its title
// (ReelCutter's "Vorek课件编辑器", DeckComposer's "PPT做课"). On the close message 0x1410 it
// appends "0x1410" to the file RECORD and quits at once, as the tools do. Prints "ready" once
// the title is registered ("taken" and exit 2 when another window holds it).
#include "platform/bus/window.h"

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <string>

using namespace platform::bus;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake-tool TITLE RECORD\n");
    return 64;
  }
  QCoreApplication app(argc, argv);
  const std::string record = argv[2];
  Window window;
  window.SetHandler(kMsgCloseTool, [&](WParam, LParam) {
    std::ofstream(record, std::ios::app) << "0x1410\n";
    PostMessage(window.id(), WM_QUIT, 0, 0);
    return 0;
  });
  if (!window.RegisterTitle(argv[1], {kMsgCloseTool})) {
    std::printf("taken\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
