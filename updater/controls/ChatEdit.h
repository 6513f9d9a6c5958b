// `chatedit`: a read-only rich-text view. Text goes in as plain text with a font per piece, so
// whatever it holds is shown as written and never read as markup.
#pragma once

#include "platform/ui/element.h"

#include <QFont>
#include <QString>

class QTextEdit;

class SChatEdit : public platform::ui::Element {
 public:
  SChatEdit();
  // readOnly, wordWrap, hscrollBar, vscrollBar; inset and colorText as every element has them.
  bool SetAttribute(const QString& name, const QString& value) override;

  void AppendText(const QString& text, const QFont& font);
  void ScrollToTop();
  QString PlainText() const;
  QTextEdit* TextEdit() const { return edit_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyLook();
  QTextEdit* edit_;
};

// Registers PatchFetch's own controls; before its first layout loads.
void RegisterUpdaterControls();
