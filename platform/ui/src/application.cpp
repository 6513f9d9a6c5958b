#include "platform/ui/application.h"

#include "platform/ui/host.h"
#include "platform/ui/resources.h"
#include "platform/ui/theme.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QSet>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <glog/logging.h>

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

// Qt's chooser names a folder's type in English (its Chinese translation has no such entry)
// and writes dates in the system's locale: both as the rest of the interface.
class ChooserTexts : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files) {
      const QModelIndex source = mapToSource(index);
      if (index.column() == kTypeColumn && files->isDir(source)) return QStringLiteral("文件夹");
      if (index.column() == kDateColumn)
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  static constexpr int kTypeColumn = 2, kDateColumn = 3;  // QFileSystemModel's
};

// Qt's file chooser gives its detail columns fixed widths that cut the dates: once it shows,
// the name column takes the room left and the others fit their contents. It places itself on
// its owner before its last resize: it is centred on its owner as it shows and at each resize
// of its first second.
class FileChooserFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* chooser = qobject_cast<QFileDialog*>(watched);
    if (!chooser) return false;
    if (event->type() == QEvent::Show) {
      if (!dynamic_cast<ChooserTexts*>(chooser->proxyModel()))
        chooser->setProxyModel(new ChooserTexts(chooser));
      for (QTreeView* view : chooser->findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int i = 1; i < header->count(); ++i)
          header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
      }
      Centre(chooser);
      placing_.insert(chooser);
      QTimer::singleShot(kPlacingMs, chooser, [this, chooser] { placing_.remove(chooser); });
    } else if (event->type() == QEvent::Resize && placing_.contains(chooser)) {
      Centre(chooser);
    } else if (event->type() == QEvent::Hide) {
      placing_.remove(chooser);
    }
    return false;
  }

 private:
  static constexpr int kPlacingMs = 1000;
  static void Centre(QFileDialog* chooser) {
    QWidget* owner = chooser->parentWidget() ? chooser->parentWidget()->window() : nullptr;
    chooser->move(CentredPlace(owner, chooser->size()));
  }
  QSet<QObject*> placing_;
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
  LoadQtChineseTranslations();
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new FileChooserFitter(app));
}

bool LoadQtChineseTranslations() {
  // The interface is Chinese whatever the system's locale: Qt's own dialogs and buttons too.
  static bool tried = false, loaded = false;
  if (tried || !QCoreApplication::instance()) return loaded;
  tried = true;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  loaded = translator->load(QStringLiteral("qtbase_zh_CN"), folder);
  if (loaded)
    QCoreApplication::installTranslator(translator);
  else
    LOG(WARNING) << "Qt's Chinese translations are missing from " << folder.toStdString();
  return loaded;
}

bool LoadProgramResources(const QString& root, std::wstring_view uidef) {
  if (!Resources::Instance().Load(root)) return false;
  QImage icon = Resources::Instance().Image(L"ICON:ICON_LOGO");
  if (!icon.isNull() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  return Theme::Instance().Load(uidef);
}

}  // namespace platform::ui
