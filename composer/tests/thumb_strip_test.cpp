// The slide strip offscreen: items filled by the adapter, a press tells the owner the new and
// the old selection, a double click on a time opens the editor there (one 0x1420) or does
// nothing, a wheel notch scrolls one item.
#include <QApplication>
#include <QTest>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include "ComposerApplication.h"

#include "RegisterComposerControls.h"
#include "ThumbStrip.h"
#include "TimeEditCtrl.h"
#include "composer_names.h"
#include "platform/player/fake_film_core.h"
#include "controls/image_controls.h"
#include "platform/ui/application.h"
#include "platform/ui/factory.h"
#include "platform/ui/host.h"
#include "platform/ui/layout.h"
#include "platform/ui/named_ids.h"

namespace {

using namespace platform::ui;
namespace bus = platform::bus;

// 440 wide: items 0 and 1 whole, item 2 partly.
constexpr char kStripXml[] = R"(<listviewh name="ppt_thumb_list_ctrl" pos="0,40" size="440,190" dividerSize="10">
  <template itemWidth="200" itemHeight="150">
    <imgex name="thumb_btn" pos="0,0" size="200,150"/>
    <imgex name="thumb_frame" pos="0,0" size="200,150"/>
    <text name="page" pos="4,5" size="80,20"/>
    <text name="numpage" pos="180,130" size="20,20"/>
    <text name="thumbtime" pos="0,155" size="200,15" align="center"/>
  </template>
</listviewh>)";

// Puts a strip and a hidden time editor, both built from XML, into a real host window and records
// the two messages the strip sends to its owner. Tests change the adapter or send mouse events in
// strip coordinates, then compare the items, the scroll position and the recorded messages.
class ThumbStripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static local outlives this function, so the core is still there while the tests run.
    static platform::player::FakeFilmCore core;
    composer_test::StartComposerApplication(core);
  }
  void SetUp() override {
    ASSERT_TRUE(LoadProgramResources(":/DeckComposer"));
    host_ = std::make_unique<HostWindow>(L"LAYOUT:XML_COURSEDLG");
    ASSERT_TRUE(host_->Create());
    // Wide enough for the 440 strip here and for the 1260 one in the layout test.
    host_->resize(1300, 400);
    pugi::xml_document doc;
    doc.load_string(kStripXml);
    // The factory returns the general element type; the cast gives null if the tag is registered
    // to another class, which the next check catches.
    strip_ = dynamic_cast<SMyListViewH*>(CreateElementFromXml(doc.first_child(), host_->Root()));
    ASSERT_NE(strip_, nullptr);
    pugi::xml_document editorDoc;
    editorDoc.load_string(R"(<timeeditctrl name="edit_time" pos="0,0" size="110,24"/>)");
    editor_ = dynamic_cast<STimeEditCtrl*>(CreateElementFromXml(editorDoc.first_child(), host_->Root()));
    ASSERT_NE(editor_, nullptr);
    editor_->hide();
    adapter_ = std::make_shared<CThumbMcAdapterFix>();
    // Eight items, of which only the first three have times: 00:00:00, 00:00:02 and 00:00:04.
    for (int i = 0; i < 8; ++i)
      adapter_->AddItem(i, i < 3 ? L"00:00:0" + std::to_wstring(i * 2) : L"", L"", L"/none.jpg", L"",
                        L"");
    strip_->SetAdapter(adapter_);
    // The check looks in the adapter each time it is asked, so a time cleared later in a test
    // counts at once.
    strip_->SetTimedCheck([this](int i) { return !adapter_->At(i).time.empty(); });
    strip_->SetSel(0);
    strip_->SetOwner(host_->Hwnd());
    for (bus::MessageId m : {kStripSelectedMessage, kTimeEditorOpenedMessage}) {
      host_->SetMessageHandler(m, [this, m](bus::WParam w, bus::LParam l) {
        // The first number is the message's WParam and the second its LParam; for a selection
        // these are the new and the old item.
        seen_.push_back({m, int(w), int(l)});
        return bus::LResult(0);
      });
    }
    host_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  }
  // The middle of item `i` at height `y` of the strip.
  QPoint At(int i, int y) const { return QPoint(i * 210 + 100 - strip_->ScrollPos(), y); }
  // childAt gives null where no child covers the point, and the strip itself is then the target.
  QWidget* Under(const QPoint& point) const {
    QWidget* child = strip_->childAt(point);
    return child ? child : strip_;
  }
  void Press(const QPoint& point) {
    QWidget* target = Under(point);
    // QTest delivers the event straight to the widget it is given, so the point must be in that
    // child's coordinates and not the strip's.
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(strip_, point));
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(strip_, point));
  }
  void DoubleClick(const QPoint& point) {
    QWidget* target = Under(point);
    QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(strip_, point));
  }
  struct Seen {
    bus::MessageId message;
    int w, l;
    bool operator==(const Seen& o) const { return message == o.message && w == o.w && l == o.l; }
  };

  std::unique_ptr<HostWindow> host_;
  // Plain pointers to elements created under the host's root; the fixture does not delete them.
  SMyListViewH* strip_ = nullptr;
  STimeEditCtrl* editor_ = nullptr;
  std::shared_ptr<CThumbMcAdapterFix> adapter_;
  std::vector<Seen> seen_;
};

