/*
 * Implements the controls that a layout can name, from plain text and buttons to edits, lists,
 * combo boxes, progress bars and sliders. Layout attributes arrive as text in SetAttribute, which
 * stores what the control knows and passes other names to its base class. User input changes the
 * control's state first and then goes out through FireEvent or FireCommand, so a handler reads the
 * new state. Edit and ComboBox wrap a Qt widget that fills them and takes their focus, while the
 * list, progress bar and slider paint themselves from skins and colours that belong to the theme.
 */
#include "platform/ui/controls.h"

#include "platform/ui/host.h"
#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QScrollBar>
#include <QWindow>

namespace platform::ui {

// ---- text, img, buttons, caption ----

Text::Text() { SetClassName("text"); }

Img::Img() { SetClassName("img"); }

// An unreadable index is reported with false and leaves the current icon as it was.
bool Img::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("iconIndex")) {
    auto frame = ParseInt(value);
    if (!frame) return false;
    SetIcon(*frame);
    return true;
  }
  return Element::SetAttribute(name, value);
}

void Img::SetIcon(int frame) {
  icon_ = frame;
  update();
}

// The centring goes through SetAttribute like a layout value, so an "align" set later replaces it.
Button::Button() {
  SetClassName("button");
  clickable_ = true;
  SetAttribute("align", "center");
}

// A disabled button sends no command, even when the program calls Click itself.
void Button::Click() {
  if (isEnabled()) FireCommand();
}

// The text size grows by the inset and then by 4 pixels each way: a 40x16 text with an inset of 2
// on each side asks for 48x24. Without text the base class decides.
QSize Button::ContentSize() const {
  if (text_.isEmpty()) return Element::ContentSize();
  return fontMetrics().size(Qt::TextSingleLine, text_).grownBy(Inset()) + QSize(4, 4);
}

void Button::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  if (!text_.isEmpty()) PaintText(painter, rect());
}

ImgBtn::ImgBtn() { SetClassName("imgbtn"); }

Caption::Caption() { SetClassName("caption"); }

// The window system is asked to move the window first, because some platforms don't let a program
// place its own windows. If it declines, the handlers below move the window themselves, keeping
// the pointer at the same distance from the frame's corner as at the press.
void Caption::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  QWidget* top = window();
  if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void Caption::mouseMoveEvent(QMouseEvent* event) {
  // The press handler sets dragging_ only when the system refused the move, so the two ways of
  // moving never compete.
  if (dragging_) window()->move(event->globalPosition().toPoint() - dragOffset_);
  Element::mouseMoveEvent(event);
}

void Caption::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  event->ignore();
}

void Caption::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---- check and radio ----

Check::Check() {
  SetClassName("check");
  clickable_ = true;
}

// The new state is set before the two notifications, the change event first and the command
// second. SetCheck alone, called by the program, does not pass through here.
void Check::Click() {
  if (!isEnabled()) return;
  SetCheck(!IsChecked());
  EventArgs changed{EventType::kCheckChanged, this, IsChecked() ? 1 : 0};
  FireEvent(changed);
  FireCommand();
}

// A check skin holds eight frames: 0 to 3 unchecked and 4 to 7 checked, each group in the order
// normal, hover, pushed, disabled. A checked box under the pointer is 4 + 1 = 5. Disabled is
// tested first, so it wins over a hover or push still recorded.
int Check::StateIndex() const {
  int base = IsChecked() ? 4 : 0;
  if (!isEnabled()) return base + 3;
  if (pushed_) return base + 2;
  if (hover_) return base + 1;
  return base;
}

int Check::SkinFrame() const { return GetSkin() ? StateIndex() : -1; }

void Check::OnPaint(QPainter& painter) {
  // Without a skin the box has no size and the text starts at the left edge. With a box 16 wide it
  // starts at 20, after a gap of 4.
  QSize box = GetSkin() ? GetSkin()->FrameSize() : QSize(0, 0);
  QRect boxRect(QPoint(0, (height() - box.height()) / 2), box);
  if (GetSkin()) GetSkin()->Draw(painter, boxRect, SkinFrame());
  if (!text_.isEmpty()) {
    QRect textRect = rect().adjusted(box.width() + (box.width() ? 4 : 0), 0, 0, 0);
    PaintText(painter, textRect);
  }
}

Radio::Radio() { SetClassName("radio"); }

