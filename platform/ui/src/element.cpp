/*
 * Implements the base widget of the UI kit: it takes its look and place from string attributes,
 * lays out its children, paints itself and turns Qt input into kit events. SetAttribute fills the
 * fields that RelayoutChildren and the paint methods read later. Layout runs from parent to child,
 * each child being placed from the parent's area and the sibling before it. Events run the other
 * way: FireEvent offers them to the element's own subscribers, then to its ancestors, then to the
 * host window. The hover and pushed flags set by the mouse handlers choose the skin frame and text
 * colour at the next paint.
 */
#include "platform/ui/element.h"

#include "platform/ui/factory.h"
#include "platform/ui/host.h"
#include "platform/ui/layout.h"
#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include <deque>

namespace platform::ui {

namespace {
constexpr int kHoverDelayMs = 400;

// The first element below `root`, nearest level first, that `match` accepts.
template <class Match>
Element* FindBreadthFirst(const Element* root, Match match) {
  // The root itself is not tested, so a caller that wants it included checks it first, as
  // HostWindow::FindChildByName does.
  std::deque<const Element*> queue{root};
  while (!queue.empty()) {
    const Element* e = queue.front();
    queue.pop_front();
    for (Element* child : e->ChildElements()) {
      if (match(child)) return child;
      queue.push_back(child);
    }
  }
  return nullptr;
}

}  // namespace

// Text that is neither of the two names nor a number gives 0 rather than an error.
int ParseCommandId(const QString& text) {
  QString t = text.trimmed();
  if (t == QLatin1String("IDOK")) return IDOK;
  if (t == QLatin1String("IDCANCEL")) return IDCANCEL;
  return ParseInt(t).value_or(0);
}

Element::Element(QWidget* parent) : QWidget(parent) {
  // Without tracking Qt sends moves only while a button is held, and mouseMoveEvent could not
  // restart the hover delay.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, true);
}

Element::~Element() = default;

bool Element::IsClass(const QString& tag) const {
  return WindowFactory::Instance().IsKindOf(className_, tag);
}

// Returns false for an unknown name or a value that does not parse, in which case the field behind
// it keeps its old value. The resolved text is stored in attributes_ before the parsing, and the
// "pos" branch relies on that record to know what was set earlier.
bool Element::SetAttribute(const QString& name, const QString& rawValue) {
  const QString value = Theme::Instance().Resolve(rawValue);
  attributes_[name] = value;
  const Theme& theme = Theme::Instance();
  if (name == QLatin1String("name")) {
    name_ = value;
  } else if (name == QLatin1String("id")) {
    id_ = ParseCommandId(value);
  } else if (name == QLatin1String("text")) {
    SetWindowText(value);
  } else if (name == QLatin1String("skin")) {
    const Skin* skin = theme.FindSkin(value);
    // An unknown skin name is refused and the old skin stays, while an empty value may pass a null
    // skin on and so clear it.
    if (!skin && !value.isEmpty()) return false;
    SetSkin(skin);
  } else if (name == QLatin1String("pos")) {
    auto items = ParsePos(value);
    if (!items) return false;
    pos_.items = *items;
    // Two items give only a corner, so a size left over from an earlier position is reset unless
    // the attributes set one themselves.
    if (pos_.items.size() == 2 && !attributes_.count("size") && !attributes_.count("width"))
      pos_.width = pos_.height = SizeItem{};
    // While a layout is being built this pass is skipped, as HostWindow::Create lays out the whole
    // tree once at the end.
    if (ParentElement() && !LayoutBuild::Active()) ParentElement()->RelayoutChildren();
  } else if (name == QLatin1String("size")) {
    QStringList parts = value.split(',');
    if (parts.size() != 2) return false;
    // Both halves are parsed before either is stored, so a bad height does not leave a new width
    // behind.
    auto w = ParseSizeItem(parts[0]), h = ParseSizeItem(parts[1]);
    if (!w || !h) return false;
    pos_.width = *w;
    pos_.height = *h;
  } else if (name == QLatin1String("width") || name == QLatin1String("height")) {
    auto item = ParseSizeItem(value);
    if (!item) return false;
    (name == QLatin1String("width") ? pos_.width : pos_.height) = *item;
  } else if (name == QLatin1String("offset")) {
    QStringList parts = value.split(',');
    if (parts.size() != 2) return false;
    // Unlike a size, an offset that does not parse counts as 0 and is not refused.
    pos_.offsetX = ParseDouble(parts[0]).value_or(0);
    pos_.offsetY = ParseDouble(parts[1]).value_or(0);
  } else if (name == QLatin1String("inset") || name == QLatin1String("padding")) {
    auto m = ParseMargins(value);
    if (!m) return false;
    inset_ = *m;
  } else if (name == QLatin1String("margin")) {
    auto m = ParseMargins(value);
    if (!m) return false;
    // This is the thickness of the border that PaintBackground draws inside the element; the space
    // around the text comes from inset_.
    border_ = *m;
  } else if (name.startsWith(QLatin1String("color"))) {
    auto color = ParseColor(value);
    if (!color) return false;
    if (name == QLatin1String("colorBkgnd"))
      colorBkgnd_ = color;
    else if (name == QLatin1String("colorBorder"))
      colorBorder_ = color;
    else if (name == QLatin1String("colorText"))
      colorText_ = color;
    else if (name == QLatin1String("colorTextHover"))
      colorTextHover_ = color;
    else if (name == QLatin1String("colorTextPush"))
      colorTextPush_ = color;
    else if (name == QLatin1String("colorTextDisable"))
      colorTextDisable_ = color;
    else
      return false;
  } else if (name == QLatin1String("font")) {
    setFont(theme.MakeFont(value));
  } else if (name == QLatin1String("align")) {
    // An unknown word is not refused: here it means left, and for "valign" below it means the
    // vertical centre.
    align_ = value == QLatin1String("center")  ? Qt::AlignHCenter
             : value == QLatin1String("right") ? Qt::AlignRight
                                               : Qt::AlignLeft;
  } else if (name == QLatin1String("valign")) {
    valign_ = value == QLatin1String("top")      ? Qt::AlignTop
              : value == QLatin1String("bottom") ? Qt::AlignBottom
                                                 : Qt::AlignVCenter;
  } else if (name == QLatin1String("multiLines")) {
    multiLines_ = ParseBool(value);
  } else if (name == QLatin1String("dotted")) {
    dotted_ = ParseBool(value);
  } else if (name == QLatin1String("visible") || name == QLatin1String("show")) {
    setVisible(ParseBool(value));
  } else if (name == QLatin1String("msgTransparent")) {
    // A mark drawn over a button: the pointer goes through it to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents, ParseBool(value));
  } else if (name == QLatin1String("enable")) {
    setEnabled(ParseBool(value));
  } else if (name == QLatin1String("alpha")) {
    // Out-of-range numbers are clamped, so 300 becomes 255, and text that is no number leaves the
    // element opaque.
    alpha_ = std::clamp(ParseInt(value).value_or(255), 0, 255);
  } else if (name == QLatin1String("tip")) {
    setToolTip(value);
  } else if (name == QLatin1String("cursor")) {
    if (value == QLatin1String("hand"))
      setCursor(Qt::PointingHandCursor);
    else if (value == QLatin1String("ibeam"))
      setCursor(Qt::IBeamCursor);
    else
      setCursor(Qt::ArrowCursor);
  } else if (name == QLatin1String("checked")) {
    SetCheck(ParseBool(value));
  } else if (name == QLatin1String("class")) {
    // Each entry of the style goes through SetAttribute again, so it overrides what was set before
    // it and is overridden by attributes applied after it.
    if (const AttributeList* style = theme.StyleClass(value))
      for (const auto& [key, v] : *style) SetAttribute(key, v);
  } else {
    return false;
  }
  update();
  return true;
}

// An empty result can mean either that the attribute was never set or that it was set to an empty
// text.
QString Element::Attribute(const QString& name) const {
  auto it = attributes_.find(name);
  return it == attributes_.end() ? QString() : it->second;
}

void Element::InitChildrenFromXml(pugi::xml_node node) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) CreateElementFromXml(child, this);
}