TEST_F(ThumbStripTest, ItemsShowTheAdaptersFields) {
  // Field 0 is the time, 1 the label and 5 the time's colour.
  adapter_->SetItemField(1, L"当前页", 1);
  adapter_->SetItemField(1, L"#ff0000", 5);
  adapter_->SetItemField(99, L"x", 0);  // no such item: nothing
  ItemPanel* panel = strip_->GetItemPanel(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->FindChildByName("thumbtime")->GetWindowText(), "00:00:02");
  EXPECT_EQ(panel->FindChildByName("thumbtime")->Attribute("colorText"), "#ff0000");
  EXPECT_EQ(panel->FindChildByName("page")->GetWindowText(), "当前页");
  // The page number counts from 1 while items count from 0.
  EXPECT_EQ(panel->FindChildByName("numpage")->GetWindowText(), "2");
  EXPECT_EQ(adapter_->At(1).picture, L"");  // a missing thumbnail shows the default
  // Item 6 would start at 6 * 210 = 1260, far outside the 440 that show.
  EXPECT_EQ(strip_->GetItemPanel(6), nullptr);  // beyond the strip's width
}

TEST_F(ThumbStripTest, APressTellsTheOwnerTheNewAndTheOldSelection) {
  strip_->EnsureVisible(4);
  // Scrolled just far enough for the right edge of item 4 to meet the strip's: 840 + 200 - 440 =
  // 600.
  EXPECT_EQ(strip_->ScrollPos(), 4 * 210 + 200 - 440);
  // With the strip at 600, the middle of item 3 is at 730 - 600 = 130 and that of item 4 at 340,
  // so both can be pressed without more scrolling.
  Press(At(3, 60));
  Press(At(4, 60));
  // The selection starts at 0, so the first message carries 3 and 0, and the second carries the 3
  // just chosen as its old item.
  EXPECT_EQ(seen_, (std::vector<Seen>{{kStripSelectedMessage, 3, 0}, {kStripSelectedMessage, 4, 3}}));
  EXPECT_EQ(strip_->GetSel(), 4);
}

