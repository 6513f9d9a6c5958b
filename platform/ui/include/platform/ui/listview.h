// `listview`: a scrolling list whose rows are item panels built from the layout's <template>
// (itemHeight) and filled by an adapter. Only visible rows exist; panels that scroll out are
// kept per view type and handed back to the adapter for other positions.
//   <listview name="lv" dividerSize="4"><template itemHeight="60"> ...elements...
//   </template></listview>
#pragma once

#include "platform/ui/element.h"

#include <map>
#include <memory>
#include <vector>

class QScrollBar;

namespace platform::ui {

// One row. Events of its elements carry the row's position in EventArgs::item.
class ItemPanel : public Element {
 public:
  ItemPanel();
  // Builds the row's elements from the template (an adapter calls this for an empty panel).
  void InitFromXml(pugi::xml_node xmlTemplate);
  bool IsEmpty() const { return ChildElements().empty(); }
  int Position() const { return position_; }
  void SetPosition(int position) { position_ = position; }

 protected:
  void OnChildEvent(EventArgs& args) override { args.item = position_; }
  void mousePressEvent(QMouseEvent* event) override;  // takes presses its elements leave
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int position_ = -1;
};

class DataSetObserver {
 public:
  virtual ~DataSetObserver() = default;
  virtual void OnDataSetChanged() = 0;      // the rows changed; positions still hold
  virtual void OnDataSetInvalidated() = 0;  // start over
};

class ListAdapter {
 public:
  virtual ~ListAdapter() = default;
  virtual int GetCount() = 0;
  virtual int GetViewTypeCount() { return 1; }
  virtual int GetItemViewType(int /*position*/) { return 0; }
  // Fills `item` for `position`; an empty item is first built with item->InitFromXml(xmlTemplate).
  virtual void GetView(int position, ItemPanel* item, pugi::xml_node xmlTemplate) = 0;

  void RegisterObserver(DataSetObserver* observer);
  void UnregisterObserver(DataSetObserver* observer);
  void NotifyDataSetChanged();
  void NotifyDataSetInvalidated();

 private:
  std::vector<DataSetObserver*> observers_;
};

class ListView : public Element, public DataSetObserver {
 public:
  ListView();
  ~ListView() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;

  void SetAdapter(std::shared_ptr<ListAdapter> adapter);
  ListAdapter* GetAdapter() const { return adapter_.get(); }
  int ItemHeight() const { return itemHeight_; }
  int GetSel() const { return sel_; }
  void SetSel(int position, bool notify = false);
  // The panel showing `position`, or null when that row is not on screen.
  ItemPanel* GetItemPanel(int position) const;
  void EnsureVisible(int position);
  void SetScrollPos(int pixels);

  void OnDataSetChanged() override;
  void OnDataSetInvalidated() override;
  void RelayoutChildren() override { UpdateRows(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class ItemPanel;
  void UpdateRows();
  void Recycle(ItemPanel* panel);
  std::shared_ptr<ListAdapter> adapter_;
  pugi::xml_document template_;
  int itemHeight_ = 40;
  int divider_ = 0;
  int sel_ = -1;
  std::map<int, ItemPanel*> visible_;                // position → panel
  std::map<int, std::vector<ItemPanel*>> recycled_;  // view type → free panels
  std::map<ItemPanel*, int> typeOf_;
  QScrollBar* scroll_;
};

}  // namespace platform::ui
