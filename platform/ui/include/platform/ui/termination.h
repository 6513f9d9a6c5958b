// SIGTERM, SIGINT and SIGHUP as a call on the GUI thread, so a program ends the way its own
// "exit" does (records kept, files closed) when the session or a supervisor ends it.
#pragma once

#include <functional>

namespace platform::ui {

// After this, the signals run `handler` on the GUI thread (a QApplication exists); a second
// signal while the first is handled runs it again. Call once per process.
bool OnTerminationSignal(std::function<void()> handler);

}  // namespace platform::ui
