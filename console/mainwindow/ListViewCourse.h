// `listviewcourse` (SListViewCourse): the main window's course list. It shows an adapter's
// items as panels of varying height, makes panels only for the visible items and keeps hidden
// ones for reuse per view type. A press selects its item and the item takes its selected look
// and height within that press; keys move the selection (Escape and Return go to the window);
// the wheel scrolls. Selecting, and the wheel (at the adapter's next fill), hide the main
// window's inline rename panel.
//   <listviewcourse name="lv_course" dividerSize="0">
//     <template defHeight="40" …> <itemEven …/> … </template></listviewcourse>
// With itemHeight > 0 in the template every item has that height.
#pragma once

#include "ListItemLocator.h"

#include "platform/bus/messages.h"
#include "platform/ui/listview.h"

#include <QColor>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScrollBar;
class SListViewCourse;

// The state bits of an item, as its adapter sees them.
inline constexpr unsigned kItemHover = 1;
inline constexpr unsigned kItemCheck = 4;

// What the list and its adapter need of the window they sit in.
class CourseListOwner {
 public:
  virtual ~CourseListOwner() = default;
  virtual void HideRenameWindow() = 0;                        // the inline rename panel
  virtual platform::bus::WindowId CommandWindow() const = 0;  // gets the item commands
};

// One item. The panel is the item's root: it takes the template's colours by its state
// (colorBkgnd, colorHover, colorSelected); a click on it, or a command its elements leave
// unhandled, goes to its root-command handler.
class CourseItemPanel : public platform::ui::ItemPanel {
 public:
  // The state changed (by the user: hover, selection).
  using StateHandler = std::function<void(CourseItemPanel& panel)>;
  // True when the command was handled.
  using CommandHandler = std::function<bool(CourseItemPanel& panel)>;

  explicit CourseItemPanel(SListViewCourse* view);
  bool SetAttribute(const QString& name, const QString& value) override;
  // Builds the item's elements from its template; presses on them reach the list first.
  void BuildFromTemplate(pugi::xml_node xmlTemplate);

  unsigned State() const { return state_; }
  // Sets and clears state bits; the state handler hears of a change when `notify`.
  void ModifyState(unsigned add, unsigned remove, bool notify);
  void SetStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }
  void SetRootCommandHandler(CommandHandler handler) { commandHandler_ = std::move(handler); }
  bool FireRootCommand();

 protected:
  void OnChildEvent(platform::ui::EventArgs& args) override;
  void OnPaint(QPainter& painter) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  SListViewCourse* view_;
  unsigned state_ = 0;
  std::optional<QColor> background_, hoverBackground_, selectedBackground_;
  StateHandler stateHandler_;
  CommandHandler commandHandler_;
};

// The list's side of an adapter.
class FlexListAdapter {
 public:
  virtual ~FlexListAdapter() = default;
  virtual int GetCount() = 0;
  virtual int GetViewTypeCount() = 0;
  virtual int GetItemViewType(int index, unsigned state) = 0;
  // Fills `panel` for `index`; an empty panel is first built from its view type's template.
  virtual void GetView(int index, CourseItemPanel* panel, pugi::xml_node xmlTemplate) = 0;
  virtual int GetViewDesiredHeight(int index, CourseItemPanel* panel) = 0;
  virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;

  void RegisterObserver(platform::ui::DataSetObserver* observer);
  void UnregisterObserver(platform::ui::DataSetObserver* observer);
  void NotifyDataSetChanged();

 private:
  std::vector<platform::ui::DataSetObserver*> observers_;
};

class SListViewCourse : public platform::ui::Element, public platform::ui::DataSetObserver {
 public:
  static constexpr int kWheelLines = 3;  // lines a wheel notch scrolls

  SListViewCourse();
  ~SListViewCourse() override;
  bool SetAttribute(const QString& name, const QString& value) override;
  // Keeps the <template> and makes the locator from its heights.
  void InitChildrenFromXml(pugi::xml_node node) override;

  // False before the template was read. Drops every panel; the adapter reads the template.
  bool SetAdapter(std::shared_ptr<FlexListAdapter> adapter);
  FlexListAdapter* GetAdapter() const { return adapter_.get(); }
  void SetMainDlg(CourseListOwner* owner) { owner_ = owner; }

  int GetSel() const { return sel_; }
  // A negative index selects nothing; an index not below the count is ignored. With `notify`
  // the selection-change event fires.
  void SetSel(int index, bool notify);
  void EnsureVisible(int index);
  // The visible panel showing `index`, or null.
  CourseItemPanel* GetItemPanel(int index) const;
  int FirstVisible() const { return firstVisible_; }
  int VisibleCount() const { return static_cast<int>(visible_.size()); }
  int ScrollPos() const;
  const ListItemLocator* Locator() const { return locator_.get(); }

  void OnDataSetChanged() override;
  void OnDataSetInvalidated() override;
  void RelayoutChildren() override;

  // From the items.
  void OnItemPress(CourseItemPanel& panel);
  void OnItemRelease(const QPoint& globalPoint);
  void OnItemEnter(CourseItemPanel& panel);
  void OnItemLeave(CourseItemPanel& panel);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct VisibleItem {
    CourseItemPanel* panel;
    int viewType;
  };
  void UpdateScrollBar();
  void UpdateVisibleItems();
  void UpdateVisibleItemsOnce();
  int ViewportWidth() const;
  int MaxScroll() const;
  void SetScrollPos(int pixels);
  CourseItemPanel* PanelAt(const QPoint& point) const;
  void DropPanels();

  std::shared_ptr<FlexListAdapter> adapter_;
  std::unique_ptr<ListItemLocator> locator_;
  pugi::xml_document template_;
  CourseListOwner* owner_ = nullptr;
  QScrollBar* scroll_;
  std::vector<VisibleItem> visible_;
  std::map<int, std::vector<CourseItemPanel*>> bins_;  // view type → hidden panels
  int firstVisible_ = -1;
  int sel_ = -1;
  int hoverIndex_ = -1;
  int pressIndex_ = -1;
  bool invalidated_ = false;
  bool updating_ = false;
  bool updateAgain_ = false;
  int dividerSize_ = 0;
};

// Registers `listviewcourse` with the window factory.
void RegisterListViewCourse();