// A click on the chosen radio does nothing: the user can move the choice to another radio but
// cannot clear it. The event value is therefore 1.
void Radio::Click() {
  if (!isEnabled() || IsChecked()) return;
  SetCheck(true);
  EventArgs changed{EventType::kCheckChanged, this, 1};
  FireEvent(changed);
  FireCommand();
}

// Checking one radio clears the other radios under the same parent, so the parent element defines
// the group. Clearing returns early and thus does not spread further. The cleared siblings fire no
// kCheckChanged from here; a listener hears of the newly chosen one.
void Radio::SetCheck(bool checked) {
  Check::SetCheck(checked);
  if (!checked || !ParentElement()) return;
  for (Element* sibling : ParentElement()->ChildElements())
    if (sibling != this && dynamic_cast<Radio*>(sibling)) sibling->SetCheck(false);
}

// ---- edit ----

namespace {

// A plain printable key press the owner's filter changes: inserts what the filter lets through
// (nothing when read-only) and returns true; false leaves the key to the editor.
template <class Insert>
bool FilterTypedKey(Edit* owner, const QKeyEvent* event, bool readOnly, Insert insert) {
  // Shortcuts and keys without printable text, such as Backspace and the arrows, must reach the
  // editor untouched, so they are sorted out before the filter is asked.
  const QString typed = event->text();
  const bool plain =
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!plain || typed.isEmpty() || !typed.at(0).isPrint()) return false;
  const QString allowed = owner->FilterInput(typed);
  // Unchanged text also goes back to the editor, which then handles the key in its usual way. When
  // the filter drops all of it, the key still counts as handled, or the editor would insert the
  // refused character.
  if (allowed == typed) return false;
  if (!allowed.isEmpty() && !readOnly) insert(allowed);
  return true;
}

// An input method commit the owner's filter changes: hands the filtered event on and returns
// true; false leaves the event to the editor as it is.
template <class Forward>
bool FilterCommit(Edit* owner, const QInputMethodEvent* event, Forward forward) {
  const QString commit = event->commitString();
  if (commit.isEmpty()) return false;
  const QString allowed = owner->FilterInput(commit);
  if (allowed == commit) return false;
  // The composition text, its attributes and the replacement range are carried over, so only the
  // committed text differs from what the input method sent.
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(allowed, event->replacementStart(), event->replacementLength());
  forward(&filtered);
  return true;
}

// A line edit whose user input (keys, input methods, pasting, dropping) passes the owner's filter.
class FilteringLineEdit : public QLineEdit {
 public:
  explicit FilteringLineEdit(Edit* owner) : QLineEdit(owner), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The paste shortcut is caught before the key filter, because it carries a modifier and would
    // pass through to Qt's own unfiltered paste.
    if (event->matches(QKeySequence::Paste)) {
      PasteFrom(QClipboard::Clipboard);
      return;
    }
    const auto insert = [this](const QString& t) { QLineEdit::insert(t); };
    if (FilterTypedKey(owner_, event, isReadOnly(), insert)) return;
    QLineEdit::keyPressEvent(event);
  }

  void inputMethodEvent(QInputMethodEvent* event) override {
    const auto forward = [this](QInputMethodEvent* e) { QLineEdit::inputMethodEvent(e); };
    if (FilterCommit(owner_, event, forward)) return;
    QLineEdit::inputMethodEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // Where the platform has a mouse selection, a middle click pastes it. That must go through
    // PasteFrom as well; elsewhere the release is handled by Qt.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
      PasteFrom(QClipboard::Selection);
      return;
    }
    QLineEdit::mouseReleaseEvent(event);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
      if (action->objectName() == QLatin1String("edit-paste")) {
        // The standard menu's paste entry is wired to Qt's own paste. Cutting that connection
        // first leaves the filtered paste as the one result of choosing it; adding ours alone
        // would insert the text twice.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, this,
                         [this] { PasteFrom(QClipboard::Clipboard); });
      }
    }
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }

  void dropEvent(QDropEvent* event) override {
    if (isReadOnly() || !event->mimeData()->hasText()) return event->ignore();
    // Moving the cursor to the drop point also clears the selection, which insert would otherwise
    // replace.
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    insert(owner_->FilterInput(event->mimeData()->text()));
    event->acceptProposedAction();
  }

 private:
  void PasteFrom(QClipboard::Mode mode) {
    if (isReadOnly()) return;
    QString text = QApplication::clipboard()->text(mode);
    if (text.isEmpty()) return;
    insert(owner_->FilterInput(text));
  }
  Edit* owner_;
};

