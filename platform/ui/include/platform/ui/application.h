// The Qt application as every program of the suite runs it, and the loading of a program's
// resources.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::ui {

// Quitting on the last closed window is off (a program ends through its own quit); the layouts'
// font "微软雅黑" maps to Noto Sans CJK SC. Call once after the QApplication exists.
void SetupApplication();

// Loads the resource index below `root` (":/StudioConsole"), then the UI definition and its
// tables; "ICON:ICON_LOGO" becomes the windows' icon. False when either is missing.
bool LoadProgramResources(const QString& root, std::wstring_view uidef = L"UIDEF:XML_INIT");

// Runs `fn` on the GUI thread and waits for its result; runs it directly on the GUI thread.
// A call that Qt drops unrun (the application is going) gives a value-initialised result.
template <class F>
auto RunOnGuiThread(F&& fn) -> std::invoke_result_t<F> {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return fn();
  using R = std::invoke_result_t<F>;
  // Our own wait instead of Qt's blocking connection, whose semaphore the thread sanitizer
  // cannot see: the result is handed over through the promise.
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> future = promise->get_future();
  QMetaObject::invokeMethod(
      app,
      [promise, &fn] {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      },
      Qt::QueuedConnection);
  promise.reset();  // the call owns it now; dropping the call breaks it
  try {
    return future.get();
  } catch (const std::future_error&) {
    return R();
  }
}

}  // namespace platform::ui
