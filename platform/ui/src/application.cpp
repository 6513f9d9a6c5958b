#include "platform/ui/application.h"

#include "platform/ui/resources.h"
#include "platform/ui/theme.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform::ui {

namespace {

// Qt's queue only carries the call to the GUI thread; the call and its end are handed over
// under this mutex, because Qt's own hand-over (a futex) is invisible to the thread sanitizer.
std::mutex& CallsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& CallsEnded() {
  static std::condition_variable ended;
  return ended;
}

const QEvent::Type kGuiCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class GuiCallEvent : public QEvent {
 public:
  GuiCallEvent(const std::function<void()>* call, bool* ended)
      : QEvent(kGuiCallEvent), call_(call), ended_(ended) {}
  ~GuiCallEvent() override { End(); }  // dropped unrun: its caller goes on all the same

  void Run() {
    const std::function<void()>* call;
    {
      std::lock_guard lock(CallsMutex());
      call = std::exchange(call_, nullptr);
    }
    if (call) (*call)();
    End();
  }

 private:
  void End() {
    {
      std::lock_guard lock(CallsMutex());
      if (!ended_) return;
      *std::exchange(ended_, nullptr) = true;
    }
    CallsEnded().notify_all();
  }

  const std::function<void()>* call_;
  bool* ended_;
};

class GuiCallReceiver : public QObject {
 protected:
  bool event(QEvent* e) override {
    if (e->type() != kGuiCallEvent) return QObject::event(e);
    static_cast<GuiCallEvent*>(e)->Run();
    return true;
  }
};

}  // namespace

void detail::CallOnGuiThreadAndWait(const std::function<void()>& call) {
  static GuiCallReceiver* receiver = [] {
    auto* made = new GuiCallReceiver;  // lives as long as the process: callers may come late
    made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  bool ended = false;
  // Posted under the lock, so the GUI thread sees the event's fields only after we wait.
  std::unique_lock lock(CallsMutex());
  QCoreApplication::postEvent(receiver, new GuiCallEvent(&call, &ended));
  CallsEnded().wait(lock, [&] { return ended; });
}

void SetupApplication() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    app->setQuitOnLastWindowClosed(false);
  QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC"));
  QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"));
}

bool LoadProgramResources(const QString& root, std::wstring_view uidef) {
  if (!Resources::Instance().Load(root)) return false;
  QImage icon = Resources::Instance().Image(L"ICON:ICON_LOGO");
  if (!icon.isNull() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  return Theme::Instance().Load(uidef);
}

}  // namespace platform::ui
