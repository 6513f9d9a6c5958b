// The kit's own controls, created by the window factory under their layout tags.
#pragma once

#include "platform/ui/element.h"

#include <QString>

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QScrollBar;

namespace platform::ui {

// `text`: a static text (align, valign, multiLines, dotted, font, colours).
class Text : public Element {
 public:
  Text();
};

// `img`: shows one frame ("iconIndex") of its skin, stretched to the element.
class Img : public Element {
 public:
  Img();
  bool SetAttribute(const QString& name, const QString& value) override;
  void SetIcon(int frame);
  int Icon() const { return icon_; }

 protected:
  int SkinFrame() const override { return GetSkin() ? icon_ : -1; }

 private:
  int icon_ = 0;
};

// `button`: text over the skin's state frames; a click fires its command.
class Button : public Element {
 public:
  Button();
  void Click() override;
  QSize ContentSize() const override;  // the text's size when it has one, else the skin's

 protected:
  void OnPaint(QPainter& painter) override;
};

// `imgbtn`: a button drawn by its skin.
class ImgBtn : public Button {
 public:
  ImgBtn();
};

// `caption`: dragging it moves the host window.
class Caption : public Element {
 public:
  Caption();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPoint dragOffset_;
  bool dragging_ = false;
};

// `check`: a box (skin frames: 0-3 unchecked normal/hover/pushed/disabled, 4-7 checked) and its
// text to the right; a click toggles it and fires kCheckChanged, then the command.
class Check : public Element {
 public:
  Check();
  void Click() override;

 protected:
  void OnPaint(QPainter& painter) override;
  int SkinFrame() const override;
  // The frame for a state, for skins that use other frames (the partly-selected box).
  int StateIndex() const;
};

// `radio`: as a check box; checking one unchecks the radios beside it.
class Radio : public Check {
 public:
  Radio();
  void Click() override;
  void SetCheck(bool checked) override;
};

// `edit`: a line edit (readOnly, maxBuf, password, cueText, inset, colours); with multiLines a
// word-wrapping multi-line edit (Enter stays with the window, as in a dialog). Text the user
// enters by typing, pasting, dropping or an input method passes FilterInput() first.
class Edit : public Element {
 public:
  Edit();
  bool SetAttribute(const QString& name, const QString& value) override;
  void SetWindowText(const QString& text) override;  // from code: not filtered
  QString GetWindowText() const override;
  // The Qt editor: a line edit, or a plain-text edit when multi-line (the other is null).
  QLineEdit* LineEdit() const { return line_; }
  QPlainTextEdit* TextEdit() const { return multi_; }
  bool IsMultiLine() const { return multi_ != nullptr; }
  int MaxLength() const { return maxLength_; }  // 0: no limit

  // What may be inserted of `text` the user is entering; the default takes all of it.
  virtual QString FilterInput(const QString& text) { return text; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void MakeMultiLine();
  void ApplySettings();
  void ApplyStyle();
  void LimitLength(int position, int added);
  void NotifyTextChanged();
  QLineEdit* line_;
  QPlainTextEdit* multi_ = nullptr;
  bool readOnly_ = false;
  int maxLength_ = 0;
  bool settingText_ = false;
};

// `listbox`: a list of texts with icons, drawn by the control (itemHeight, itemSkin, iconSkin,
// colorItemBkgnd, colorItemBkgnd2, colorItemSelBkgnd, colorItemHotBkgnd, colorText,
// colorSelText, icon-x, icon-y, text-x, text-y, hotTrack); <items><item text="" icon=""/></items>.
class ListBox : public Element {
 public:
  struct Item {
    QString text;
    int icon = -1;
    qintptr data = 0;
  };
  ListBox();
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;

  int AddString(const QString& text, int icon = -1, qintptr data = 0);
  void DeleteAll();
  int GetCount() const { return static_cast<int>(items_.size()); }
  const Item& GetItem(int index) const { return items_.at(index); }
  int GetCurSel() const { return sel_; }
  void SetCurSel(int index);
  int ItemHeight() const { return itemHeight_; }
  int HitTest(const QPoint& point) const;  // -1 outside the items
  QRect ItemRect(int index) const;

 protected:
  void OnPaint(QPainter& painter) override;
  // Draws one item: background, icon, text. `textLeft` is where text starts when text-x is unset.
  virtual void DrawItem(QPainter& painter, const QRect& rect, int index);
  void DrawItemBackground(QPainter& painter, const QRect& rect, int index);
  void DrawItemText(QPainter& painter, const QRect& rect, int index, int textLeft);
  int IconX() const { return iconX_ == -1 ? itemHeight_ / 6 : iconX_; }
  int IconY(const QRect& rect, int h) const {
    return iconY_ == -1 ? rect.top() + (rect.height() - h) / 2 : rect.top() + iconY_;
  }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  const Skin* IconSkin() const { return iconSkin_; }
  void SetHot(int index);

 private:
  void UpdateScroll();
  std::vector<Item> items_;
  int sel_ = -1;
  int hot_ = -1;
  int itemHeight_ = 20;
  const Skin* itemSkin_ = nullptr;
  const Skin* iconSkin_ = nullptr;
  std::optional<QColor> bk_, bk2_, selBk_, hotBk_, selText_;
  int iconX_ = -1, iconY_ = -1, textX_ = -1, textY_ = -1;
  bool hotTrack_ = false;
  QScrollBar* scroll_;
};

// `combobox`: a drop-down list (<items><item text=""/></items>, curSel, dropDown); fires
// kSelChanged.
class ComboBox : public Element {
 public:
  ComboBox();
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;
  int AddString(const QString& text);
  void DeleteAll();
  int GetCount() const;
  int GetCurSel() const;
  void SetCurSel(int index);
  QString GetLBText(int index) const;
  // The text shown: the edited text of an editable box, else the selected item's.
  QString GetWindowText() const override;
  void SetWindowText(const QString& text) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QComboBox* combo_;
};

// `animateimg`: cycles the frames of its skin every `speed` ms (autoStart, default on).
class AnimateImg : public Element {
 public:
  AnimateImg();
  bool SetAttribute(const QString& name, const QString& value) override;
  void OnCreated() override;
  void Start();
  void Stop();
  bool IsRunning() const { return HasTimer(kTimer); }
  int Frame() const { return frame_; }
  void OnTimer(int id) override;

 protected:
  int SkinFrame() const override { return GetSkin() ? frame_ : -1; }
  static constexpr int kTimer = 1;

 private:
  int speed_ = 50;
  bool autoStart_ = true;
  int frame_ = 0;
};

// `progress`: bkgndSkin under posSkin cut to the value (min, max, value).
class Progress : public Element {
 public:
  Progress();
  bool SetAttribute(const QString& name, const QString& value) override;
  void SetRange(int min, int max);
  void SetValue(int value);
  int Value() const { return value_; }

 protected:
  void OnPaint(QPainter& painter) override;
  const Skin* bkgnd_ = nullptr;
  const Skin* posSkin_ = nullptr;
  int min_ = 0, max_ = 100, value_ = 0;
};

// `slider`: a progress with a thumb (thumbSkin) the user drags; fires kPosChanged.
class Slider : public Progress {
 public:
  Slider();
  bool SetAttribute(const QString& name, const QString& value) override;
  int ValueAt(int x) const;

 protected:
  void OnPaint(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void DragTo(int x);
  const Skin* thumb_ = nullptr;
  bool dragging_ = false;
};

}  // namespace platform::ui
