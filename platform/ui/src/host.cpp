#include "platform/ui/host.h"

#include "platform/bus/qt_events.h"
#include "platform/ui/attributes.h"
#include "platform/ui/layout.h"
#include "platform/ui/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <glog/logging.h>

namespace platform::ui {

namespace bus = platform::bus;

namespace {
constexpr int kHoverMs = 400;  // the system's default hover time

// The window the teacher last worked in: without a window manager Qt may know no active window.
QPointer<QWidget>& LastActiveHost() {
  static QPointer<QWidget> host;
  return host;
}

void NoteActive(QWidget* host) {
  // Tool windows and tips shown without the focus are never what the teacher works in.
  if (host->isWindow() && !host->windowFlags().testFlag(Qt::Tool) &&
      !host->testAttribute(Qt::WA_ShowWithoutActivating))
    LastActiveHost() = host;
}

QWidget* DefaultOwner(QWidget* dialog) {
  QWidget* owner = QApplication::activeWindow();
  if (!owner || owner == dialog) owner = LastActiveHost();
  return owner && owner != dialog && owner->isVisible() ? owner : nullptr;
}
}  // namespace

HostWindow::HostWindow(std::wstring layoutName)
    : QWidget(nullptr), layoutName_(std::move(layoutName)) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFont(Theme::Instance().DefaultFont());
  bus_.SetDefaultHandler([this](bus::MessageId message, bus::WParam wParam, bus::LParam lParam) {
    return DefaultMessage(message, wParam, lParam);
  });
}

void HostWindow::SetMessageHandler(bus::MessageId message, bus::Handler handler) {
  bus_.SetHandler(message, std::move(handler));
}

bus::LResult HostWindow::DefaultMessage(bus::MessageId message, bus::WParam wParam, bus::LParam) {
  switch (message) {
    case bus::WM_CLOSE:
      OnClose();
      return 0;
    case bus::WM_TIMER:
      OnTimer(static_cast<int>(wParam));
      return 0;
    case bus::WM_KEYDOWN:
      if (wParam == bus::VK_ESCAPE)
        OnKeyEscape();
      else if (wParam == bus::VK_RETURN)
        OnKeyEnter();
      return 0;
    default:
      // Mouse messages: the elements get the Qt event once the map let it through.
      if ((message >= bus::WM_MOUSEFIRST && message <= bus::WM_MOUSELAST) ||
          message == bus::WM_MOUSELEAVE) {
        if (mouseDefaultReached_) *mouseDefaultReached_ = true;
      }
      return 0;
  }
}

HostWindow::~HostWindow() = default;

bool HostWindow::Create(QWidget* owner) {
  if (root_) return true;
  pugi::xml_document doc;
  if (!LoadLayoutDocument(layoutName_, doc)) return false;
  pugi::xml_node top = doc.first_child();
  if (owner) {
    Qt::WindowFlags flags = windowFlags();
    setParent(owner, flags);
  }
  ApplyHostAttributes(top);
  root_ = new Element(this);
  root_->setObjectName("root");
  if (pugi::xml_node rootNode = top.child("root")) {
    LayoutBuild build;
    ApplyAttributes(root_, rootNode);
    root_->InitChildrenFromXml(rootNode);
  }
  root_->setGeometry(rect());
  root_->RelayoutChildren();
  OnInit();
  return true;
}

void HostWindow::ApplyHostAttributes(pugi::xml_node node) {
  const Theme& theme = Theme::Instance();
  auto attr = [&](const char* name) {
    return theme.Resolve(QString::fromUtf8(node.attribute(name).value()));
  };
  setWindowTitle(attr("title"));
  resize(node.attribute("width").as_int(400), node.attribute("height").as_int(300));
  resizable_ = ParseBool(attr("resizable"));
  resizeMargin_ = ParseMargins(attr("margin")).value_or(QMargins());
  Qt::WindowFlags flags = windowFlags() | Qt::FramelessWindowHint;
  if (ParseBool(attr("toolWindow")) ||
      (!node.attribute("appWnd").empty() && !ParseBool(attr("appWnd"))))
    flags |= Qt::Tool;
  if (ParseBool(attr("topmost"))) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  if (!resizable_) setFixedSize(size());
  if (ParseBool(attr("translucent"))) setAttribute(Qt::WA_TranslucentBackground, true);
  if (auto alpha = ParseInt(attr("alpha"))) setWindowOpacity(std::clamp(*alpha, 0, 255) / 255.0);
}

