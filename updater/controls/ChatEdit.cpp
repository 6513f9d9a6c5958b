#include "ChatEdit.h"

#include "platform/ui/attributes.h"
#include "platform/ui/factory.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// The layout's insets become the margins of the text inside the view.
class InsetTextEdit : public QTextEdit {
 public:
  using QTextEdit::QTextEdit;
  void SetInsets(const QMargins& insets) { setViewportMargins(insets); }
};

}  // namespace

SChatEdit::SChatEdit() : edit_(new InsetTextEdit(this)) {
  SetClassName("chatedit");
  edit_->setReadOnly(true);
  edit_->setFrameShape(QFrame::NoFrame);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  edit_->viewport()->setAutoFillBackground(false);
  edit_->setStyleSheet("QTextEdit { background: transparent; }");
}

bool SChatEdit::SetAttribute(const QString& name, const QString& value) {
  const bool on = platform::ui::ParseBool(value);
  if (name == QLatin1String("readOnly")) {
    edit_->setReadOnly(on);
  } else if (name == QLatin1String("wordWrap")) {
    edit_->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  } else if (name == QLatin1String("hscrollBar")) {
    edit_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  } else if (name == QLatin1String("vscrollBar")) {
    edit_->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  } else if (name == QLatin1String("multiLines")) {
    // a chat view is always multi-line
  } else {
    const bool known = Element::SetAttribute(name, value);
    ApplyLook();
    return known;
  }
  Element::SetAttribute(name, value);  // kept for Attribute()
  return true;
}

void SChatEdit::ApplyLook() {
  static_cast<InsetTextEdit*>(edit_)->SetInsets(Inset());
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, TextColor());
  edit_->setPalette(palette);
}

void SChatEdit::AppendText(const QString& text, const QFont& font) {
  QTextCharFormat format;
  format.setFont(font);
  format.setForeground(TextColor());
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text, format);  // a line feed starts a new paragraph; nothing else is special
}

void SChatEdit::ScrollToTop() {
  edit_->moveCursor(QTextCursor::Start);
  edit_->verticalScrollBar()->setValue(0);
}

QString SChatEdit::PlainText() const { return edit_->toPlainText(); }

void SChatEdit::resizeEvent(QResizeEvent* event) {
  Element::resizeEvent(event);
  edit_->setGeometry(rect());
}

void RegisterUpdaterControls() {
  platform::ui::WindowFactory::Instance().Register<SChatEdit>("chatedit", "window");
}
