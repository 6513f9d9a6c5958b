/*
 * Shows the thumbnails as item panels that the adapter fills from the rows, and turns presses, the
 * menu and the in-place time edit into calls on the host. The edit lives inside the panels, which
 * can be recycled, so its state is kept in the view: SetEditState stores it and notifies the
 * adapter, and DecoratePanel applies it to each panel being filled. Selection is likewise
 * repainted on the panels from GetSel().
 */
#include "MyListView.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>

#include "MenuChoice.h"
#include "controls/image_controls.h"

using namespace platform::ui;
using clipeditor::ThumbRow;
using clipeditor::ThumbTimeCheck;

namespace {

constexpr int kMenuAddChapter = 4;
constexpr int kMenuChangeTime = 7;
constexpr int kMenuDelete = 8;
const QColor kItemBackground(0xF5, 0xF5, 0xF5);
const QColor kSelectedBackground(0xD4, 0xE6, 0xEA);

ItemPanel* PanelOf(QObject* object) { return dynamic_cast<ItemPanel*>(object); }

void PaintPanelSelection(ItemPanel& panel, int selected) {
  panel.SetAttribute("colorBkgnd", (panel.Position() == selected ? kSelectedBackground : kItemBackground).name());
  panel.update();
}

}  // namespace

void CThumbMcAdapterFix::SetRows(std::vector<ThumbRow> rows) {
  rows_ = std::move(rows);
  NotifyDataSetChanged();
}

void CThumbMcAdapterFix::GetView(int position, ItemPanel* item, pugi::xml_node xmlTemplate) {
  // A recycled panel already has its children, so only a new one is built from the template.
  if (item->IsEmpty()) item->InitFromXml(xmlTemplate);
  const ThumbRow& row = rows_.at(position);
  if (Element* time = item->FindChildByName("thumbtime")) time->SetWindowText(QString::fromStdWString(row.timeText));
  if (auto* picture = item->FindChildByName2<SImageWndEx>("thumb_btn"))
    picture->SetImageFile(QString::fromStdString(row.picture), true);
  view_.DecoratePanel(*item, row);
}

SMyListView::SMyListView() : adapter_(std::make_shared<CThumbMcAdapterFix>(*this)) {
  SetClassName("mylistview");
  SetAdapter(adapter_);
}

// The adapter holds a reference to this view, so it is detached while the view is still whole.
SMyListView::~SMyListView() { SetAdapter(nullptr); }

void SMyListView::SetRows(std::vector<ThumbRow> rows) {
  const int sel = GetSel();
  adapter_->SetRows(std::move(rows));
  // The selection is kept by index, not by thumbnail: with row 4 selected, a new list of 3 rows
  // clears it.
  SetSel(sel < static_cast<int>(Rows().size()) ? sel : -1);
  PaintSelection();
}

void SMyListView::SelectRow(int row) {
  SetSel(row);
  PaintSelection();
}

void SMyListView::SelectThumbAt(double t) {
  const std::optional<size_t> row = clipeditor::ThumbRowAt(Rows(), t);
  SelectRow(row ? static_cast<int>(*row) : -1);
  if (row) EnsureItemVisible(static_cast<int>(*row));
}

void SMyListView::EnsureItemVisible(int index) {
  if (index >= 0 && index < static_cast<int>(Rows().size())) EnsureVisible(index);
}

void SMyListView::SetEditState(const std::wstring& text, bool editing, bool beginEdit) {
  // An unchanged state must not refill the panels. DecoratePanel resets beginEdit_, so asking to
  // edit the same time again still counts as a change.
  if (text == editText_ && editing == editing_ && beginEdit == beginEdit_) return;
  editText_ = text;
  editing_ = editing;
  beginEdit_ = beginEdit;
  adapter_->NotifyDataSetChanged();
}

CEditEx* SMyListView::ShownEdit() const {
  for (Element* child : ChildElements()) {
    auto* panel = PanelOf(child);
    // Hidden panels are skipped, as they may still hold an edit from an earlier use.
    if (!panel || !panel->isVisible()) continue;
    if (auto* edit = panel->FindChildByName2<CEditEx>("edittime"); edit && edit->isVisible()) return edit;
  }
  return nullptr;
}

void SMyListView::OnHostMouseDown(QPoint windowPoint) {
  if (!editing_) return;
  CEditEx* edit = ShownEdit();
  if (edit && !edit->ContainsWindowPoint(windowPoint)) CommitEdit(edit->GetWindowText());
}

void SMyListView::PickRow(int row) {
  if (row < 0 || row >= static_cast<int>(Rows().size())) return;
  SelectRow(row);
  if (host_) host_->OnThumbItemSelected(*this, row);
}