Element* HostWindow::FindChildByName(const QString& name) const {
  if (!root_) return nullptr;
  if (root_->Name() == name) return root_;
  return root_->FindChildByName(name);
}

Element* HostWindow::FindChildById(int id) const {
  return root_ ? root_->FindChildById(id) : nullptr;
}

void HostWindow::OnEvent(const QString& name, EventType type, Element::Handler handler) {
  eventMap_.emplace(std::make_pair(name, type), std::move(handler));
}

void HostWindow::OnCommand(const QString& name, std::function<void()> handler) {
  OnEvent(name, EventType::kCommand, [handler = std::move(handler)](EventArgs&) { handler(); });
}

void HostWindow::DispatchEvent(EventArgs& args) {
  const QString name = args.sender ? args.sender->Name() : QString();
  auto range = eventMap_.equal_range({name, args.type});
  for (auto it = range.first; it != range.second; ++it) {
    args.handled = true;
    it->second(args);
    if (args.handled) return;
  }
  if (args.type == EventType::kCommand) OnUnhandledCommand(args.sender);
}

void HostWindow::SetTimer(int id, int periodMs) {
  if (bus_.SetTimer(static_cast<bus::WParam>(id), std::chrono::milliseconds(std::max(1, periodMs))))
    timers_.insert(id);
}

void HostWindow::KillTimer(int id) {
  bus_.KillTimer(static_cast<bus::WParam>(id));
  timers_.erase(id);
}

bool HostWindow::HasTimer(int id) const { return timers_.count(id) != 0; }

void HostWindow::CenterOnPrimaryScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect s = screen->geometry();
  move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
  update();
}

void HostWindow::SetWindowGeometry(const QRect& rect) {
  if (!resizable_) setFixedSize(rect.size());
  setGeometry(rect);
  // A hidden window gets its resize event only when shown: the elements follow now, so the
  // caller can lay out by their sizes.
  if (root_) {
    root_->setGeometry(this->rect());
    root_->RelayoutChildren();
  }
}

void HostWindow::SetPlacementOwner(QWidget* owner) {
  placementOwner_ = owner ? owner->window() : nullptr;
  if (placementOwner_ == this) placementOwner_ = nullptr;
}

QPoint CentredPlace(const QWidget* owner, QSize size) {
  if (owner && !owner->isVisible()) owner = nullptr;
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect bounds = screen->geometry();
  const QRect area = owner ? owner->window()->geometry() : bounds;
  QPoint at(area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2);
  // Kept on the owner's screen, top-left first, as a dialog bigger than its owner would not be.
  at.setX(std::max(bounds.left(), std::min(at.x(), bounds.right() + 1 - size.width())));
  at.setY(std::max(bounds.top(), std::min(at.y(), bounds.bottom() + 1 - size.height())));
  return at;
}

void HostWindow::PlaceOnFirstShow() {
  if (testAttribute(Qt::WA_Moved)) return;  // the window placed itself
  if (!QGuiApplication::primaryScreen()) return;
  move(CentredPlace(placementOwner_ ? placementOwner_.data() : parentWidget(), size()));
}

void HostWindow::setVisible(bool visible) {
  if (visible && !isVisible() && isWindow()) {
    PlaceOnFirstShow();
    // Transient for the owner, so a window manager keeps it above the owner and centres it
    // there too. Set last: changing the window's flags may make its native window anew.
    if (placementOwner_ && placementOwner_->windowHandle()) {
      // Qt tells the X server the owner only of dialog-type windows.
      if (windowType() == Qt::Window) setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
      create();
      if (windowHandle()) windowHandle()->setTransientParent(placementOwner_->windowHandle());
    }
  }
  QWidget::setVisible(visible);
}

