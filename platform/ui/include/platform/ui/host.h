// Host windows and modal dialogs built from a layout:
//   <SOUI title="..." width="400" height="205" appWnd="1" resizable="1" margin="5,5,5,5"
//         translucent="0" alpha="255" topmost="0" wndType="normal">
//     <root skin="skin_msgbox_bkg"> ...elements... </root>
//   </SOUI>
// The host dispatches events of its elements by element name (event map). Each host owns a
// window of the message bus: its handle, its message queue and its message map by number.
// Close, show, size (and minimise or maximise), move, activation and key presses go through
// the message map first (WM_CLOSE, WM_SHOWWINDOW, WM_SIZE, WM_MOVE, WM_ACTIVATE, WM_KEYDOWN,
// WM_CHAR, WM_KEYUP) and reach the kit's own
// handling by default; window timers arrive as WM_TIMER. Mouse input of the whole window
// (WM_MOUSEMOVE, WM_LBUTTONDOWN … WM_MBUTTONDBLCLK, WM_MOUSEWHEEL, WM_MOUSELEAVE, as
// platform/bus/qt_events.h packs them, in client pixels) passes the map before any element
// sees it: a mapped handler that does not call the default (MessageWindow().CallDefault)
// keeps it from the elements. A mouse that rests 400 ms in the window gives one
// WM_MOUSEHOVER (as WM_MOUSEMOVE packs it) until it moves again. A dialog's modal run returns its end code: 1 (IDOK) or
// 2 (IDCANCEL).
#pragma once

#include "platform/bus/window.h"
#include "platform/ui/element.h"

#include <set>

#include <QBasicTimer>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QEventLoop;

namespace platform::ui {

class HostWindow : public QWidget {
 public:
  explicit HostWindow(std::wstring layoutName);
  ~HostWindow() override;

  // Builds the window from its layout (once) and calls OnInit(). False when the layout is
  // missing or broken.
  bool Create(QWidget* owner = nullptr);

  Element* Root() const { return root_; }
  Element* FindChildByName(const QString& name) const;
  template <class T>
  T* FindChildByName2(const QString& name) const {
    return dynamic_cast<T*>(FindChildByName(name));
  }
  Element* FindChildById(int id) const;

  // Event map by element name; a handler may set args.handled = false to let the default run.
  void OnEvent(const QString& name, EventType type, Element::Handler handler);
  void OnCommand(const QString& name, std::function<void()> handler);
  virtual void DispatchEvent(EventArgs& args);

  // The window's handle on the message bus, and its message map by number.
  platform::bus::WindowId Hwnd() const { return bus_.id(); }
  platform::bus::Window& MessageWindow() { return bus_; }
  void SetMessageHandler(platform::bus::MessageId message, platform::bus::Handler handler);

  // Window timers by number (WM_TIMER with the id; OnTimer by default).
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  bool HasTimer(int id) const;

  void CenterOnPrimaryScreen();
  // Moves and sizes the window; a window that is not resizable keeps the new size fixed.
  void SetWindowGeometry(const QRect& rect);
  // The window a dialog opens over: it is centred on it when shown unless it placed itself,
  // and is transient for it. None: centred on the screen.
  void SetPlacementOwner(QWidget* owner);
  void SetTopmost(bool topmost);
  // Shows the window without taking the keyboard focus from the active window.
  void ShowNoActivate();

  // The window edges a press at `point` resizes (the resizable border), none elsewhere.
  Qt::Edges ResizeEdgesAt(const QPoint& point) const;

 protected:
  virtual void OnInit() {}
  virtual void OnTimer(int /*id*/) {}
  // A command nobody handled; dialogs end on IDOK and IDCANCEL.
  virtual void OnUnhandledCommand(Element* /*sender*/) {}
  // Esc and Enter on key press: the enabled, visible control with IDCANCEL or IDOK is clicked.
  virtual void OnKeyEscape();
  virtual void OnKeyEnter();
  // WM_CLOSE reached the kit: a window hides, a dialog ends with IDCANCEL.
  virtual void OnClose() { hide(); }
  // The kit's handling of messages the message map left alone.
  virtual platform::bus::LResult DefaultMessage(platform::bus::MessageId message,
                                                platform::bus::WParam wParam,
                                                platform::bus::LParam lParam);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void setVisible(bool visible) override;

 private:
  void ApplyHostAttributes(pugi::xml_node node);
  // Centres a window that did not place itself on its owner, or on the owner's screen.
  void PlaceOnFirstShow();
  // Runs a mouse event of the native window through the message map; true when a handler
  // took it without the default.
  bool RouteMouseEvent(QEvent* event);
  bool* mouseDefaultReached_ = nullptr;  // set while a mouse message is dispatched
  QBasicTimer hoverTimer_;               // WM_MOUSEHOVER once the mouse rests
  QPoint hoverPoint_;
  std::wstring layoutName_;
  Element* root_ = nullptr;
  bool resizable_ = false;
  QMargins resizeMargin_;
  QPointer<QWidget> placementOwner_;
  std::multimap<std::pair<QString, EventType>, Element::Handler> eventMap_;
  std::set<int> timers_;
  platform::bus::Window bus_;
};

// Where a window of `size` opens centred on `owner` (a visible window), or on the primary
// screen without one; kept on that screen, top-left first.
QPoint CentredPlace(const QWidget* owner, QSize size);

class HostDialog : public HostWindow {
 public:
  explicit HostDialog(std::wstring layoutName);
  ~HostDialog() override;

  // Shows the dialog modal to the whole application and returns its end code. -1 when the
  // layout cannot be loaded.
  int DoModal(QWidget* parent = nullptr);
  // The window a run without a parent belongs to (placed over, transient for, blocked while it
  // runs), whatever the teacher activated meanwhile; without one, the window she works in.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  // Ends the modal run with `code`; callable from any thread (the end is queued to the GUI
  // thread). Only the first end counts.
  void EndDialog(int code);
  bool IsRunning() const { return loop_ != nullptr; }
  // The modal run shows the dialog without taking the keyboard focus (set before DoModal);
  // it then blocks only its owner, not the whole application.
  void SetShowWithoutActivating(bool on) { noActivate_ = on; }

 protected:
  void OnUnhandledCommand(Element* sender) override;
  void OnClose() override { EndDialog(IDCANCEL); }

 private:
  QPointer<QWidget> owner_;
  static constexpr int kNoEnd = INT_MIN;
  void customEvent(QEvent* event) override;
  void FinishOnGuiThread(int code);
  // The first requested end, set from any thread; the GUI thread takes it from its event.
  std::atomic<int> requestedEnd_{kNoEnd};
  QEventLoop* loop_ = nullptr;
  int code_ = 0;
  bool ended_ = false;
  bool noActivate_ = false;
};

}  // namespace platform::ui