Element* Element::FindChildByName(const QString& name) const {
  return FindBreadthFirst(this, [&](const Element* e) { return e->Name() == name; });
}

Element* Element::FindChildById(int id) const {
  return FindBreadthFirst(this, [id](const Element* e) { return e->Id() == id; });
}

// Lists direct children only, in Qt's child order, skipping objects that are not elements.
// RelayoutChildren depends on this order, since a child may be placed from the one before it.
std::vector<Element*> Element::ChildElements() const {
  std::vector<Element*> list;
  for (QObject* o : children())
    if (auto* e = dynamic_cast<Element*>(o)) list.push_back(e);
  return list;
}

// Null for the root element, whose parent is the host window; that ends the climb in FireEvent.
Element* Element::ParentElement() const { return dynamic_cast<Element*>(parentWidget()); }

HostWindow* Element::Host() const { return dynamic_cast<HostWindow*>(window()); }

void Element::SetWindowText(const QString& text) {
  text_ = text;
  // An element sized by its content takes its new size at once.
  const bool sizedByContent =
      pos_.items.size() == 2 &&
      (pos_.width.kind == SizeItem::Kind::kContent || pos_.height.kind == SizeItem::Kind::kContent);
  if (sizedByContent && ParentElement()) ParentElement()->RelayoutChildren();
  update();
}

