// Qt application and bounded waiting for the bus tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>

namespace bus_test {

inline QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "bus_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

// Runs this thread's events until `done` holds or `limit` passes.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace bus_test
