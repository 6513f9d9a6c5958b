// The Qt application as every program of the suite runs it, and the loading of a program's
// resources.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::ui {

// Quitting on the last closed window is off (a program ends through its own quit); the layouts'
// font "微软雅黑" maps to Noto Sans CJK SC; Qt's own texts come in Chinese. Call once after the
// QApplication exists.
void SetupApplication();

// Qt's zh_CN translations (file choosers, standard buttons) and the Chinese locale, once per
// process; a missing translation file is logged. True when they are loaded.
bool LoadQtChineseTranslations();

// Loads the resource index below `root` (":/StudioConsole"), then the UI definition and its
// tables; "ICON:ICON_LOGO" becomes the windows' icon. False when either is missing.
bool LoadProgramResources(const QString& root, std::wstring_view uidef = L"UIDEF:XML_INIT");

namespace detail {
// Queues `call` for the GUI thread and returns once it ran there, or once Qt dropped it unrun
// (the application is going). Called from any other thread.
void CallOnGuiThreadAndWait(const std::function<void()>& call);
}  // namespace detail

// Runs `fn` on the GUI thread and waits for its result; runs it directly on the GUI thread.
// A call that Qt drops unrun gives a value-initialised result.
template <class F>
auto RunOnGuiThread(F&& fn) -> std::invoke_result_t<F> {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return fn();
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    detail::CallOnGuiThreadAndWait([&] { fn(); });
  } else {
    R result{};
    detail::CallOnGuiThreadAndWait([&] { result = fn(); });
    return result;
  }
}

}  // namespace platform::ui