// Only the pointer is kept, so the skin must outlive its use here.
void Element::SetSkin(const Skin* skin) {
  skin_ = skin;
  update();
}

// The whole parent is laid out again because later siblings may be placed from this element.
void Element::SetPos(const PosSpec& pos) {
  pos_ = pos;
  if (ParentElement()) ParentElement()->RelayoutChildren();
}

// Rewrites pos_ as well as the geometry; otherwise the parent's next layout pass would put the
// element back at its old place. A rectangle at 10,20 sized 30x40 becomes the start items 10 and
// 20 with a pixel size of 30 by 40.
void Element::Move(const QRect& r) {
  PosSpec spec;
  spec.items = {PosItem{PosItem::From::kStart, double(r.left())},
                PosItem{PosItem::From::kStart, double(r.top())}};
  spec.width = SizeItem{SizeItem::Kind::kPixels, double(r.width())};
  spec.height = SizeItem{SizeItem::Kind::kPixels, double(r.height())};
  pos_ = spec;
  setGeometry(r);
}

// The present size is fixed in pixels by this, so an element sized by its content no longer
// follows its text afterwards.
void Element::Move(int x, int y) { Move(QRect(QPoint(x, y), size())); }

// A skin wins over text. Text is measured on one line and grown by the inset: 100x16 with an inset
// of 4 on each side gives 108x24.
QSize Element::ContentSize() const {
  if (skin_) return skin_->FrameSize();
  if (!text_.isEmpty()) {
    QSize s = fontMetrics().size(Qt::TextSingleLine, text_);
    return s.grownBy(inset_);
  }
  return QSize(0, 0);
}

void Element::RelayoutChildren() {
  QRect area = rect();
  QRect prev;
  for (Element* child : ChildElements()) {
    // A child that is a window of its own is neither placed nor used as the previous sibling for
    // the next one.
    if (child->isWindow()) continue;
    QRect r = ResolvePos(child->pos_, area, prev, child->ContentSize());
    child->setGeometry(r);
    // A hidden window gets its resize events only when shown: lay out the whole tree now.
    child->RelayoutChildren();
    prev = r;
  }
}

// Starting an id that is already running restarts it with the new period. Periods below 1 ms are
// raised to 1, since a zero timer would fire on every turn of the event loop.
void Element::SetTimer(int id, int periodMs) { timers_[id].start(std::max(1, periodMs), this); }

void Element::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    it->second.stop();
    timers_.erase(it);
  }
}

bool Element::HasTimer(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.isActive();
}

// Qt reports its own timer id, so the caller's id is found by searching timers_ for the timer that
// carries it.
void Element::timerEvent(QTimerEvent* event) {
  if (event->timerId() == hoverTimer_.timerId()) {
    // Stopped first to make the hover fire once per rest; the next mouse move starts the delay
    // again.
    hoverTimer_.stop();
    OnMouseHover();
    EventArgs args{EventType::kMouseHover, this};
    FireEvent(args);
    return;
  }
  for (auto& [id, timer] : timers_) {
    if (timer.timerId() == event->timerId()) {
      OnTimer(id);
      // Leave at once: OnTimer may set or kill timers, which changes the map being walked.
      return;
    }
  }
  QWidget::timerEvent(event);
}

void Element::Subscribe(EventType type, Handler handler) {
  handlers_.emplace(type, std::move(handler));
}

// A handler here must set handled itself to stop the event, whereas HostWindow::DispatchEvent sets
// it before calling its handlers. The sender stays the element that fired first, all the way up.
void Element::FireEvent(EventArgs& args) {
  if (!args.sender) args.sender = this;
  auto range = handlers_.equal_range(args.type);
  for (auto it = range.first; it != range.second && !args.handled; ++it) it->second(args);
  if (args.handled) return;
  // Subscribers of the enclosing elements (a list-view item, for one) see it next.
  for (Element* p = ParentElement(); p; p = p->ParentElement()) {
    p->OnChildEvent(args);
    if (args.handled) return;
  }
  if (HostWindow* host = Host()) host->DispatchEvent(args);
}

// A command that nobody handles ends in the host's OnUnhandledCommand, where a HostDialog closes
// if the sender's id is IDOK or IDCANCEL.
void Element::FireCommand() {
  EventArgs args{EventType::kCommand, this};
  FireEvent(args);
}

void Element::SetCheck(bool checked) {
  checked_ = checked;
  update();
}

