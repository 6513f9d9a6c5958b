// The slide strip of the timing window: SMyListViewH ("listviewh"), the kit's item panels laid
// out from left to right by SListViewItemLocatorH, filled by CThumbMcAdapterFix. A press
// selects an item and tells the owner (0x1411); a double click on an item's time opens the
// time editor over it (0x1420 to the owner). The selected item's panel is drawn checked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "ListViewItemLocatorH.h"
#include "TimingModel.h"
#include "platform/bus/window.h"
#include "platform/ui/listview.h"

class QScrollBar;

inline constexpr platform::bus::MessageId kStripSelectedMessage = 0x1411;
inline constexpr platform::bus::MessageId kTimeEditorOpenedMessage = 0x1420;

class CThumbMcAdapterFix : public platform::ui::ListAdapter {
 public:
  struct Item {
    std::wstring time;
    std::wstring picture;  // the thumbnail, or the default picture when it is missing
    std::wstring frame;    // a frame picture that exists, or empty
    std::wstring label;
    std::wstring page;     // "%d" of the index + 1
    std::wstring colour = composer::kTimeColour;
  };

  // `unused` is a text the strip does not keep.
  void AddItem(int index, const std::wstring& time, const std::wstring& unused,
               const std::wstring& thumbnail, const std::wstring& defaultPicture,
               const std::wstring& framePath);
  // Fields 0 time, 1 label, 4 frame picture, 5 time colour; others and bad indexes: nothing.
  void SetItemField(int n, const std::wstring& value, int field);
  const Item& At(int n) const { return items_.at(n); }

  int GetCount() override { return int(items_.size()); }
  void GetView(int position, platform::ui::ItemPanel* item, pugi::xml_node xmlTemplate) override;

 private:
  std::vector<Item> items_;
};

class SMyListViewH : public platform::ui::Element, public platform::ui::DataSetObserver {
 public:
  SMyListViewH();
  ~SMyListViewH() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  void InitChildrenFromXml(pugi::xml_node node) override;

  void SetAdapter(std::shared_ptr<CThumbMcAdapterFix> adapter);
  CThumbMcAdapterFix* GetAdapter() const { return adapter_.get(); }
  int GetSel() const { return sel_; }
  void SetSel(int index, bool notify = false);
  void EnsureVisible(int index);
  void SetOwner(platform::bus::WindowId owner) { owner_ = owner; }
  // The slides with a time, so a double click opens the editor only over those.
  void SetTimedCheck(std::function<bool(int)> hasTime) { hasTime_ = std::move(hasTime); }
  // Releases every item panel (the window's close).
  void Empty();
  int ScrollPos() const;
  platform::ui::ItemPanel* GetItemPanel(int index) const;

  void OnDataSetChanged() override;
  void OnDataSetInvalidated() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Up and Down, Page Up and Down, Home and End move the selection (no notice to the owner);
  // other keys (Enter marks, Left and Right step the video, Escape) go on to the window.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateItems();
  void Recycle(platform::ui::ItemPanel* panel);
  void Press(int x);
  void DoubleClick(const QPoint& point);

  SListViewItemLocatorH locator_{200, 0};
  std::shared_ptr<CThumbMcAdapterFix> adapter_;
  pugi::xml_document template_;
  std::map<int, platform::ui::ItemPanel*> visible_;
  std::vector<platform::ui::ItemPanel*> recycled_;
  int sel_ = -1;
  QRect timeArea_{QPoint(0, 150), QPoint(200, 170)};  // in item coordinates
  platform::bus::WindowId owner_ = 0;
  std::function<bool(int)> hasTime_;
  QScrollBar* scroll_;
};