// The multi-line editor: the same filter; Enter and Esc stay with the window.
class FilteringTextEdit : public QPlainTextEdit {
 public:
  explicit FilteringTextEdit(Edit* owner) : QPlainTextEdit(owner), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Ignored keys travel on to the parent widgets. As a result Enter does not start a new line
    // here, though pasted text can still bring line breaks.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
      return event->ignore();
    const auto insert = [this](const QString& t) { insertPlainText(t); };
    if (FilterTypedKey(owner_, event, isReadOnly(), insert)) return;
    QPlainTextEdit::keyPressEvent(event);
  }

  void inputMethodEvent(QInputMethodEvent* event) override {
    const auto forward = [this](QInputMethodEvent* e) { QPlainTextEdit::inputMethodEvent(e); };
    if (FilterCommit(owner_, event, forward)) return;
    QPlainTextEdit::inputMethodEvent(event);
  }

  // Pasting, dropping and the middle button all insert through here.
  void insertFromMimeData(const QMimeData* source) override {
    if (isReadOnly() || !source->hasText()) return;
    insertPlainText(owner_->FilterInput(source->text()));
  }

 private:
  Edit* owner_;
};

}  // namespace

// The control starts as a single-line edit. textEdited is emitted for the user's edits and not for
// setText, so text set by the program raises no kTextChanged.
Edit::Edit() : line_(new FilteringLineEdit(this)) {
  SetClassName("edit");
  setFocusProxy(line_);
  line_->setFrame(false);
  QObject::connect(line_, &QLineEdit::textEdited, this, [this] { NotifyTextChanged(); });
  ApplyStyle();
}

bool Edit::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("readOnly")) {
    readOnly_ = ParseBool(value);
    ApplySettings();
  } else if (name == QLatin1String("maxBuf")) {
    auto n = ParseInt(value);
    // A limit has to be positive; a refused value keeps the previous limit.
    if (!n || *n <= 0) return false;
    maxLength_ = *n;
    ApplySettings();
  } else if (name == QLatin1String("password")) {
    if (line_) line_->setEchoMode(ParseBool(value) ? QLineEdit::Password : QLineEdit::Normal);
  } else if (name == QLatin1String("cueText")) {
    const QString cue = Theme::Instance().Resolve(value);
    if (line_) line_->setPlaceholderText(cue);
    if (multi_) multi_->setPlaceholderText(cue);
  } else if (name == QLatin1String("text")) {
    SetWindowText(Theme::Instance().Resolve(value));
  } else {
    // The base class takes the value before ApplyStyle runs, because ApplyStyle reads the colours,
    // inset, alignment and font back from the element. The switch to several lines is made once: a
    // later "multiLines" of false does not bring the line edit back.
    bool used = Element::SetAttribute(name, value);
    if (name == QLatin1String("multiLines") && ParseBool(value) && !multi_) MakeMultiLine();
    if (name.startsWith(QLatin1String("color")) || name == QLatin1String("inset") ||
        name == QLatin1String("margin") || name == QLatin1String("align") ||
        name == QLatin1String("font"))
      ApplyStyle();
    return used;
  }
  return true;
}

void Edit::MakeMultiLine() {
  // The line edit gives way to a word-wrapping editor that keeps its text and cue.
  const QString text = line_->text(), cue = line_->placeholderText();
  // From here until line_ is cleared both editors exist. The text and cue have already been copied
  // out, and the focus proxy moves to the new editor before the old one is deleted.
  multi_ = new FilteringTextEdit(this);
  multi_->setFrameShape(QFrame::NoFrame);
  multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  multi_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  multi_->setTabChangesFocus(true);
  multi_->setPlaceholderText(cue);
  // The document reports each change with its position, which lets LimitLength cut inside the
  // newly added part.
  QObject::connect(multi_->document(), &QTextDocument::contentsChange, this,
                   [this](int position, int, int added) { LimitLength(position, added); });
  // Unlike textEdited, textChanged also fires when the program sets the text; settingText_ filters
  // those calls out so that both editors notify alike.
  QObject::connect(multi_, &QPlainTextEdit::textChanged, this, [this] {
    if (!settingText_) NotifyTextChanged();
  });
  setFocusProxy(multi_);
  delete line_;
  // SetWindowText and GetWindowText choose the editor by testing line_, so it has to be null
  // before the text is put back below.
  line_ = nullptr;
  ApplySettings();
  ApplyStyle();
  SetWindowText(text);
  multi_->setGeometry(rect());
}