void SMyListView::RunContextMenu(int row, QPoint point) {
  if (!host_ || row < 0 || row >= static_cast<int>(Rows().size())) return;
  host_->PauseIfPlaying();
  // Copied because the rows may change while the menu is open.
  const ThumbRow picked = Rows()[row];
  switch (ChooseMenuItem(L"LAYOUT:XML_MENU_THUMB", mapToGlobal(point), window())) {
    case kMenuAddChapter: {
      host_->EnsureChapterPanel();
      std::wstring message;
      if (!host_->Lists().AddChapterAtThumb(picked, &message) && !message.empty())
        host_->ShowNotice(L"skin_popup_warning", message);
      break;
    }
    case kMenuChangeTime:
      // The row to edit is identified by its time text, which DecoratePanel compares with each
      // row's.
      SetEditState(picked.timeText, true, true);
      break;
    case kMenuDelete:
      host_->Lists().DeleteThumb(picked);
      break;
    default:
      break;
  }
}

void SMyListView::OnEditExKey(CEditEx& edit, int key) {
  if (!editing_) return;
  if (key == kEnter)
    CommitEdit(edit.GetWindowText());
  else
    SetEditState(editText_, false, false);
}

void SMyListView::OnEditExFocusLost(CEditEx&) {
  // Later: the focus goes while panels are hidden or recycled, which must not re-enter them.
  QPointer<SMyListView> self(this);
  QMetaObject::invokeMethod(
      this, [self] {
        // If a commit or Escape has ended the edit by then, the state is equal and SetEditState
        // returns at once.
        if (self) self->SetEditState(self->editText_, false, false);
      },
      Qt::QueuedConnection);
}

void SMyListView::CommitEdit(const QString& typed) {
  const std::wstring oldTimeText = editText_;
  // The edit is closed before the command and any notice, so neither a refilled list nor the focus
  // moving to the notice finds it open. The old time text, copied above, tells the host which
  // thumbnail to change.
  SetEditState(editText_, false, false);
  if (!host_) return;
  std::wstring message;
  const ThumbTimeCheck check = host_->Lists().ChangeThumbTime(oldTimeText, typed.toStdWString(), &message);
  if (message.empty()) return;
  // A refused text gets the question icon; a move the model refuses is a warning.
  host_->ShowNotice(check == ThumbTimeCheck::kAccepted ? L"skin_popup_warning" : L"skin_popup_question", message);
}

void SMyListView::DecoratePanel(ItemPanel& panel, const ThumbRow& row) {
  // Panels pass here on every refill; Qt keeps a single entry for a filter installed again, so a
  // press is still handled once.
  panel.installEventFilter(this);
  // The picture and its frame take no input of their own: a press on them picks the item.
  for (const char* name : {"thumb_btn", "thumb_frame"})
    if (Element* e = panel.FindChildByName(name)) e->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  PaintPanelSelection(panel, GetSel());
  auto* edit = panel.FindChildByName2<CEditEx>("edittime");
  if (!edit) return;
  if (!editing_) {
    // The targets are cleared before the hide, so the focus lost by hiding is not reported.
    edit->SetKeyTarget(nullptr);
    edit->SetFocusTarget(nullptr);
    edit->hide();
    return;
  }
  edit->SetKeyTarget(this);
  edit->SetFocusTarget(this);
  const bool shown = row.timeText == editText_;
  edit->setVisible(shown);
  if (shown && beginEdit_) {
    // Cleared before the edit starts, so a later refill neither takes the focus again nor
    // overwrites what was typed.
    beginEdit_ = false;
    edit->BeginEdit(QString::fromStdWString(row.timeText));
  }
}

void SMyListView::PaintSelection() {
  for (Element* child : ChildElements()) {
    if (auto* panel = PanelOf(child)) PaintPanelSelection(*panel, GetSel());
  }
}

bool SMyListView::eventFilter(QObject* watched, QEvent* event) {
  ItemPanel* panel = PanelOf(watched);
  if (!panel || event->type() != QEvent::MouseButtonPress) return false;
  auto* press = static_cast<QMouseEvent*>(event);
  // The position is read at the press, since a recycled panel may stand for another row than
  // before.
  const int row = panel->Position();
  if (press->button() == Qt::LeftButton) {
    PickRow(row);
    return false;  // the kit's row handling goes on
  }
  if (press->button() == Qt::RightButton) {
    PickRow(row);
    // The press is in panel coordinates, while RunContextMenu expects the view's.
    RunContextMenu(row, panel->mapTo(this, press->position().toPoint()));
    return true;
  }
  return false;
}
