/*
 * Shows the chapters as rows and turns presses, the context menu and the in-place title edit into
 * calls on the host. One edit control serves all rows: BeginEditRow places it over a row and keeps
 * a copy of that chapter, and EndEdit hides it and sends the rename if committed. Replacing the
 * rows abandons an open edit.
 */
#include "MyListCtrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "MenuChoice.h"

using clipeditor::ChapterRow;

namespace {
constexpr int kMenuRename = 5;
constexpr int kMenuDelete = 6;
constexpr int kTextShift = 4;  // the texts stand further right than the kit's
}  // namespace

SMyListCtrl::SMyListCtrl() { SetClassName("mylistctrl"); }

void SMyListCtrl::SetRows(std::vector<ChapterRow> rows) {
  // The open edit belongs to a row of the old list, so it is dropped without a rename before the
  // rows change.
  if (IsEditing()) EndEdit(false);
  rows_ = std::move(rows);
  DeleteAllItems();
  for (size_t i = 0; i < rows_.size(); ++i) {
    // Column 0 stays empty; the texts go to columns 1 and 2.
    const int row = InsertItem(static_cast<int>(i), QString());
    SetSubItemText(row, 1, QString::fromStdWString(rows_[i].title));
    SetSubItemText(row, 2, QString::fromStdWString(rows_[i].timeText));
  }
  update();
}

void SMyListCtrl::SelectChapterAt(double t) {
  const std::optional<size_t> row = clipeditor::ChapterRowAt(rows_, t);
  SetSelectedItem(row ? static_cast<int>(*row) : -1);
  if (row) EnsureRowVisible(static_cast<int>(*row));
}

void SMyListCtrl::EnsureRowVisible(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  SetScrollPos(clipeditor::ScrollToShowRow(row, ScrollPos(), ItemHeight(), ListRect().height()));
}

CEditEx* SMyListCtrl::TitleEdit() {
  if (!edit_) {
    // The lookup is repeated until the edit is found, then the pointer is kept.
    edit_ = FindChildByName2<CEditEx>("ChaperEditList");
    if (edit_) edit_->SetKeyTarget(this);
  }
  return edit_;
}

bool SMyListCtrl::IsEditing() const { return edit_ && edit_->isVisible() && editRow_ >= 0; }

void SMyListCtrl::BeginEditRow(QPoint point) {
  const int row = HitTest(point);
  CEditEx* edit = TitleEdit();
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !edit) return;
  editRow_ = row;
  // A copy, so the rename still names this chapter if rows_ is replaced while the user types.
  editing_ = rows_[row];
  const QRect r = ItemRect(row);
  // The place is fixed relative to the row: a row whose top is at 44 puts the edit at y 54, 20
  // high.
  edit->Move(QRect(30, r.top() + 10, 160, 20));
  edit->BeginEdit(QString::fromStdWString(editing_.title));
}

void SMyListCtrl::OnHostMouseDown(QPoint windowPoint) {
  if (IsEditing() && !edit_->ContainsWindowPoint(windowPoint)) EndEdit(true);
}

void SMyListCtrl::OnEditExKey(CEditEx&, int key) {
  if (!host_ || editRow_ < 0) return;
  EndEdit(key == kEnter);
}

void SMyListCtrl::EndEdit(bool commit) {
  // Text and chapter are taken first and the edit is closed before the command goes out. If the
  // rename leads to SetRows, IsEditing() is already false and the edit is not ended twice.
  const std::wstring title = edit_ ? edit_->GetWindowText().toStdWString() : std::wstring();
  const ChapterRow row = editing_;
  editRow_ = -1;
  if (edit_) edit_->hide();
  // A chapter that went meanwhile gets no command (CourseLists finds it by id and time).
  if (commit && host_) host_->Lists().RenameChapter(row, title);
}

void SMyListCtrl::PickRow(int row) {
  if (row < 0) return;
  SetSelectedItem(row);
  if (host_) host_->OnChapterItemSelected(row);
}

void SMyListCtrl::RunContextMenu(int row, QPoint point) {
  if (!host_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
  host_->PauseIfPlaying();
  // Copied before the menu runs, since the rows may be replaced while it is open.
  const ChapterRow picked = rows_[row];
  switch (ChooseMenuItem(L"LAYOUT:XML_MENU_CHARPER", mapToGlobal(point), window())) {
    case kMenuRename:
      BeginEditRow(point);
      break;
    case kMenuDelete:
      host_->Lists().DeleteChapter(picked);
      break;
    default:
      break;
  }
}

void SMyListCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    ListCtrl::mousePressEvent(event);
    // The base class selects first and its selection is then reported; a press off the rows passes
    // -1, which PickRow ignores.
    PickRow(HitTest(point) >= 0 ? GetSelectedItem() : -1);
    return;
  }
  if (event->button() == Qt::RightButton) {
    // The row under the pointer is picked as a click would, then its menu opens.
    const int row = HitTest(point);
    if (row < 0) return;
    PickRow(row);
    RunContextMenu(row, point);
    return;
  }
  event->ignore();
}

void SMyListCtrl::DrawItem(QPainter& painter, const QRect& rect, int row) {
  DrawItemBackground(painter, rect, row);
  painter.setPen(ItemTextColor(row));
  painter.setFont(font());
  const QFontMetrics metrics(font());
  for (int column = 0; column < std::max(1, GetColumnCount()); ++column) {
    // The text loses 4 pixels on the left and 2 on the right, so a 160 wide cell elides at 154.
    const QRect cell = SubItemRect(rect, column).adjusted(kTextShift, 0, -2, 0);
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(GetSubItemText(row, column), Qt::ElideRight, cell.width()));
  }
}
