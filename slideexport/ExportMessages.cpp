/*
 * Reports slide export errors: ShowMessage logs the text, then gives it to the installed hook or,
 * without one, to a message box.
 */
#include "ExportMessages.h"

#include <glog/logging.h>

#include <QApplication>
#include <QMessageBox>
#include <mutex>

#include "platform/ui/application.h"

namespace slideraster {
namespace {

std::mutex hookMutex;
MessageHook hook;

}  // namespace

const char* StartErrorText(BackendError::Kind kind) {
  switch (kind) {
    case BackendError::Kind::kComponent:
      return "组件异常";
    case BackendError::Kind::kMemory:
      return "内存异常";
    case BackendError::Kind::kFile:
      return "文件异常";
    case BackendError::Kind::kOther:
      break;
  }
  return "未知异常";
}

void SetMessageHook(MessageHook newHook) {
  std::lock_guard lock(hookMutex);
  // An empty hook brings the message box back.
  hook = std::move(newHook);
}

void ShowMessage(const std::string& text) {
  LOG(ERROR) << "slide export: " << text;
  MessageHook current;
  {
    std::lock_guard lock(hookMutex);
    // Copied under the lock and called after its release, so a hook may itself call SetMessageHook
    // without deadlock.
    current = hook;
  }
  if (current) {
    current(kMessageCaption, text);
    return;
  }
  // Widgets need a QApplication; without one the text goes to the log alone.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  platform::ui::RunOnGuiThread([&] {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kMessageCaption),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
  });
}

}  // namespace slideraster
