// StudioConsole's entry point. The console takes no command-line arguments.
#include "StartUp.h"

#include "platform/memory.h"

#include <QApplication>

int main(int, char** argv) {
  // A day of recordings frees as much as it takes.
  platform::KeepBigBlocksReturnable();
  // Not even Qt's own options: the command line is ignored.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  return RunConsole();
}
