/*
 * Builds an item's panel from a template the first time it is shown, then refreshes it from its
 * course record on every GetView, with LookOfCourse deciding the skins, texts and enabled buttons.
 * The click handlers are attached during the build and ask the panel for its position when they
 * run, so a panel can be reused for another row. Button and menu clicks end in Post, while clicks
 * on the arrow or the item itself change collapsed_ and arrowClicked_. Those two decide between
 * the tall and the short item, so each change is followed by NotifyDataSetChanged.
 */
#include "AdapterFlexCourse.h"

#include "CourseItemLook.h"
#include "MainGlobals.h"

#include "console_names.h"
#include "course/QZUtils.h"
#include "platform/bus/window.h"
#include "platform/text.h"

#include <glog/logging.h>

using platform::ui::Element;
using platform::ui::EventArgs;
using platform::ui::EventType;

namespace {

// Doubles as the index of the tall height in heights_.
constexpr int kTallViewType = 1;

// The "more" menu's entries: id, command, and the word of the log line.
struct MenuEntry {
  int id;
  int command;
  const char* what;
};
// The id is what the menu chooser returns and differs from the command: id 1 posts kRename, which
// is 5. An id without an entry here posts nothing.
constexpr MenuEntry kMenuEntries[] = {
    {1, CAdapterFlexCourse::kRename, "重命名"},
    {2, CAdapterFlexCourse::kDelete, "删除"},
    {3, CAdapterFlexCourse::kRetime, "对时"},
    {4, CAdapterFlexCourse::kOpenFolder, "打开文件位置"},
};

}  // namespace

CAdapterFlexCourse::CAdapterFlexCourse() = default;

// The fold counts only while its row is selected: an unselected row is short whatever collapsed_
// says.
int CAdapterFlexCourse::GetItemViewType(int index, unsigned state) {
  return (state & kItemCheck) && index != collapsed_ ? kTallViewType : 0;
}

int CAdapterFlexCourse::GetViewDesiredHeight(int index, CourseItemPanel* panel) {
  return heights_[GetItemViewType(index, panel->State())];
}

// Heights stay 0 until this has run, and an attribute missing from the template also gives 0.
void CAdapterFlexCourse::InitByTemplate(pugi::xml_node xmlTemplate) {
  heights_[0] = xmlTemplate.attribute("evenHeight").as_int(0);
  heights_[1] = xmlTemplate.attribute("evenSelHeight").as_int(0);
}

// The template is chosen from the state at this moment and stays with the panel, since GetView
// calls this only while the panel is empty.
void CAdapterFlexCourse::Build(CourseItemPanel* panel, int index, pugi::xml_node xmlTemplate) {
  const bool tall = GetItemViewType(index, panel->State()) == kTallViewType;
  panel->BuildFromTemplate(xmlTemplate.child(tall ? "itemEvenHover" : "itemEven"));
  // Once per panel: the handlers read the index the panel shows when they run.
  struct Button {
    const char* name;
    int command;
    const char* what;
  };
  // The entries are temporaries, so each handler keeps its own copy of b; a reference would dangle
  // by the time of the click.
  for (const Button& b : {Button{R::name::btn_cut, kCut, "裁剪"},
                          Button{R::name::btn_watch, kWatch, "观看"},
                          Button{R::name::btn_upload, kPublish, "上传"}}) {
    if (Element* button = panel->FindChildByName(b.name))
      button->Subscribe(EventType::kCommand, [this, panel, b](EventArgs& args) {
        Post(panel->Position(), b.command, b.what);
        // Stops the command here. If it went on to the item's root, OnRoot would undo a fold as
        // well.
        args.handled = true;
      });
  }
  if (Element* more = panel->FindChildByName(R::name::btn_more))
    more->Subscribe(EventType::kCommand, [this, panel, more](EventArgs& args) {
      OnMore(*panel, more);
      args.handled = true;
    });
  // The arrow's command goes on to the item's root (not handled here).
  if (Element* arrow = panel->FindChildByName(R::name::btn_arr))
    arrow->Subscribe(EventType::kCommand,
                     [this, panel](EventArgs&) { OnArrow(panel->Position()); });
  panel->SetRootCommandHandler([this](CourseItemPanel& p) { return OnRoot(p.Position()); });
  // A change of selection can change the item's type and so its height, which is why the whole
  // list is told and not just this panel.
  panel->SetStateHandler([this](CourseItemPanel&) { NotifyDataSetChanged(); });
}