TEST_F(ThumbStripTest, ADoubleClickOnATimeOpensTheEditorThereAndTellsTheOwnerOnce) {
  struct Case {
    const char* what;
    QPoint point;
    bool opens;
  };
  // Item 2 spans 420 to 620 and does have a time, so its case fails on width alone: an editor
  // centred at 520 would pass the strip's right edge at 440. Item 0 has a time too, but the first
  // item refuses the editor.
  const Case cases[] = {
      {"above the time", At(1, 60), false},
      {"the first item", At(0, 160), false},
      {"the editor would stick out on the right", QPoint(430, 160), false},
      {"on the time", At(1, 160), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both resets are needed: a message or an open editor left from one case would falsify the
    // next.
    seen_.clear();
    editor_->hide();
    DoubleClick(c.point);
    QTest::qWait(20);  // the posted message
    const auto opened = std::count_if(seen_.begin(), seen_.end(),
                                      [](const Seen& s) { return s.message == kTimeEditorOpenedMessage; });
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    EXPECT_EQ(editor_->isVisible(), c.opens);
    if (c.opens) {
      EXPECT_EQ(editor_->GetTimeText(), L"00:00:02");
      // The editor is a child of the host's root, so its position has to be mapped before it can
      // be compared with the items.
      const QRect onStrip(strip_->mapFrom(host_->Root(), editor_->pos()), editor_->size());
      // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
      // the + 1.
      EXPECT_EQ(onStrip.bottom() + 1, 165);
      // An editor 110 wide, as in the XML, starts at 210 + 45 = 255.
      EXPECT_EQ(onStrip.left(), 210 + (200 - editor_->width()) / 2);  // centred on the time
    }
  }
}

TEST_F(ThumbStripTest, ASlideWithoutATimeOpensNoEditor) {
  // Item 1 opened the editor at this same point in the test above, so the emptied time is the only
  // difference.
  adapter_->SetItemField(1, L"", 0);
  DoubleClick(At(1, 160));
  QTest::qWait(20);
  EXPECT_FALSE(editor_->isVisible());
  // Other messages may have been recorded; only the last one being the editor's would be wrong.
  EXPECT_TRUE(seen_.empty() || seen_.back().message != kTimeEditorOpenedMessage);
}

TEST_F(ThumbStripTest, TheComposersPictureControlHasNoStretchAttribute) {
  // Created without a parent, so the test owns the element and deletes it.
  std::unique_ptr<Element> image(WindowFactory::Instance().Create("imgex"));
  ASSERT_NE(dynamic_cast<SImageWndEx*>(image.get()), nullptr);
  EXPECT_FALSE(image->SetAttribute("stretch", "0"));
  // An attribute that is accepted shows that the refusal above concerns "stretch" and not
  // attributes in general.
  EXPECT_TRUE(image->SetAttribute("skin", "skin_popup_warning"));
}

TEST_F(ThumbStripTest, AWheelNotchScrollsOneItem) {
  strip_->EnsureVisible(7);
  const int end = strip_->ScrollPos();
  // Eight items and seven gaps make 1670, less the visible 440: the furthest position is 1230.
  EXPECT_EQ(end, 8 * 200 + 7 * 10 - 440);
  // Qt counts 120 units of angle as one notch of a common wheel; a positive value is a turn away
  // from the user, which scrolls back towards the start.
  QWheelEvent up(QPointF(100, 60), strip_->mapToGlobal(QPointF(100, 60)), QPoint(), QPoint(0, 120),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(strip_, &up);
  // One step is an item and its gap, 200 + 10, so the strip goes from 1230 to 1020.
  EXPECT_EQ(strip_->ScrollPos(), end - 210);
}

// The strip of the timing window's own layout: the labels sit whole beside the picture, off the
// thumbnail and its frame.
TEST_F(ThumbStripTest, TheLayoutsLabelsSitOffThePicture) {
  pugi::xml_document layout;
  ASSERT_TRUE(LoadLayoutDocument(L"LAYOUT:XML_MAINWND", layout));
  const pugi::xml_node node = layout.select_node("//listviewh[@name='ppt_thumb_list_ctrl']").node();
  ASSERT_TRUE(node);
  pugi::xml_document stripDoc;
  // The node is copied into a document of its own so that its position can be changed without
  // touching the loaded layout.
  stripDoc.append_copy(node).attribute("pos").set_value("0,240");
  auto* strip = dynamic_cast<SMyListViewH*>(CreateElementFromXml(stripDoc.first_child(), host_->Root()));
  ASSERT_NE(strip, nullptr);
  strip->resize(1260, 240);
  // The same adapter as the fixture's strip, so a label set on item 1 reaches this strip as well.
  strip->SetAdapter(adapter_);
  for (const wchar_t* label : {L"当前页", L"待打点"}) {
    adapter_->SetItemField(1, label, 1);
    // Lets pending updates and layout work finish before geometry is read.
    QApplication::processEvents();
    ItemPanel* panel = strip->GetItemPanel(1);
    ASSERT_NE(panel, nullptr);
    Element* text = panel->FindChildByName("page");
    ASSERT_NE(text, nullptr);
    // Measures the text where it is drawn, with the element's own flags, because the element's
    // rectangle says nothing about text that runs over it.
    const QRect drawn = text->fontMetrics().boundingRect(text->geometry(), text->TextFlags(),
                                                         text->GetWindowText());
    for (const char* picture : {"thumb_btn", "thumb_frame"})
      EXPECT_FALSE(drawn.intersects(panel->FindChildByName(picture)->geometry())) << picture;
    EXPECT_TRUE(text->geometry().contains(drawn)) << "the label is cut";
  }
}

}  // namespace
