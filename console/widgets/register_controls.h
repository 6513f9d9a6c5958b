// The console's own controls, registered with the kit's window factory by layout tag, and the
// handler that makes native windows for `realwnd` elements of class "static".
#pragma once

#include "platform/ui/realwnd.h"

// Registers every console control class that exists and the table of the named layout
// elements (console_names.h) before the first layout is loaded.
void RegisterConsoleControls();

class CSouiRealWndHandler : public platform::ui::RealWndHandler {
 public:
  QWidget* OnRealWndCreate(platform::ui::RealWnd* wnd) override;
};