// Pushes the stored settings into whichever editor exists. It runs after each change and again
// when the multi-line editor is made, which is how settings given before "multiLines" survive the
// switch.
void Edit::ApplySettings() {
  if (line_) {
    line_->setReadOnly(readOnly_);
    if (maxLength_ > 0) line_->setMaxLength(maxLength_);
  }
  if (multi_) {
    multi_->setReadOnly(readOnly_);
    // QPlainTextEdit has no length limit of its own, so text already present is cut at its end
    // when the limit is set.
    LimitLength(0, 0);
  }
}

void Edit::LimitLength(int position, int added) {
  // maxBuf holds for every way text arrives; the end of what was just added gives way.
  if (!multi_ || maxLength_ <= 0) return;
  // characterCount includes the document's closing paragraph mark, hence the -1.
  const int excess = multi_->document()->characterCount() - 1 - maxLength_;
  if (excess <= 0) return;
  QTextCursor cursor(multi_->document());
  const int last = multi_->document()->characterCount() - 1;
  // With a limit of 10 and 8 characters present, pasting 5 at position 2 makes 13: excess is 3,
  // end is 7, and positions 4 to 6 go, so the first two pasted characters and all the old text
  // stay. The min keeps the end inside the document. Removing text reports another change, which
  // stops at the excess test.
  const int end = added > 0 ? std::min(position + added, last) : last;
  cursor.setPosition(std::max(0, end - excess));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void Edit::NotifyTextChanged() {
  EventArgs args{EventType::kTextChanged, this};
  FireEvent(args);
}

void Edit::ApplyStyle() {
  // A missing attribute uses the fallback, and so does one that cannot be parsed. ParseColor reads
  // alpha last while the style sheet wants it first, so the name is written as HexArgb:
  // "#FF000080" becomes "#80ff0000".
  auto color = [this](const char* name, const char* fallback) {
    QString v = Attribute(name);
    return v.isEmpty() ? QString(fallback)
                       : ParseColor(v).value_or(QColor(fallback)).name(QColor::HexArgb);
  };
  QString border = Attribute("colorBorder").isEmpty()
                       ? QString("none")
                       : QString("1px solid %1").arg(color("colorBorder", "#000000"));
  const QString look = QString("background: %1; color: %2; border: %3;")
                           .arg(color("colorBkgnd", "#00000000"), color("colorText", "#000000"),
                                border);
  // Only the horizontal part of the alignment is kept: the line edit centres its text vertically,
  // and the multi-line editor starts at the top.
  const Qt::Alignment horizontal = Qt::Alignment(TextFlags() & Qt::AlignHorizontal_Mask);
  if (line_) {
    line_->setStyleSheet(QString("QLineEdit { %1 }").arg(look));
    line_->setTextMargins(Inset().left(), Inset().top(), Inset().right(), Inset().bottom());
    line_->setFont(font());
    line_->setAlignment(horizontal | Qt::AlignVCenter);
  }
  if (multi_) {
    // Style sheet padding is ordered top, right, bottom, left, unlike setTextMargins above.
    multi_->setStyleSheet(QString("QPlainTextEdit { %1 padding: %2px %3px %4px %5px; }")
                              .arg(look)
                              .arg(Inset().top())
                              .arg(Inset().right())
                              .arg(Inset().bottom())
                              .arg(Inset().left()));
    multi_->setFont(font());
    QTextOption option = multi_->document()->defaultTextOption();
    option.setAlignment(horizontal);
    multi_->document()->setDefaultTextOption(option);
  }
}

void Edit::SetWindowText(const QString& text) {
  if (line_) {
    line_->setText(text);
    return;
  }
  // setPlainText emits textChanged before it returns, so the flag has to enclose the call.
  settingText_ = true;
  multi_->setPlainText(text);
  settingText_ = false;
}

// Exactly one of the two editors exists once MakeMultiLine has finished, so a null line_ means
// that multi_ is set.
QString Edit::GetWindowText() const { return line_ ? line_->text() : multi_->toPlainText(); }

void Edit::resizeEvent(QResizeEvent* event) {
  if (line_) line_->setGeometry(rect());
  if (multi_) multi_->setGeometry(rect());
  Element::resizeEvent(event);
}

// ---- list box ----

ListBox::ListBox() : scroll_(new QScrollBar(Qt::Vertical, this)) {
  SetClassName("listbox");
  scroll_->hide();
  QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
}

bool ListBox::SetAttribute(const QString& name, const QString& value) {
  const Theme& theme = Theme::Instance();
  auto color = [&](std::optional<QColor>& target) {
    auto c = ParseColor(theme.Resolve(value));
    if (!c) return false;
    target = c;
    return true;
  };
  if (name == QLatin1String("itemHeight")) {
    auto n = ParseInt(value);
    // HitTest divides by the item height, so zero must never be stored.
    if (!n || *n <= 0) return false;
    itemHeight_ = *n;
  } else if (name == QLatin1String("itemSkin")) {
    // The list keeps a pointer and the theme owns the skin, so the skin must stay in the theme
    // while the list can paint. An unknown name gives null, and the rows are then painted with the
    // item colours.
    itemSkin_ = theme.FindSkin(value);
  } else if (name == QLatin1String("iconSkin")) {
    iconSkin_ = theme.FindSkin(value);
  } else if (name == QLatin1String("colorItemBkgnd")) {
    return color(bk_);
  } else if (name == QLatin1String("colorItemBkgnd2")) {
    return color(bk2_);
  } else if (name == QLatin1String("colorItemSelBkgnd")) {
    return color(selBk_);
  } else if (name == QLatin1String("colorItemHotBkgnd")) {
    return color(hotBk_);
  } else if (name == QLatin1String("colorSelText")) {
    return color(selText_);
  } else if (name == QLatin1String("icon-x") || name == QLatin1String("icon-y") ||
             name == QLatin1String("text-x") || name == QLatin1String("text-y")) {
    auto n = ParseInt(value);
    if (!n) return false;
    int& target = name == QLatin1String("icon-x")   ? iconX_
                  : name == QLatin1String("icon-y") ? iconY_
                  : name == QLatin1String("text-x") ? textX_
                                                    : textY_;
    target = *n;
  } else if (name == QLatin1String("hotTrack")) {
    hotTrack_ = ParseBool(value);
  } else if (name == QLatin1String("curSel")) {
    SetCurSel(ParseInt(value).value_or(-1));
  } else {
    return Element::SetAttribute(name, value);
  }
  update();
  return true;
}

void ListBox::InitChildrenFromXml(pugi::xml_node node) {
  for (pugi::xml_node item : node.child("items").children("item")) {
    // The "text" attribute may refer to the string table; if it gives nothing, the element's own
    // text is used as written. A missing icon is stored as -1, which draws none.
    QString text = Theme::Instance().Resolve(QString::fromUtf8(item.attribute("text").value()));
    if (text.isEmpty()) text = QString::fromUtf8(item.text().get());
    items_.push_back({text, item.attribute("icon").as_int(-1), item.attribute("data").as_llong(0)});
  }
  // SetCurSel turns an index beyond the list into -1, so a "curSel" handled before the items
  // existed was lost. It is applied again now that they are there.
  if (pugi::xml_attribute cur = node.attribute("curSel")) SetCurSel(cur.as_int(-1));
  UpdateScroll();
}

int ListBox::AddString(const QString& text, int icon, qintptr data) {
  items_.push_back({text, icon, data});
  UpdateScroll();
  update();
  return GetCount() - 1;
}

void ListBox::DeleteAll() {
  items_.clear();
  // The selected and hot rows are indexes into items_, so they are cleared together with it.
  sel_ = hot_ = -1;
  UpdateScroll();
  update();
}

// An index outside the list means no selection. No kSelChanged is fired; that event is kept for
// the user's clicks.
void ListBox::SetCurSel(int index) {
  sel_ = (index >= 0 && index < GetCount()) ? index : -1;
  update();
}

// The scroll value is in pixels, not rows: with rows 20 high and a scroll of 30, row 2 starts at 2
// * 20 - 30 = 10.
QRect ListBox::ItemRect(int index) const {
  int w = width() - (scroll_->isVisible() ? scroll_->width() : 0);
  return QRect(0, index * itemHeight_ - scroll_->value(), w, itemHeight_);
}

int ListBox::HitTest(const QPoint& point) const {
  // Integer division rounds towards zero, so a point slightly above the list would otherwise be
  // taken for row 0.
  if (point.x() < 0 || point.y() < 0 || point.x() >= width()) return -1;
  // This is the inverse of ItemRect: with rows of 20 and a scroll of 30, y = 15 gives 45 / 20 =
  // row 2. Points below the last row give -1.
  int index = (point.y() + scroll_->value()) / itemHeight_;
  return index < GetCount() ? index : -1;
}

// Runs for each mouse move, so it repaints just when the row changes and hot tracking is on. The
// row is recorded in both cases.
void ListBox::SetHot(int index) {
  if (index == hot_) return;
  hot_ = index;
  if (hotTrack_) update();
}

void ListBox::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  for (int i = 0; i < GetCount(); ++i) {
    QRect r = ItemRect(i);
    if (r.bottom() < 0 || r.top() > height()) continue;
    DrawItem(painter, r, i);
  }
}