void HostWindow::SetTopmost(bool topmost) {
  bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
  if (shown) show();
}

void HostWindow::ShowNoActivate() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  show();
}

void HostWindow::OnKeyEscape() {
  Element* e = FindChildById(IDCANCEL);
  if (e && e->isVisible() && e->isEnabled()) e->Click();
}

void HostWindow::OnKeyEnter() {
  Element* e = FindChildById(IDOK);
  if (e && e->isVisible() && e->isEnabled()) e->Click();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && RouteMouseEvent(event)) return true;
  return QWidget::eventFilter(watched, event);
}

bool HostWindow::RouteMouseEvent(QEvent* event) {
  // The native window sees every mouse event of the host once, before any element does.
  bus::MessageId message = bus::WM_NULL;
  bus::WParam wParam = 0;
  bus::LParam lParam = 0;
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      message = bus::MessageForQtEvent(event->type(), mouse->button());
      wParam = bus::MouseKeyState(mouse->buttons(), mouse->modifiers());
      const QPoint p = mapFromGlobal(mouse->globalPosition().toPoint());
      lParam = bus::MakeLParam(p.x(), p.y());
      break;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      message = bus::WM_MOUSEWHEEL;
      wParam = bus::WheelWParam(wheel->angleDelta().y(), wheel->buttons(), wheel->modifiers());
      const QPoint p = wheel->globalPosition().toPoint();
      lParam = bus::MakeLParam(p.x(), p.y());
      break;
    }
    case QEvent::Leave:
      message = bus::WM_MOUSELEAVE;
      break;
    default:
      return false;
  }
  if (message == bus::WM_NULL) return false;
  if (message == bus::WM_MOUSEMOVE) {
    hoverPoint_ = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    hoverTimer_.start(kHoverMs, this);
  } else if (message == bus::WM_MOUSELEAVE) {
    hoverTimer_.stop();
  }
  bool reached = false;
  bool* outer = std::exchange(mouseDefaultReached_, &reached);
  bus_.Dispatch(message, wParam, lParam);
  mouseDefaultReached_ = outer;
  return !reached;
}

void HostWindow::keyPressEvent(QKeyEvent* event) {
  // Esc and Enter act on the press, so a release whose press went elsewhere does nothing.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (bus::WParam key = bus::VirtualKey(event->key())) {
      bus_.Dispatch(bus::WM_KEYDOWN, key, 1);
      if (key == bus::VK_ESCAPE || key == bus::VK_RETURN) return;
    }
  }
  for (QChar unit : event->text())
    if (unit.isPrint()) bus_.Dispatch(bus::WM_CHAR, unit.unicode(), 1);
  QWidget::keyPressEvent(event);
}

void HostWindow::keyReleaseEvent(QKeyEvent* event) {
  if (bus::WParam key = bus::VirtualKey(event->key())) bus_.Dispatch(bus::WM_KEYUP, key, 1);
  QWidget::keyReleaseEvent(event);
}

Qt::Edges HostWindow::ResizeEdgesAt(const QPoint& p) const {
  Qt::Edges edges;
  if (!resizable_) return edges;
  if (p.x() < resizeMargin_.left()) edges |= Qt::LeftEdge;
  if (p.x() >= width() - resizeMargin_.right()) edges |= Qt::RightEdge;
  if (p.y() < resizeMargin_.top()) edges |= Qt::TopEdge;
  if (p.y() >= height() - resizeMargin_.bottom()) edges |= Qt::BottomEdge;
  return edges;
}

void HostWindow::mousePressEvent(QMouseEvent* event) {
  // Presses no element took arrive here: on the border they resize the frameless window.
  Qt::Edges edges = ResizeEdgesAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && edges && windowHandle()) {
    windowHandle()->startSystemResize(edges);
    return;
  }
  QWidget::mousePressEvent(event);
}

void HostWindow::resizeEvent(QResizeEvent*) {
  if (root_) root_->setGeometry(rect());
  bus_.Dispatch(bus::WM_SIZE, bus::SizeType(windowState()), bus::MakeLParam(width(), height()));
}

