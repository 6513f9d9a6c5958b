/*
 * Checks the list and edit controls through what a user does and what the rest of the program then
 * sees. Clicks, keys, clipboard text and input-method events go into real controls, and the
 * results are read from their state, from bus messages or from the fixture's recorders, which
 * stand in for message boxes and for opening links. The frame, filter and alignment rules are
 * tested apart, as plain functions that need no application.
 */
#include "gui_fixture.h"
#include "controls/link_open.h"
#include "controls/list_controls.h"

#include "platform/ui/factory.h"
#include "platform/ui/host.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>

using namespace platform::ui;

using ListControlsTest = ConsoleGuiTest;

// An index outside the list reads as -1, and setting one changes nothing: after the two stray
// SetCheck calls the list is still neither all nor partly checked. IsPartChecked is true only
// between the extremes, so it is false again once all items are checked.
TEST_F(ListControlsTest, CheckListBookkeeping) {
  SListBoxWithCheckbox list;
  EXPECT_EQ(list.IsAllChecked(), 1);  // empty: all checked, not partly
  EXPECT_FALSE(list.IsPartChecked());
  list.AddString("语文");
  list.AddString("数学");
  list.AddString("英语");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetCheck(-1), -1);
  EXPECT_EQ(list.GetCheck(3), -1);
  list.SetCheck(3, 1);
  list.SetCheck(-1, 1);
  EXPECT_EQ(list.IsAllChecked(), 0);
  EXPECT_FALSE(list.IsPartChecked());
  list.SetCheck(1, 1);
  EXPECT_TRUE(list.IsPartChecked());
  list.SetAllCheck(1);
  EXPECT_EQ(list.IsAllChecked(), 1);
  EXPECT_FALSE(list.IsPartChecked());
  list.DeleteAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCheck(0), -1);
}

TEST_F(ListControlsTest, ClickingAnItemTogglesItAndNotifiesBeforeTheChange) {
  SListBoxWithCheckbox list;
  // With 30-pixel rows, item 1 covers y 30 to 59, so a click at 45 lands in it. The two items end
  // at 60, so a click at 100 falls on the empty part of the list.
  list.SetAttribute("itemHeight", "30");
  list.SetAttribute("checkBox", "1");
  list.SetAttribute("skinCheckBox", "skin_list_check");
  list.resize(200, 120);
  list.AddString("第一课");
  list.AddString("第二课");
  std::vector<std::pair<int, int>> notes;  // (item, state when notified)
  platform::bus::Window owner;
  owner.SetHandler(
      0x455,
      [&](platform::bus::WParam wParam, platform::bus::LParam lParam) -> platform::bus::LResult {
        EXPECT_EQ(wParam, 0u);
        // lParam carries the item's index. The check state is read inside the handler because
        // afterwards it would already be the new one.
        notes.emplace_back(int(lParam), list.GetCheck(int(lParam)));
        return 0;
      });
  list.SetNotifyWnd(owner.id());
  ClickElement(&list, QPoint(150, 45));  // anywhere on item 1, not only its box
  EXPECT_EQ(list.GetCheck(1), 1);
  EXPECT_EQ(list.GetCurSel(), 1);
  ClickElement(&list, QPoint(150, 45));
  EXPECT_EQ(list.GetCheck(1), 0);
  ClickElement(&list, QPoint(150, 100));  // below the items: nothing
  ASSERT_EQ(notes.size(), 2u);
  // The first click turned 0 into 1 and the second 1 into 0, yet the handler saw 0 and then 1. A
  // receiver that needs the new state has to invert what it reads.
  EXPECT_EQ(notes[0], std::make_pair(1, 0));
  EXPECT_EQ(notes[1], std::make_pair(1, 1));
}

// The frame is a group base plus a state offset: 0 unchecked, 4 checked, 8 partly checked; then 0
// normal, 1 hover, 2 pushed, 3 disabled. The part flag outranks checked, disabled outranks pushed
// and pushed outranks hover. Part, checked, pushed and disabled together give 8 + 3 = 11.
TEST(PartSelect, FramesByFlagCheckAndState) {
  struct Case {
    bool part, checked, hover, pushed, disabled;
    int frame;
  } cases[] = {
      {false, false, false, false, false, 0}, {false, false, true, false, false, 1},
      {false, false, true, true, false, 2},   {false, false, true, true, true, 3},
      {false, true, false, false, false, 4},  {false, true, true, false, false, 5},
      {false, true, false, true, false, 6},   {false, true, false, false, true, 7},
      {true, false, false, false, false, 8},  {true, true, true, false, false, 9},
      {true, false, false, true, false, 10},  {true, true, false, true, true, 11},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PartSelectFrame(c.part, c.checked, c.hover, c.pushed, c.disabled), c.frame);
}

// The match is on the exact character: the full-width ＃ and the ideographic space U+3000 pass
// although their plain forms look alike.
TEST(PathFilter, TheFifteenCharactersAreRefused) {
  const QString refused = QStringLiteral("\"#%&*+/:<=>?\\^|");
  for (QChar c : refused) EXPECT_TRUE(IsPathEditForbidden(c)) << int(c.unicode());
  for (QChar c : QStringLiteral("aZ9 _-.,;'()[]{}!@$~`课\u3000＃"))
    EXPECT_FALSE(IsPathEditForbidden(c)) << int(c.unicode());
  bool any = false;
  EXPECT_EQ(FilterPathText("a#b&c^", &any), "abc");
  EXPECT_TRUE(any);
  // `any` is still true from the call before, so this also shows that FilterPathText clears it
  // when nothing was removed.
  EXPECT_EQ(FilterPathText("第一课", &any), "第一课");
  EXPECT_FALSE(any);
}