void ListBox::DrawItemBackground(QPainter& painter, const QRect& rect, int index) {
  if (itemSkin_) {
    int frame = index == sel_ ? 2 : (hotTrack_ && index == hot_ ? 1 : 0);
    // Skin frames are normal, hot, selected. A skin with fewer frames uses its last one, so a
    // two-state skin shows a selected row with frame 1.
    itemSkin_->Draw(painter, rect, std::min(frame, itemSkin_->States() - 1));
    return;
  }
  // Odd rows use the second colour when there is one. A selection colour beats the hot colour, and
  // a state whose colour is not set leaves the row as it was, down to painting nothing.
  std::optional<QColor> bk = (index % 2 == 1 && bk2_) ? bk2_ : bk_;
  if (index == sel_ && selBk_)
    bk = selBk_;
  else if (hotTrack_ && index == hot_ && hotBk_)
    bk = hotBk_;
  if (bk) painter.fillRect(rect, *bk);
}

void ListBox::DrawItemText(QPainter& painter, const QRect& rect, int index, int textLeft) {
  painter.setPen(index == sel_ && selText_ ? *selText_ : TextColor());
  painter.setFont(font());
  // -1 stands for "not set". A given "text-x" replaces the position after the icon, and without a
  // "text-y" the text is centred vertically.
  int x = textX_ != -1 ? rect.left() + textX_ : textLeft;
  if (textY_ != -1) {
    painter.drawText(QRect(x, rect.top() + textY_, rect.right() - x, rect.height() - textY_),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, items_[index].text);
  } else {
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, items_[index].text);
  }
}

