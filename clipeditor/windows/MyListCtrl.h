// SMyListCtrl ("mylistctrl"), the chapter list: one row per chapter (title, time) under a hidden
// header. A press on a row moves the play position to its chapter; the right button opens the
// chapter menu (rename in place, delete). Rows keep their chapter's id, so a rename addresses
// the chapter the row showed.
#pragma once

#include <QPoint>

#include <vector>

#include "CourseLists.h"
#include "EditEx.h"
#include "ListHosts.h"
#include "platform/ui/listctrl.h"

class SMyListCtrl : public platform::ui::ListCtrl, public IEditExTarget {
 public:
  SMyListCtrl();
  void SetHost(IChapterListHost* host) { host_ = host; }

  // Column 1 the title, column 2 the time text.
  void SetRows(std::vector<clipeditor::ChapterRow> rows);
  const std::vector<clipeditor::ChapterRow>& Rows() const { return rows_; }
  // Selects the first row at `t` (within 0.0001 s) and shows it, or clears the selection.
  void SelectChapterAt(double t);
  // Scrolls by whole rows so that `row` becomes the first (above) or last (below) visible row.
  void EnsureRowVisible(int row);

  // Edits the title of the row under `point` in place.
  void BeginEditRow(QPoint point);
  bool IsEditing() const;
  CEditEx* TitleEdit();
  // A press anywhere in the window: outside the shown edit it commits the edit as Enter does.
  void OnHostMouseDown(QPoint windowPoint);
  // The chapter menu for `row`, as a right press at `point` opens it.
  void RunContextMenu(int row, QPoint point);

  void OnEditExKey(CEditEx& edit, int key) override;

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, int row) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void PickRow(int row);
  void EndEdit(bool commit);

  IChapterListHost* host_ = nullptr;
  std::vector<clipeditor::ChapterRow> rows_;
  CEditEx* edit_ = nullptr;
  int editRow_ = -1;
  clipeditor::ChapterRow editing_;
};