TEST_F(ListControlsTest, PathEditFiltersTypedPastedAndInputMethodText) {
  // The hook answers at once, so no modal loop blocks the typing. `boxes` refers to the fixture's
  // own vector and grows with each warning.
  auto& boxes = RecordMessageBoxes();
  HostWindow host(L"LAYOUT:XML_MSGDLG");
  ASSERT_TRUE(host.Create());
  // As a layout makes it: the console's registration gives it the console's warning.
  auto* edit = dynamic_cast<SPathEdit*>(WindowFactory::Instance().Create("pathedit"));
  ASSERT_NE(edit, nullptr);
  edit->setParent(host.Root());
  edit->Move(QRect(10, 50, 200, 28));
  host.show();
  QLineEdit* line = edit->LineEdit();
  line->setFocus();

  // The keys arrive one by one and only the # is refused, hence exactly one warning.
  QTest::keyClicks(line, "a#b");
  EXPECT_EQ(edit->GetWindowText(), "ab");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"警告");
  EXPECT_EQ(boxes[0].type, 0);
  EXPECT_EQ(boxes[0].iconSkin, L"skin_popup_warning");
  EXPECT_EQ(boxes[0].content.size(), 40u);
  EXPECT_EQ(boxes[0].content.find(L'&'), std::wstring::npos);
  EXPECT_EQ(boxes[0].content.find(L'^'), std::wstring::npos);

  // Pasted text reaches the field in one piece, by another way than typed keys, and has to pass
  // the same filter.
  QApplication::clipboard()->setText("c&d");
  QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->GetWindowText(), "abcd");
  EXPECT_EQ(boxes.size(), 2u);

  // Text composed in an input method arrives as a commit string, not as key presses. Only the
  // colon is dropped and the characters around it stay.
  QInputMethodEvent ime;
  ime.setCommitString("课:程");
  QApplication::sendEvent(line, &ime);
  EXPECT_EQ(edit->GetWindowText(), "abcd课程");
  EXPECT_EQ(boxes.size(), 3u);

  QInputMethodEvent clean;
  clean.setCommitString("名");
  QApplication::sendEvent(line, &clean);
  EXPECT_EQ(edit->GetWindowText(), "abcd课程名");
  EXPECT_EQ(boxes.size(), 3u);

  edit->SetWindowText("from/code");  // text set by the program is not filtered
  EXPECT_EQ(edit->GetWindowText(), "from/code");
  host.hide();

  // Another program's build warns its own way; without a warning it only filters.
  int warnings = 0;
  SPathEdit variant([&] { ++warnings; });
  // Two characters are refused in one call, but the callback runs once: the warning is given per
  // input, not per character.
  EXPECT_EQ(variant.FilterInput("x^y&z"), "xyz");
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(SPathEdit().FilterInput("a|b"), "ab");
  EXPECT_EQ(boxes.size(), 3u);
}

// Centred: 10 + (200 - 50) / 2 = 85 across and 10 + (40 - 20) / 2 = 20 down. Right and bottom: 10
// + 200 - 50 = 160 and 10 + 40 - 20 = 30.
TEST(LinkText, PlacedByAlignment) {
  const QRect draw(10, 10, 200, 40);
  const QSize text(50, 20);
  EXPECT_EQ(LinkTextRect(draw, text, Qt::AlignLeft | Qt::AlignTop), QRect(10, 10, 50, 20));
  EXPECT_EQ(LinkTextRect(draw, text, Qt::AlignHCenter | Qt::AlignVCenter), QRect(85, 20, 50, 20));
  EXPECT_EQ(LinkTextRect(draw, text, Qt::AlignRight | Qt::AlignBottom), QRect(160, 30, 50, 20));
}

TEST_F(ListControlsTest, EditLinkOpensOnlyWebAddressesClickedOnItsText) {
  const std::vector<std::string>& opened = RecordOpenedLinks();
  SEditLink link;
  link.resize(300, 30);
  link.SetWindowText("https://pan.example.com/s/abc");
  // The shown text is not the target, even when it reads like an address; without an href a click
  // opens nothing.
  ClickElement(&link, link.TextRect().center());  // no target yet
  EXPECT_TRUE(opened.empty());
  link.SetAttribute("href", "https://pan.example.com/s/abc");
  ClickElement(&link, QPoint(295, 15));  // beside the text
  EXPECT_TRUE(opened.empty());
  ClickElement(&link, link.TextRect().center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://pan.example.com/s/abc");
  for (const char* bad :
       {"file:///etc/passwd", "javascript:alert(1)", "--help", "/usr/bin/xterm"}) {
    // Each target is clicked right on the text, so only the check of the address can stop it. The
    // count below stays at 1.
    link.SetAttribute("href", bad);
    ClickElement(&link, link.TextRect().center());
  }
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(IsWebAddress("http://127.0.0.1:8108/index.html"));
}
