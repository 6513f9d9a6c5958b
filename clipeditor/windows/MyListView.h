// SMyListView ("mylistview") and its adapter CThumbMcAdapterFix: the thumbnail lists. A press on
// an item moves the play position to its time; the right button opens the thumbnail menu (add
// a chapter, change the time in place, delete); a typed time is checked by CourseLists.
#pragma once

#include <QPoint>

#include <memory>
#include <string>
#include <vector>

#include "CourseLists.h"
#include "EditEx.h"
#include "ListHosts.h"
#include "platform/ui/listview.h"

class SMyListView;

class CThumbMcAdapterFix : public platform::ui::ListAdapter {
 public:
  explicit CThumbMcAdapterFix(SMyListView& view) : view_(view) {}
  int GetCount() override { return static_cast<int>(rows_.size()); }
  void GetView(int position, platform::ui::ItemPanel* item, pugi::xml_node xmlTemplate) override;

  void SetRows(std::vector<clipeditor::ThumbRow> rows);
  const std::vector<clipeditor::ThumbRow>& Rows() const { return rows_; }

 private:
  SMyListView& view_;
  std::vector<clipeditor::ThumbRow> rows_;
};

class SMyListView : public platform::ui::ListView, public IEditExTarget {
 public:
  SMyListView();
  ~SMyListView() override;
  void SetHost(IThumbListHost* host) { host_ = host; }

  void SetRows(std::vector<clipeditor::ThumbRow> rows);
  const std::vector<clipeditor::ThumbRow>& Rows() const { return adapter_->Rows(); }
  // Selects the first item at `t` (within 0.0001 s) and shows it, or clears the selection.
  void SelectThumbAt(double t);
  void SelectRow(int row);
  // Scrolls by the least that brings `index` whole into view.
  void EnsureItemVisible(int index);

  // The time edit: `text` is the time text of the item being edited.
  void SetEditState(const std::wstring& text, bool editing, bool beginEdit);
  bool IsEditing() const { return editing_; }
  const std::wstring& EditText() const { return editText_; }
  // The shown "edittime", or null.
  CEditEx* ShownEdit() const;
  // A press anywhere in the window: outside the shown edit it commits the edit as Enter does.
  void OnHostMouseDown(QPoint windowPoint);

  // A press on `row` (left, or right before the menu).
  void PickRow(int row);
  // The thumbnail menu for `row`, as a right press at `point` opens it.
  void RunContextMenu(int row, QPoint point);

  void OnEditExKey(CEditEx& edit, int key) override;
  void OnEditExFocusLost(CEditEx& edit) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CThumbMcAdapterFix;
  // The edit state and selection shown in a panel the adapter has just filled.
  void DecoratePanel(platform::ui::ItemPanel& panel, const clipeditor::ThumbRow& row);
  void PaintSelection();
  void CommitEdit(const QString& typed);

  std::shared_ptr<CThumbMcAdapterFix> adapter_;
  IThumbListHost* host_ = nullptr;
  std::wstring editText_;
  bool editing_ = false;
  bool beginEdit_ = false;
};
