// `realwnd`: an element that holds a real native child window (an X11 window of its own), for
// drawing that bypasses Qt, such as SDL2's video preview. The program's handler decides, by the
// element's `wndclass`, whether a native window is made; the kit keeps it over the element.
#pragma once

#include "platform/ui/element.h"

#include <functional>
#include <memory>

namespace platform::ui {

class RealWnd;

class RealWndHandler {
 public:
  virtual ~RealWndHandler() = default;
  // The native window for `wnd` (made a child of it), or null for none.
  virtual QWidget* OnRealWndCreate(RealWnd* wnd) = 0;
  // Before the native window of `wnd` is destroyed.
  virtual void OnRealWndDestroy(RealWnd* /*wnd*/) {}
};

void SetRealWndHandler(std::shared_ptr<RealWndHandler> handler);
RealWndHandler* GetRealWndHandler();

// A child widget with a native window that Qt never paints, so another library may draw into it.
class NativeChildWindow : public QWidget {
 public:
  explicit NativeChildWindow(QWidget* parent);
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

class RealWnd : public Element {
 public:
  RealWnd();
  ~RealWnd() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void OnCreated() override;

  const QString& WndClass() const { return wndClass_; }
  const QString& WndName() const { return wndName_; }
  QWidget* NativeWindow() const { return native_; }
  // The X11 window id of the native window; 0 without one.
  unsigned long NativeId() const;
  // Runs before the native window is destroyed (the SDL window must go first).
  void SetBeforeDestroy(std::function<void()> callback) { beforeDestroy_ = std::move(callback); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString wndClass_, wndName_;
  QWidget* native_ = nullptr;
  std::function<void()> beforeDestroy_;
};

}  // namespace platform::ui