void CAdapterFlexCourse::GetView(int index, CourseItemPanel* panel, pugi::xml_node xmlTemplate) {
  if (panel->IsEmpty()) Build(panel, index, xmlTemplate);
  // The first GetView after a wheel scroll takes the flag down, so the rename window is hidden
  // once and not again for every row being filled. This stands before the index check so that it
  // happens for any row.
  if (g_bListWheelScrolled) {
    if (owner_) owner_->HideRenameWindow();
    g_bListWheelScrolled = 0;
  }
  if (index < 0 || index >= GetCount()) return;
  const CourseRecord& record = *list_[index];
  const CourseItemLook look = LookOfCourse(record, panel->State(), panel->width());
  auto find = [panel](const char* name) { return panel->FindChildByName(name); };

  if (Element* type = find(R::name::img_course_type)) type->SetAttribute("skin", look.typeSkin);
  if (Element* arrow = find(R::name::btn_arr)) arrow->SetAttribute("skin", look.arrowSkin);
  if (Element* state = find(R::name::img_publish_course_state))
    state->SetAttribute("skin", look.publishSkin);
  const QString name = QString::fromStdWString(record.Name);
  if (Element* text = find(R::name::txt_course_name)) {
    text->SetAttribute("colorText", look.textColor);
    text->SetWindowText(name);  // as it is: a name may begin with "@"
  }
  panel->setToolTip(look.tip);

  // The text and skin are optional; without a value the button keeps what it has.
  Element* upload = find(R::name::btn_upload);
  if (upload && look.uploadText) upload->SetWindowText(*look.uploadText);
  if (upload && look.uploadSkin) upload->SetAttribute("skin", *look.uploadSkin);
  if (Element* watch = find(R::name::btn_watch)) watch->setEnabled(look.watchEnabled);
  if (Element* cut = find(R::name::btn_cut)) cut->setEnabled(look.cutEnabled);
  if (Element* more = find(R::name::btn_more)) more->setEnabled(look.moreEnabled);

  // The progress text and the teacher's name are never visible together: the first shows during an
  // upload, the second otherwise.
  Element* progress = find(R::name::txt_upload);
  Element* teacher = find(R::name::teacher_name);
  Element* bar = find(R::name::upload_percent);
  if (progress) {
    progress->SetAttribute("colorText", look.textColor);
    progress->SetWindowText(look.progressText);
    progress->setVisible(look.uploading);
  }
  if (teacher) {
    teacher->SetAttribute("colorText", look.textColor);
    teacher->SetWindowText(QString::fromStdWString(record.TeacherName));
    teacher->setVisible(!look.uploading);
  }
  if (bar) {
    // The bar's width becomes the third number: 120 gives "0,38,120,40".
    if (look.uploading) bar->SetAttribute("pos", QString("0,38,%1,40").arg(look.barWidth));
    bar->setVisible(look.uploading);
  }
}

// The message carries the row and not the record, so it means this course only as long as the
// shown list stays the same. The range check covers a panel whose row is no longer in the list.
void CAdapterFlexCourse::Post(int index, int command, const char* what) {
  if (index < 0 || index >= GetCount()) return;
  LOG(INFO) << FormatString("第%d行，%s，课程名：%s", index, what,
                            platform::ToUtf8(list_[index]->Name).c_str());
  if (owner_)
    platform::bus::PostMessage(owner_->CommandWindow(), platform::bus::kMsgCourseItemCommand,
                               static_cast<platform::bus::WParam>(index), command);
}

void CAdapterFlexCourse::OnMore(CourseItemPanel& panel, Element* button) {
  const int index = panel.Position();
  if (index < 0 || index >= GetCount()) return;
  const std::wstring layout = list_[index]->CourseType == 2 ? L"LAYOUT:XML_MENU_COURSE_LISTPPT"
                                                            : L"LAYOUT:XML_MENU_COURSE_LIST";
  // The menu opens at the button's lower left corner. The row was read before this call, and Post
  // checks it again afterwards.
  const int id = chooseMenu_(layout, button->mapToGlobal(QPoint(0, button->height())),
                             button->window());
  LOG(INFO) << "course menu: " << id;
  for (const MenuEntry& entry : kMenuEntries)
    if (entry.id == id) Post(index, entry.command, entry.what);
}

// One row at most is folded. Clicking the arrow of row 3 sets collapsed_ to 3, and clicking it
// again returns it to -1; folding row 5 in between simply replaces the 3.
void CAdapterFlexCourse::OnArrow(int index) {
  if (collapsed_ == index) {
    collapsed_ = -1;
    arrowClicked_ = false;
  } else {
    collapsed_ = index;
    arrowClicked_ = true;
  }
  NotifyDataSetChanged();
}

// Traced for row 3: its arrow folds it and sets arrowClicked_, then the same click arrives here,
// clears the flag and leaves the fold. The next click on the row finds the flag down and unfolds
// it. Without the flag, the arrow's fold would be undone at once.
bool CAdapterFlexCourse::OnRoot(int index) {
  // The arrow's own command arrives here right after it: the fold it made stays.
  if (arrowClicked_ && collapsed_ == index) {
    arrowClicked_ = false;
    return true;
  }
  arrowClicked_ = false;
  collapsed_ = -1;
  NotifyDataSetChanged();
  return true;
}
