// SLayedTooltip, the time line's ruler tip: a small window without activation that shows the
// time under the mouse, "HH:MM:SS" on the narrow background and "HH:MM:SS:FF" on the wide one.
#pragma once

#include <string>

#include "platform/ui/host.h"

class SLayedTooltip : public platform::ui::HostWindow {
 public:
  SLayedTooltip();
  ~SLayedTooltip() override;
  // Builds the window, once, owned by `owner`'s window.
  bool Create(QWidget* owner);
  // Shown: the text on its background (another length keeps the shown text and background),
  // the window's top-left at the screen point (x, y). Hidden: `text`, x and y do not matter.
  void Show(bool show, const std::wstring& text = {}, int x = 0, int y = 0);
};
