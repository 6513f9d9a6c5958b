// One application object for the widget tests of the kit.
#pragma once

#include "platform/ui/application.h"

#include <QApplication>

inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  platform::ui::SetupApplication();
}