void ListBox::DrawItem(QPainter& painter, const QRect& rect, int index) {
  DrawItemBackground(painter, rect, index);
  int textLeft = rect.left();
  if (iconSkin_ && items_[index].icon >= 0) {
    QSize s = iconSkin_->FrameSize();
    QRect icon(QPoint(rect.left() + IconX(), IconY(rect, s.height())), s);
    iconSkin_->Draw(painter, icon, items_[index].icon);
    // QRect::right is the last pixel inside, hence the + 1. An icon at x 4 and 16 wide in a row 24
    // high puts the text at 19 + 1 + 4 = 24.
    textLeft = icon.right() + 1 + itemHeight_ / 6;
  }
  DrawItemText(painter, rect, index, textLeft);
}

// Accepting the press makes Qt send the matching release here, which is where the selection is
// made.
void ListBox::mousePressEvent(QMouseEvent* event) {
  setFocus();
  event->accept();
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  int index = HitTest(event->position().toPoint());
  // Releasing on empty space or on the row already selected keeps the selection and fires nothing.
  if (index != -1 && index != sel_) {
    sel_ = index;
    update();
    EventArgs args{EventType::kSelChanged, this, index};
    FireEvent(args);
  }
}

void ListBox::mouseMoveEvent(QMouseEvent* event) {
  SetHot(HitTest(event->position().toPoint()));
  Element::mouseMoveEvent(event);
}

void ListBox::leaveEvent(QEvent* event) {
  SetHot(-1);
  Element::leaveEvent(event);
}

void ListBox::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units and moves by one row; turning away from the user lowers the
  // scroll value. The scroll bar keeps the value in its range.
  if (scroll_->isVisible())
    scroll_->setValue(scroll_->value() - event->angleDelta().y() / 120 * itemHeight_);
}

void ListBox::resizeEvent(QResizeEvent* event) {
  UpdateScroll();
  Element::resizeEvent(event);
}

