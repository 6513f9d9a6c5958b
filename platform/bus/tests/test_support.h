// The Qt application of the bus tests (they wait with QTest::qWaitFor, which turns its events).
#pragma once

#include <QCoreApplication>

namespace bus_test {

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "bus_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

}  // namespace bus_test
