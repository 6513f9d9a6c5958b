// The time editor offscreen with QTest keys: typing moves between the fields and keeps their
// limits, Enter sends one 1025 to the host, losing the focus hides the editor.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include "ComposerApplication.h"

#include "RegisterComposerControls.h"
#include "TimeEditCtrl.h"
#include "composer_names.h"
#include "platform/player/fake_film_core.h"
#include "platform/ui/application.h"
#include "platform/ui/host.h"
#include "platform/ui/layout.h"
#include "platform/ui/named_ids.h"

namespace {

using namespace platform::ui;

// Drives the time editor with real key events and focus changes inside an active host window. The
// fixture builds the control from XML, counts the 1025 messages that reach the host and starts
// each test with the focus in the first field. Field and Focused let a test address the hours,
// minutes and seconds as 0, 1 and 2. The window has to be active before the control takes the
// focus, since the tests depend on which field holds it.
class TimeEditCtrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static platform::player::FakeFilmCore core;
    composer_test::StartComposerApplication(core);
  }
  void SetUp() override {
    ASSERT_TRUE(LoadProgramResources(":/DeckComposer"));
    host_ = std::make_unique<HostWindow>(L"LAYOUT:XML_COURSEDLG");
    ASSERT_TRUE(host_->Create());
    pugi::xml_document doc;
    doc.load_string(R"(<timeeditctrl name="edit_time" pos="10,10" size="110,24"/>)");
    ctrl_ = dynamic_cast<STimeEditCtrl*>(CreateElementFromXml(doc.first_child(), host_->Root()));
    ASSERT_NE(ctrl_, nullptr);
    ctrl_->setGeometry(10, 10, 110, 24);
    host_->SetMessageHandler(1025, [this](platform::bus::WParam, platform::bus::LParam) {
      ++commits_;
      return platform::bus::LResult(0);
    });
    host_->show();
    host_->activateWindow();
    // Qt gives a widget the keyboard focus only in an active window; without this wait Focused
    // could return -1.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
    ctrl_->show();
    ctrl_->FocusFirst();
  }
  // Picks the time fields out of the children in their order; at() throws if there is no field n.
  QLineEdit* Field(int n) {
    std::vector<STimeEdit*> fields;
    for (Element* child : ctrl_->ChildElements())
      if (auto* field = dynamic_cast<STimeEdit*>(child)) fields.push_back(field);
    return fields.at(n)->LineEdit();
  }
  int Focused() {
    for (int n = 0; n < 3; ++n)
      if (Field(n)->hasFocus()) return n;
    return -1;
  }

  std::unique_ptr<HostWindow> host_;
  STimeEditCtrl* ctrl_ = nullptr;
  int commits_ = 0;
};

TEST_F(TimeEditCtrlTest, TypingFillsTheFieldsInTurn) {
  struct Case {
    const char* keys;
    std::wstring text;
    int focused;
  };
  const Case cases[] = {
      {"12", L"12:00:00", 1},      // two digits move on
      {":", L"00:00:00", 1},       // ":" moves on, the hours unchanged
      {":75", L"00:59:00", 2},     // minutes at most 59, then seconds
      {"995:7", L"99:05:07", 2},
      {"99:5", L"99:00:05", 2},    // ":" in the empty minutes moves on too
      {"1a:b2x", L"01:02:00", 1},  // letters ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ctrl_->Clear();
    ctrl_->FocusFirst();
    for (const char* k = c.keys; *k; ++k) {
      // Looked up again for each key, because the previous key may have moved the focus. With
      // "995:7" the two nines fill the hours, 5 goes to the minutes, the colon moves on and 7 goes
      // to the seconds.
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      QTest::keyClick(target, *k);
    }
    EXPECT_EQ(ctrl_->GetTimeText(), c.text);
    EXPECT_EQ(Focused(), c.focused);
  }
}

TEST_F(TimeEditCtrlTest, LeavingAFieldLimitsItsNumber) {
  ctrl_->SetTimeText(L"12:75:60");  // set from code: not limited yet
  Field(1)->setFocus();
  // Leaving the minutes turns 75 into 59, and the next line does the same for the 60 in the
  // seconds.
  Field(2)->setFocus();
  Field(0)->setFocus();
  EXPECT_EQ(ctrl_->GetTimeText(), L"12:59:59");
}

TEST_F(TimeEditCtrlTest, PartsTextsAndSeconds) {
  ctrl_->SetParts(0, 5, 7);
  // Zero hours leave the field empty, yet the whole text still reads 00.
  EXPECT_EQ(Field(0)->text(), "");
  EXPECT_EQ(ctrl_->GetTimeText(), L"00:05:07");
  // 5 * 60 + 7.
  EXPECT_EQ(ctrl_->GetSeconds(), 307);
  ctrl_->SetTimeText(L"1:2");  // not three parts: unchanged
  EXPECT_EQ(ctrl_->GetSeconds(), 307);
  // The lowest byte is the hours, the next the minutes and the third the seconds: 0x01, 0x02,
  // 0x03.
  ctrl_->SetPacked(0x030201);
  EXPECT_EQ(ctrl_->GetTimeText(), L"01:02:03");
  ctrl_->Clear();
  EXPECT_TRUE(ctrl_->IsEmpty());
}

TEST_F(TimeEditCtrlTest, EnterSendsOneCommitAndFocusLossHides) {
  QTest::keyClick(Field(0), Qt::Key_Return);
  EXPECT_EQ(commits_, 1);
  Field(1)->setFocus();  // inside the editor: it stays
  EXPECT_TRUE(ctrl_->isVisible());
  // A field of the host outside the editor, so the focus really leaves it.
  host_->FindChildByName("edit_teacher")->findChild<QLineEdit*>()->setFocus();
  EXPECT_FALSE(ctrl_->isVisible());
  // Hiding is not a commit: the count is still the one from Enter.
  EXPECT_EQ(commits_, 1);
}

}  // namespace