// Has to run whenever the number of rows or the height changes, since ItemRect and HitTest depend
// on the bar's value. Ten rows of 20 in a height of 150 give a range of 0 to 50. A height of 0, as
// before the first layout, shows no bar. Narrowing the range also pulls back a value that is now
// too large.
void ListBox::UpdateScroll() {
  int total = GetCount() * itemHeight_;
  bool needed = total > height() && height() > 0;
  scroll_->setVisible(needed);
  scroll_->setRange(0, needed ? total - height() : 0);
  scroll_->setPageStep(height());
  scroll_->setSingleStep(itemHeight_);
  int w = scroll_->sizeHint().width();
  scroll_->setGeometry(width() - w, 0, w, height());
}

// ---- combo box ----

ComboBox::ComboBox() : combo_(new QComboBox(this)) {
  SetClassName("combobox");
  setFocusProxy(combo_);
  // Qt emits this for changes by the program too, so SetCurSel on a combo box fires kSelChanged,
  // unlike the list box's.
  QObject::connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
    EventArgs args{EventType::kSelChanged, this, index};
    FireEvent(args);
  });
}

bool ComboBox::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("dropDown")) {
    // "dropDown" true means choosing from the list without typing. An editable box gets its
    // completer from setEditable, so the completer can be removed only afterwards.
    combo_->setEditable(!ParseBool(value));
    // Qt's inline completion would leave a longer item in place of what was typed, and its
    // case-blind match would pick an item on Enter: the box keeps the typed text as it is.
    // Its list holds what the program put there, never what Enter would add.
    if (combo_->isEditable()) {
      combo_->setCompleter(nullptr);
      combo_->setInsertPolicy(QComboBox::NoInsert);
    }
    return true;
  }
  if (name == QLatin1String("curSel")) {
    SetCurSel(ParseInt(value).value_or(-1));
    return true;
  }
  bool used = Element::SetAttribute(name, value);
  if (name == QLatin1String("font")) combo_->setFont(font());
  return used;
}

void ComboBox::InitChildrenFromXml(pugi::xml_node node) {
  // Filling the box from the layout must not look like a user's choice. Qt selects the first item
  // added to an empty box by itself, so the index is set explicitly at the end, to -1 when the
  // layout names none.
  QSignalBlocker block(combo_);
  for (pugi::xml_node item : node.child("items").children("item"))
    combo_->addItem(Theme::Instance().Resolve(QString::fromUtf8(item.attribute("text").value())));
  combo_->setCurrentIndex(node.attribute("curSel").as_int(-1));
}

int ComboBox::AddString(const QString& text) {
  combo_->addItem(text);
  return combo_->count() - 1;
}

void ComboBox::DeleteAll() { combo_->clear(); }
int ComboBox::GetCount() const { return combo_->count(); }
int ComboBox::GetCurSel() const { return combo_->currentIndex(); }
void ComboBox::SetCurSel(int index) { combo_->setCurrentIndex(index); }
QString ComboBox::GetLBText(int index) const { return combo_->itemText(index); }
QString ComboBox::GetWindowText() const { return combo_->currentText(); }

// A box that can't be edited can show only its own items: the matching one is selected, and text
// that is not in the list clears the selection because findText returns -1.
void ComboBox::SetWindowText(const QString& text) {
  if (combo_->isEditable())
    combo_->setEditText(text);
  else
    combo_->setCurrentIndex(combo_->findText(text));
}

void ComboBox::resizeEvent(QResizeEvent* event) {
  combo_->setGeometry(rect());
  Element::resizeEvent(event);
}

// ---- animation, progress, slider ----

AnimateImg::AnimateImg() { SetClassName("animateimg"); }

bool AnimateImg::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("speed")) {
    auto n = ParseInt(value);
    if (!n || *n <= 0) return false;
    // The speed is the interval passed to SetTimer, so a new value counts from the next Start.
    speed_ = *n;
    return true;
  }
  if (name == QLatin1String("autoStart")) {
    autoStart_ = ParseBool(value);
    return true;
  }
  return Element::SetAttribute(name, value);
}

// Starting waits until the element is created, when "speed" and "autoStart" from the layout have
// been read whatever their order.
void AnimateImg::OnCreated() {
  if (autoStart_) Start();
}

void AnimateImg::Start() { SetTimer(kTimer, speed_); }

void AnimateImg::Stop() { KillTimer(kTimer); }

void AnimateImg::OnTimer(int id) {
  if (id != kTimer || !GetSkin()) return;
  // The frame wraps round: with 4 states, 3 is followed by 0. Stop leaves frame_ alone, so a later
  // Start goes on from the same picture.
  frame_ = (frame_ + 1) % GetSkin()->States();
  update();
}

