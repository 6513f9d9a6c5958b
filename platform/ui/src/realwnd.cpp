/*
 * Hosts a native child window inside an element, leaving its creation to one handler shared by the
 * whole program. The handler has to be set before elements are created: OnCreated asks it for the
 * window, and without a handler the element stays empty.
 */
#include "platform/ui/realwnd.h"

namespace platform::ui {

namespace {
std::shared_ptr<RealWndHandler>& Handler() {
  static std::shared_ptr<RealWndHandler> handler;
  return handler;
}
}  // namespace

void SetRealWndHandler(std::shared_ptr<RealWndHandler> handler) { Handler() = std::move(handler); }
RealWndHandler* GetRealWndHandler() { return Handler().get(); }

NativeChildWindow::NativeChildWindow(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NativeWindow, true);
  // Without this, Qt would make the ancestor widgets native as well.
  setAttribute(Qt::WA_DontCreateNativeAncestors, true);
  setAttribute(Qt::WA_PaintOnScreen, true);
  setAttribute(Qt::WA_NoSystemBackground, true);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

RealWnd::RealWnd() { SetClassName("realwnd"); }

RealWnd::~RealWnd() {
  if (!native_) return;
  // Both callbacks run while the native window still exists; it is deleted only after they return.
  if (beforeDestroy_) beforeDestroy_();
  if (RealWndHandler* handler = GetRealWndHandler()) handler->OnRealWndDestroy(this);
  delete native_;
}

bool RealWnd::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("wndclass"))
    wndClass_ = value;
  else if (name == QLatin1String("wndname"))
    wndName_ = value;
  else
    return Element::SetAttribute(name, value);
  return true;
}

void RealWnd::OnCreated() {
  if (native_) return;
  RealWndHandler* handler = GetRealWndHandler();
  if (!handler) return;
  native_ = handler->OnRealWndCreate(this);
  if (native_) {
    native_->setParent(this);
    native_->setGeometry(rect());
    native_->show();
  }
}

// Gives 0 while there is no native window.
unsigned long RealWnd::NativeId() const {
  return native_ ? static_cast<unsigned long>(native_->winId()) : 0;
}

void RealWnd::resizeEvent(QResizeEvent* event) {
  if (native_) native_->setGeometry(rect());
  Element::resizeEvent(event);
}

}  // namespace platform::ui
