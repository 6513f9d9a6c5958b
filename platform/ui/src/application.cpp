#include "platform/ui/application.h"

#include "platform/ui/resources.h"
#include "platform/ui/theme.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

namespace platform::ui {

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