Progress::Progress() { SetClassName("progress"); }

bool Progress::SetAttribute(const QString& name, const QString& value) {
  const Theme& theme = Theme::Instance();
  if (name == QLatin1String("bkgndSkin"))
    bkgnd_ = theme.FindSkin(value);
  else if (name == QLatin1String("posSkin"))
    posSkin_ = theme.FindSkin(value);
  else if (name == QLatin1String("min"))
    SetRange(ParseInt(value).value_or(0), max_);
  else if (name == QLatin1String("max"))
    SetRange(min_, ParseInt(value).value_or(100));
  else if (name == QLatin1String("value"))
    SetValue(ParseInt(value).value_or(0));
  else
    return Element::SetAttribute(name, value);
  update();
  return true;
}

void Progress::SetRange(int min, int max) {
  min_ = min;
  // std::clamp needs its lower bound not to exceed the upper one, so a maximum below the minimum
  // is raised to it. The value is then fitted to the new range.
  max_ = std::max(min, max);
  SetValue(value_);
}

void Progress::SetValue(int value) {
  // The value is clamped to the range in force at the time, so a range has to be set before a
  // value that lies outside the old one.
  value_ = std::clamp(value, min_, max_);
  update();
}

void Progress::OnPaint(QPainter& painter) {
  PaintBackground(painter);
  if (bkgnd_) bkgnd_->Draw(painter, rect(), 0);
  // An empty range has no proportion to show, and the test also keeps the division from having a
  // zero divisor.
  if (posSkin_ && max_ > min_) {
    // The product is taken in 64 bits so that large ranges don't overflow. A width of 200 with 25
    // out of 0 to 100 fills 50 pixels.
    int w = static_cast<int>(static_cast<long long>(width()) * (value_ - min_) / (max_ - min_));
    painter.save();
    painter.setClipRect(QRect(0, 0, w, height()));
    // The skin is drawn at full size and clipped, so the filled part is uncovered as the value
    // grows rather than stretched.
    posSkin_->Draw(painter, rect(), 0);
    painter.restore();
  }
  if (!text_.isEmpty()) PaintText(painter, rect());
}

Slider::Slider() { SetClassName("slider"); }

bool Slider::SetAttribute(const QString& name, const QString& value) {
  if (name == QLatin1String("thumbSkin")) {
    thumb_ = Theme::Instance().FindSkin(value);
    update();
    return true;
  }
  return Progress::SetAttribute(name, value);
}

// Turns a pointer position into a value with the thumb's centre under the pointer. With a width of
// 220, a thumb of 20 and a range of 0 to 100, the track is 200, and x = 110 gives 100 / 200, which
// is 50. The track is at least 1 to avoid dividing by zero, and positions beyond the ends give the
// minimum or maximum.
int Slider::ValueAt(int x) const {
  int thumbW = thumb_ ? thumb_->FrameSize().width() : 0;
  int track = std::max(1, width() - thumbW);
  int pos = std::clamp(x - thumbW / 2, 0, track);
  return min_ + static_cast<int>(std::lround(double(pos) * (max_ - min_) / track));
}

void Slider::OnPaint(QPainter& painter) {
  Progress::OnPaint(painter);
  if (!thumb_ || max_ <= min_) return;
  QSize s = thumb_->FrameSize();
  int track = std::max(0, width() - s.width());
  // The reverse of ValueAt: the thumb's left edge moves over the width minus the thumb, so at the
  // maximum it ends flush with the right edge.
  int x = static_cast<int>(static_cast<long long>(track) * (value_ - min_) / (max_ - min_));
  thumb_->Draw(painter, QRect(QPoint(x, (height() - s.height()) / 2), s),
               thumb_->FrameForState(hover_, dragging_, !isEnabled()));
}

// Fires kPosChanged once for each new value, not for each mouse move. SetValue called by the
// program fires nothing.
void Slider::DragTo(int x) {
  int v = ValueAt(x);
  if (v == value_) return;
  SetValue(v);
  EventArgs args{EventType::kPosChanged, this, v};
  FireEvent(args);
}

void Slider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // The thumb jumps to the pointer on the press itself, without waiting for a move.
  DragTo(event->position().toPoint().x());
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) DragTo(event->position().toPoint().x());
  Element::mouseMoveEvent(event);
}

void Slider::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  // Repaints so that the thumb leaves its pressed frame, which follows dragging_.
  update();
}

}  // namespace platform::ui
