#include "RegisterReelCutterControls.h"

#include "RegisterWindowsControls.h"
#include "TimeLine.h"
#include "platform/ui/realwnd.h"

namespace {

// The players' windows: libvlc draws into a native child that Qt never paints.
class PlayerWndHandler : public platform::ui::RealWndHandler {
 public:
  QWidget* OnRealWndCreate(platform::ui::RealWnd* wnd) override {
    if (wnd->WndClass() != QLatin1String("vlc")) return nullptr;
    return new platform::ui::NativeChildWindow(wnd);
  }
};

}  // namespace

void RegisterReelCutterControls() {
  RegisterWindowsControls();
  clipeditor::RegisterTimeLineControl();
  platform::ui::SetRealWndHandler(std::make_shared<PlayerWndHandler>());
}