void HostWindow::changeEvent(QEvent* event) {
  // Minimising or maximising changes the state without always changing the size.
  if (event->type() == QEvent::WindowStateChange)
    bus_.Dispatch(bus::WM_SIZE, bus::SizeType(windowState()), bus::MakeLParam(width(), height()));
  else if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) NoteActive(this);
    bus_.Dispatch(bus::WM_ACTIVATE, isActiveWindow() ? bus::WA_ACTIVE : bus::WA_INACTIVE, 0);
  }
  QWidget::changeEvent(event);
}

void HostWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() != hoverTimer_.timerId()) return QWidget::timerEvent(event);
  hoverTimer_.stop();
  bus_.Dispatch(bus::WM_MOUSEHOVER,
                bus::MouseKeyState(QGuiApplication::mouseButtons(),
                                   QGuiApplication::keyboardModifiers()),
                bus::MakeLParam(hoverPoint_.x(), hoverPoint_.y()));
}

void HostWindow::moveEvent(QMoveEvent*) {
  bus_.Dispatch(bus::WM_MOVE, 0, bus::MakeLParam(x(), y()));
}

void HostWindow::showEvent(QShowEvent*) {
  if (windowHandle()) windowHandle()->installEventFilter(this);  // once: Qt keeps no copies
  NoteActive(this);
  bus_.Dispatch(bus::WM_SHOWWINDOW, 1, 0);
}

void HostWindow::hideEvent(QHideEvent*) {
  hoverTimer_.stop();
  if (LastActiveHost() == this) LastActiveHost() = placementOwner_;  // back to the window below
  bus_.Dispatch(bus::WM_SHOWWINDOW, 0, 0);
}

void HostWindow::closeEvent(QCloseEvent* event) {
  // The close is the message map's to accept (the kit's default hides or ends the dialog).
  event->ignore();
  bus_.Dispatch(bus::WM_CLOSE, 0, 0);
}

HostDialog::HostDialog(std::wstring layoutName) : HostWindow(std::move(layoutName)) {}

HostDialog::~HostDialog() = default;

int HostDialog::DoModal(QWidget* parent) {
  // Without a parent the dialog belongs to its given owner, or to the window the teacher is
  // working in.
  QWidget* owner = parent ? parent : owner_ ? owner_.data() : DefaultOwner(this);
  if (!Create(parent)) return -1;
  if (ended_) return code_;
  SetPlacementOwner(owner);
  // On X11 a modal window is always given the focus, so a run that must leave the keyboard
  // where it is blocks its owner by disabling it instead.
  QPointer<QWidget> disabledOwner;
  if (noActivate_) {
    if (owner && owner->isEnabled()) {
      disabledOwner = owner;
      owner->setEnabled(false);
    }
    ShowNoActivate();
  } else {
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
  }
  QEventLoop loop;
  loop_ = &loop;
  if (!ended_) loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  hide();
  if (disabledOwner) disabledOwner->setEnabled(true);
  return code_;
}

namespace {
QEvent::Type EndDialogEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}
}  // namespace

void HostDialog::EndDialog(int code) {
  // The code travels in the atomic, not in the event, so the thread sanitizer sees it handed
  // over (Qt's queue is a futex it cannot see). Qt drops the events of an object that is gone.
  int none = kNoEnd;
  requestedEnd_.compare_exchange_strong(none, code);
  QCoreApplication::postEvent(this, new QEvent(EndDialogEvent()));
}

void HostDialog::customEvent(QEvent* event) {
  if (event->type() == EndDialogEvent()) FinishOnGuiThread(requestedEnd_.load());
}

void HostDialog::FinishOnGuiThread(int code) {
  if (ended_) return;
  ended_ = true;
  code_ = code;
  if (loop_) loop_->exit(0);
}

void HostDialog::OnUnhandledCommand(Element* sender) {
  if (!sender) return;
  if (sender->Id() == IDOK)
    EndDialog(IDOK);
  else if (sender->Id() == IDCANCEL)
    EndDialog(IDCANCEL);
}

}  // namespace platform::ui
