// Where the keyboard focus goes when a dialog runs, on the test's X server: a dialog shown
// without activating leaves it with another program's window (a slide show) and blocks only its
// owner; a plain dialog takes it.
#include "platform/ui/host.h"
#include "platform/ui/resources.h"

#include "TestWait.h"
#include "gui_app.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace platform::ui;

namespace {

// A window of another client, mapped and given the focus as a slide show would have it.
class OtherProgramWindow {
 public:
  OtherProgramWindow() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    mapped_ = testwait::Until([this] {
      XEvent e;
      return XCheckTypedWindowEvent(display_, window_, MapNotify, &e) == True;
    }, std::chrono::seconds(5));
  }
  ~OtherProgramWindow() {
    if (display_) XCloseDisplay(display_);
  }
  bool Open() const { return display_ != nullptr; }
  bool Mapped() const { return mapped_; }
  Window Id() const { return window_; }
  void TakeFocus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

 private:
  Display* display_;
  Window window_ = 0;
  bool mapped_ = false;
};

class FocusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureGuiApplication(); }
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_FAIL() << "no display";
    ASSERT_TRUE(dir_.isValid());
    const QString root = dir_.path();
    Write(root + "/uires.xml", R"(<resource><UIDEF><file name="XML_INIT" path="init.xml"/></UIDEF>
      <LAYOUT><file name="XML_PLAIN" path="plain.xml"/></LAYOUT></resource>)");
    Write(root + "/init.xml", R"(<uidef><font face="微软雅黑" size="15"/></uidef>)");
    Write(root + "/plain.xml",
          R"(<SOUI width="100" height="80"><root><text name="t" pos="0,0">x</text></root></SOUI>)");
    ASSERT_TRUE(LoadProgramResources(root));
  }
  static void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir dir_;
};

TEST_F(FocusTest, ADialogShownWithoutActivatingLeavesTheKeyboardWhereItIs) {
  struct Case {
    const char* what;
    bool withoutActivating;
    bool keepsFocus;
  } cases[] = {
      {"shown without activating", true, true},
      {"shown plainly", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProgramWindow other;
    ASSERT_TRUE(other.Open()) << "no connection to the X server";
    ASSERT_TRUE(other.Mapped()) << "the other program's window was not mapped within 5 s";
    HostWindow owner(L"LAYOUT:XML_PLAIN");
    ASSERT_TRUE(owner.Create());
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    other.TakeFocus();

    HostDialog dlg(L"LAYOUT:XML_PLAIN");
    dlg.SetShowWithoutActivating(c.withoutActivating);
    Window focus = 0;
    bool ownerEnabled = true;
    // Long enough for the server to have handled any focus request of the show. Owned by the
    // dialog, the timer goes with the case's locals even when the dialog returned by itself.
    QTimer::singleShot(500, &dlg, [&] {
      focus = other.Focus();
      ownerEnabled = owner.isEnabled();
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(&owner), IDOK);
    if (c.keepsFocus) {
      EXPECT_EQ(focus, other.Id());
      EXPECT_FALSE(ownerEnabled) << "the owner takes no input while the dialog runs";
    } else {
      EXPECT_EQ(focus, dlg.winId());
    }
    EXPECT_TRUE(owner.isEnabled());
  }
}

}  // namespace
