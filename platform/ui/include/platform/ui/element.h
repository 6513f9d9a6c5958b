// The base of every control of the kit: a Qt widget that takes its place, look and text from
// layout attributes, draws its skin for the current state, fires events by name to its host
// and runs timers by number.
#pragma once

#include "platform/ui/attributes.h"

#include <QBasicTimer>
#include <QColor>
#include <QWidget>
#include <pugixml.hpp>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform::ui {

class HostWindow;
class Skin;
class Element;

// Command identities the dialog hosts know.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class EventType {
  kCommand,       // a button or a menu item was activated
  kSelChanged,    // value: the new selection
  kCheckChanged,  // value: 1 checked, 0 not
  kTextChanged,   // an edit's text changed by the user
  kPosChanged,    // value: a slider's new position
  kMouseHover,    // the mouse rests on the element
  kMouseLeave,
};

struct EventArgs {
  EventType type = EventType::kCommand;
  Element* sender = nullptr;
  int value = 0;
  int item = -1;  // the list-view item holding the sender, -1 outside list views
  bool handled = false;
};

class Element : public QWidget {
 public:
  explicit Element(QWidget* parent = nullptr);
  ~Element() override;

  // The tag this class is registered under, and whether it is, or derives from, `tag`.
  const QString& ClassName() const { return className_; }
  bool IsClass(const QString& tag) const;

  const QString& Name() const { return name_; }
  void SetName(const QString& name) { name_ = name; }
  int Id() const { return id_; }
  void SetId(int id) { id_ = id; }

  // Applies one attribute; false when it is unknown to the class or its value is rejected.
  // Every value is kept and can be read back with Attribute().
  virtual bool SetAttribute(const QString& name, const QString& value);
  QString Attribute(const QString& name) const;
  // Builds what the layout node holds below the element (child elements by default).
  virtual void InitChildrenFromXml(pugi::xml_node node);
  // Called once the attributes and children of the layout node are in place.
  virtual void OnCreated() {}

  // Breadth-first: all children of one level are looked at before any grandchild.
  Element* FindChildByName(const QString& name) const;
  template <class T>
  T* FindChildByName2(const QString& name) const {
    return dynamic_cast<T*>(FindChildByName(name));
  }
  Element* FindChildById(int id) const;
  std::vector<Element*> ChildElements() const;
  Element* ParentElement() const;
  HostWindow* Host() const;

  virtual void SetWindowText(const QString& text);
  virtual QString GetWindowText() const { return text_; }

  const Skin* GetSkin() const { return skin_; }
  void SetSkin(const Skin* skin);

  // Place inside the parent; Move() fixes the place from then on.
  void SetPos(const PosSpec& pos);
  void Move(const QRect& rectInParent);
  void Move(int x, int y);
  virtual QSize ContentSize() const;
  // Places the child elements by their positions (and theirs, down the tree).
  virtual void RelayoutChildren();

  // Timers by number, per element.
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  bool HasTimer(int id) const;
  virtual void OnTimer(int /*id*/) {}

  // Events go to the element's own subscribers first, then to the host's event map.
  using Handler = std::function<void(EventArgs&)>;
  void Subscribe(EventType type, Handler handler);
  void FireEvent(EventArgs& args);
  void FireCommand();
  // What a click does (buttons fire their command); the keys of a dialog use it too.
  virtual void Click() {}
  bool IsClickable() const { return clickable_; }

  bool IsHover() const { return hover_; }
  bool IsPushed() const { return pushed_; }
  virtual bool IsChecked() const { return checked_; }
  virtual void SetCheck(bool checked);

  QColor TextColor() const;
  const QMargins& Inset() const { return inset_; }
  int TextFlags() const;  // alignment and wrapping as Qt text flags

 protected:
  void SetClassName(const QString& tag) { className_ = tag; }
  virtual void OnPaint(QPainter& painter);
  void PaintBackground(QPainter& painter);
  void PaintText(QPainter& painter, const QRect& rect);
  virtual int SkinFrame() const;
  // An event fired by a descendant on its way to the host; set args.handled to stop it.
  virtual void OnChildEvent(EventArgs& /*args*/) {}
  virtual void OnMouseHover() {}
  virtual void OnMouseLeave() {}

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

  // Elements that act on a click (buttons, check boxes) set this; they then track pressing.
  bool clickable_ = false;
  bool hover_ = false;
  bool pushed_ = false;
  bool checked_ = false;
  QString text_;

 private:
  QString className_ = QStringLiteral("window");
  QString name_;
  int id_ = 0;
  std::map<QString, QString> attributes_;
  const Skin* skin_ = nullptr;
  PosSpec pos_;
  QMargins inset_;
  std::optional<QColor> colorBkgnd_, colorBorder_;
  std::optional<QColor> colorText_, colorTextHover_, colorTextPush_, colorTextDisable_;
  QMargins border_;
  int alpha_ = 255;
  Qt::Alignment align_ = Qt::AlignLeft;
  Qt::Alignment valign_ = Qt::AlignVCenter;
  bool multiLines_ = false;
  bool dotted_ = false;
  std::map<int, QBasicTimer> timers_;
  QBasicTimer hoverTimer_;
  std::multimap<EventType, Handler> handlers_;
};

// Commands known by name in layouts: "IDOK" 1, "IDCANCEL" 2; numbers as written.
int ParseCommandId(const QString& text);

}  // namespace platform::ui
