/*
 * Keeps one small tip window that is refilled and moved on each call. The text selects one of two
 * sets of background and label, and the window is shown without taking the activation from the
 * editor.
 */
#include "LayedTooltip.h"

#include <QGuiApplication>

#include "TipPlacement.h"

using namespace platform::ui;

SLayedTooltip::SLayedTooltip() : HostWindow(L"LAYOUT:XML_LAYERDTOOLTIP") {
  setWindowFlag(Qt::ToolTip, true);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  // Another program coming to the front takes the tip away.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && isVisible()) Show(false);
  });
}

SLayedTooltip::~SLayedTooltip() = default;

bool SLayedTooltip::Create(QWidget* owner) { return HostWindow::Create(owner ? owner->window() : nullptr); }

void SLayedTooltip::Show(bool show, const std::wstring& text, int x, int y) {
  if (!show) {
    hide();
    return;
  }
  // A first call without Create builds the window here, without an owner.
  if (!Root() && !Create(nullptr)) return;
  // 2 selects the wide set and another nonzero value the narrow one; 0 skips the refill, so the
  // tip only moves.
  if (const int background = clipeditor::RulerTipBackground(text)) {
    const bool wide = background == 2;
    const char* shown = wide ? "tooltiptext2" : "tooltiptext1";
    for (const char* name : {"bk1", "tooltiptext1"})
      if (Element* e = FindChildByName(name)) e->setVisible(!wide);
    for (const char* name : {"bk2", "tooltiptext2"})
      if (Element* e = FindChildByName(name)) e->setVisible(wide);
    if (Element* e = FindChildByName(shown)) e->SetWindowText(QString::fromStdWString(text));
  }
  move(x, y);
  ShowNoActivate();
  raise();
}