QColor Element::TextColor() const {
  if (!isEnabled()) return colorTextDisable_.value_or(colorText_.value_or(QColor(Qt::black)));
  if (pushed_ && colorTextPush_) return *colorTextPush_;
  // A pushed element without a push colour of its own falls back to the hover colour, then to the
  // plain one.
  if ((hover_ || pushed_) && colorTextHover_) return *colorTextHover_;
  return colorText_.value_or(QColor(Qt::black));
}

int Element::TextFlags() const {
  int flags = align_ | valign_;
  if (multiLines_) {
    flags |= Qt::TextWordWrap;
    // A word wider than the room (a long path) breaks where it must instead of being cut.
    const QRect room = rect().marginsRemoved(inset_);
    if (fontMetrics().boundingRect(room, flags, text_).width() > room.width())
      flags |= Qt::TextWrapAnywhere;
  } else
    flags |= Qt::TextSingleLine;
  return flags;
}

int Element::SkinFrame() const {
  if (!skin_) return -1;
  return skin_->FrameForState(hover_, pushed_, !isEnabled());
}

void Element::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Set before OnPaint so that background, skin, border and text fade alike. Child elements are
  // widgets with painters of their own and use their own alpha.
  painter.setOpacity(alpha_ / 255.0);
  OnPaint(painter);
}

void Element::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  if (!text_.isEmpty()) PaintText(painter, rect());
}

// The order matters: the skin covers the fill, and the border is drawn over both.
void Element::PaintBackground(QPainter& painter) {
  if (colorBkgnd_) painter.fillRect(rect(), *colorBkgnd_);
  if (skin_) skin_->Draw(painter, rect(), SkinFrame());
  if (colorBorder_ && !border_.isNull()) {
    // QRect::bottom() is the last row inside, hence the + 1 below: with a height of 20 and a
    // border of 2 the lower strip starts at 19 + 1 - 2 = 18 and covers rows 18 and 19.
    QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), border_.top()), *colorBorder_);
    painter.fillRect(
        QRect(r.left(), r.bottom() + 1 - border_.bottom(), r.width(), border_.bottom()),
        *colorBorder_);
    painter.fillRect(QRect(r.left(), r.top(), border_.left(), r.height()), *colorBorder_);
    painter.fillRect(QRect(r.right() + 1 - border_.right(), r.top(), border_.right(), r.height()),
                     *colorBorder_);
  }
}

void Element::PaintText(QPainter& painter, const QRect& rect) {
  QRect r = rect.marginsRemoved(inset_);
  painter.setPen(TextColor());
  painter.setFont(font());
  QString text = text_;
  // Only the local copy is shortened, so text_ stays whole for ContentSize. Multi-line text wraps
  // instead of getting dots.
  if (dotted_ && !multiLines_) text = fontMetrics().elidedText(text, Qt::ElideRight, r.width());
  painter.drawText(r, TextFlags(), text);
}

void Element::resizeEvent(QResizeEvent*) { RelayoutChildren(); }

void Element::enterEvent(QEnterEvent*) {
  hover_ = true;
  hoverTimer_.start(kHoverDelayMs, this);
  update();
}

void Element::leaveEvent(QEvent*) {
  bool wasHover = hover_;
  hover_ = false;
  // Stopped here so that no hover event can follow the leave event.
  hoverTimer_.stop();
  update();
  if (wasHover) {
    OnMouseLeave();
    EventArgs args{EventType::kMouseLeave, this};
    FireEvent(args);
  }
}

void Element::mouseMoveEvent(QMouseEvent* event) {
  // Each move restarts the delay, so the hover fires only after the pointer has rested for
  // kHoverDelayMs, and moves made while pushed do not start it.
  if (hover_ && !pushed_) hoverTimer_.start(kHoverDelayMs, this);
  QWidget::mouseMoveEvent(event);
}

void Element::mousePressEvent(QMouseEvent* event) {
  if (clickable_ && event->button() == Qt::LeftButton) {
    pushed_ = true;
    update();
    return;
  }
  // An ignored press travels up the parent widgets and may reach HostWindow::mousePressEvent,
  // which uses it to resize the window.
  event->ignore();
}

void Element::mouseReleaseEvent(QMouseEvent* event) {
  if (clickable_ && event->button() == Qt::LeftButton) {
    bool wasPushed = pushed_;
    // Cleared before Click, as a handler may run a modal dialog and the element must not stay
    // drawn as pushed meanwhile.
    pushed_ = false;
    update();
    // A click needs both the press and the release on this element; dragging off before letting go
    // cancels it.
    if (wasPushed && rect().contains(event->position().toPoint())) Click();
    return;
  }
  event->ignore();
}

}  // namespace platform::ui
