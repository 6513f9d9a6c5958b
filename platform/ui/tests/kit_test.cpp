// The kit on a program of its own: resources written to a temporary folder and loaded by name.
#include "platform/bus/qt_events.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/factory.h"
#include "platform/ui/host.h"
#include "platform/ui/listview.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/skin.h"
#include "platform/ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform::ui;
namespace bus = platform::bus;

namespace {

// The test folders and the QFile are local, so the data is flushed and closed when the function
// returns; a resource load that follows finds the whole file. Missing parent folders are made
// first, because QFile does not create them. ASSERT_TRUE leaves only this function, which is why
// it returns void.
void Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// GoogleTest makes a new fixture object for each test, so every test gets its own temporary folder
// with a fresh set of resources and may overwrite a file in it without disturbing the next. The
// application object is shared by the whole suite.
class KitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and the argv pointers for as long as it lives, so
    // they are static rather than locals of this function. An application that already exists is
    // reused, since Qt allows only one per process.
    static int argc = 1;
    static char name[] = "kit_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    SetupApplication();
  }

  // The index uires.xml gives each file a type and a name, and the other files refer to one
  // another by these, as in "values:string" or "IMG:STRIP". LoadProgramResources comes last
  // because it needs the index and the files in place. Nearly every number the tests check comes
  // from here: base font 15, dialog 300 x 200, row height 30.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString root = dir_.path();
    Write(root + "/uires.xml", R"(<resource>
      <UIDEF><file name="XML_INIT" path="init.xml"/></UIDEF>
      <values><file name="string" path="string.xml"/><file name="color" path="color.xml"/>
              <file name="skin" path="skin.xml"/></values>
      <LAYOUT><file name="XML_DLG" path="dlg.xml"/><file name="XML_PLAIN" path="plain.xml"/>
              <file name="XML_MENU" path="menu.xml"/></LAYOUT>
      <IMG><file name="STRIP" path="strip.png"/></IMG></resource>)");
    Write(root + "/init.xml", R"(<uidef><font face="微软雅黑" size="15"/>
      <string src="values:string"/><color src="values:color"/><skin src="values:skin"/>
      <style><class name="big" font="adding:5" colorText="#112233"/></style>
      <objattr><imgbtn cursor="hand"/></objattr></uidef>)");
    Write(root + "/string.xml", R"(<string><s name="title" value="标题"/></string>)");
    Write(root + "/color.xml", R"(<color><c name="red" value="#FF0000"/></color>)");
    // IMG:LOST is left out of the index on purpose: skin_lost is a declared skin whose picture
    // cannot be found, a different case from a skin name that was never declared.
    Write(root + "/skin.xml", R"(<skin><imglist name="skin_strip" src="IMG:STRIP" states="4"/>
      <imgframe name="skin_frame" src="IMG:STRIP" margin="2,2,2,2"/>
      <imglist name="skin_lost" src="IMG:LOST"/></skin>)");
    // Level 1: a, box; level 2: box/b, box/target, box/inner; level 3: inner/target.
    Write(root + "/dlg.xml", R"(<SOUI title="@string/title" width="300" height="200">
      <root>
        <text name="a" pos="0,0" class="big">甲</text>
        <window name="box" pos="0,40,-0,-0">
          <window name="inner" pos="0,0,-0,-0"><text name="target" id="77">深</text></window>
          <text name="target" id="78">浅</text>
          <imgbtn name="btn_ok" id="IDOK" pos="10,10" size="60,24" skin="skin_strip"/>
          <imgbtn name="btn_cancel" id="IDCANCEL" pos="80,10" size="60,24" colorText="@color/red" colorTextHover="#F0F0F0"/>
          <check name="check" pos="10,50" size="80,20"/>
          <radio name="r1" pos="10,80" size="40,20" checked="1"/><radio name="r2" pos="60,80" size="40,20"/>
          <listview name="list" pos="150,0,-0,-0"><template itemHeight="30"><text name="label" pos="0,0,-0,-0"/></template></listview>
        </window>
      </root></SOUI>)");
    Write(root + "/plain.xml",
          R"(<SOUI width="100" height="80"><root><text name="t" pos="0,0">x</text></root></SOUI>)");
    Write(
        root + "/menu.xml",
        R"(<menu><item id="11">打开</item><sep/><item id="13" text="更多"><item id="12" text="重命名"/></item></menu>)");
    // Four 10 x 10 frames side by side, each with its own red value: 0, 60, 120 and 180. One pixel
    // is therefore enough to tell which frame a skin handed out.
    QImage strip(40, 10, QImage::Format_ARGB32);
    for (int i = 0; i < 4; ++i)
      for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) strip.setPixel(i * 10 + x, y, qRgb(i * 60, 0, 0));
    QDir().mkpath(root);
    ASSERT_TRUE(strip.save(root + "/strip.png"));
    ASSERT_TRUE(LoadProgramResources(root));
  }
  // Removes the folder and all files in it when the fixture is destroyed, so nothing may read the
  // resources after the test's end.
  QTemporaryDir dir_;
};

// Records what the host calls back: inits shows how often the layout was initialised, timerTicks
// keeps the identity of every timer tick in order of arrival. The members are public so that the
// tests can read them directly.
class Dialog : public HostDialog {
 public:
  Dialog() : HostDialog(L"LAYOUT:XML_DLG") {}
  int inits = 0;
  std::vector<int> timerTicks;

 protected:
  void OnInit() override { ++inits; }
  void OnTimer(int id) override { timerTicks.push_back(id); }
};

}  // namespace

// Checks name lookup, the tables that init.xml pulls in, and the skins cut from strip.png, each
// against a value worked out from the files SetUp wrote.
TEST_F(KitTest, ResourcesByCaseInsensitiveNameAndTables) {
  EXPECT_TRUE(Resources::Instance().Has(L"layout:xml_dlg"));
  EXPECT_FALSE(Resources::Instance().Has(L"LAYOUT:XML_NONE"));
  // Names counts one type only: XML_DLG, XML_PLAIN and XML_MENU are the three entries under
  // LAYOUT.
  EXPECT_EQ(Resources::Instance().Names(L"LAYOUT").size(), 3u);
  EXPECT_EQ(Theme::Instance().String("title"), "标题");
  // The table holds #FF0000; the resolved form is lower case and carries a fourth byte, ff, for
  // full opacity.
  EXPECT_EQ(Theme::Instance().Resolve("@color/red"), "#ff0000ff");
  // "adding" is relative to the base font of init.xml, so 15 + 1 = 16, while "size" in the next
  // check replaces the base size.
  EXPECT_EQ(Theme::Instance().MakeFont("adding:1").pixelSize(), 16);
  EXPECT_EQ(Theme::Instance().MakeFont("face:微软雅黑,size:12,bold:1").pixelSize(), 12);
  const Skin* skin = Theme::Instance().FindSkin("skin_strip");
  ASSERT_NE(skin, nullptr);
  // The strip is 40 pixels wide and declares 4 states, so a frame is 40 / 4 = 10 wide. Frame 2
  // starts at x = 20 and has the red value 2 * 60 = 120.
  EXPECT_EQ(skin->FrameSize(), QSize(10, 10));
  EXPECT_EQ(skin->Frame(2).pixel(0, 0), qRgb(120, 0, 0));
  // The flags have a rank: the third beats the second and the second beats the first, whatever
  // else is set. With all three on, the answer is the last frame, 3.
  EXPECT_EQ(skin->FrameForState(true, false, false), 1);
  EXPECT_EQ(skin->FrameForState(true, true, false), 2);
  EXPECT_EQ(skin->FrameForState(true, true, true), 3);
  EXPECT_EQ(Theme::Instance().FindSkin("skin_strip"), skin);  // decoded once
  EXPECT_EQ(Theme::Instance().FindSkin("skin_lost"), nullptr);  // no such picture
  EXPECT_EQ(Theme::Instance().FindSkin("skin_lost"), nullptr);
  EXPECT_EQ(Theme::Instance().FindSkin("skin_none"), nullptr);
  // With only 2 frames there is nothing at index 3 for a disabled control. The answer has to be an
  // index that exists, and it is 0 even though the second flag is set as well.
  Skin three(skin->Image(), 2, false);
  EXPECT_EQ(three.FrameForState(false, true, true), 0);  // no disabled frame: normal
  // A nine-grid keeps its corners.
  QImage target(50, 30, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so both images are filled before anything is drawn or
  // compared.
  target.fill(Qt::transparent);
  QImage source(10, 10, QImage::Format_ARGB32);
  source.fill(Qt::white);
  source.setPixel(0, 0, qRgb(0, 0, 255));
  {
    // The block ends the painter before the target is read. With margins of 2 the blue corner
    // pixel must be copied at its own size. Were the whole 10 x 10 source stretched to 50 x 30,
    // that pixel would grow to about 5 x 3 and (1, 1) would be blue too.
    QPainter p(&target);
    DrawNineGrid(p, target.rect(), source, QMargins(2, 2, 2, 2));
  }
  EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(1, 1), qRgb(255, 255, 255));
}

// Create hands over ownership, hence the unique_ptr. IsClass must answer for the element's own tag
// and for its bases up to "window", but not for a sibling such as "check". An unknown tag gives
// null instead of a plain window.
TEST_F(KitTest, FactoryAnswersClassAndBases) {
  WindowFactory& factory = WindowFactory::Instance();
  std::unique_ptr<Element> button(factory.Create("imgbtn"));
  ASSERT_TRUE(button);
  EXPECT_EQ(button->ClassName(), "imgbtn");
  EXPECT_TRUE(button->IsClass("imgbtn"));
  EXPECT_TRUE(button->IsClass("button"));
  EXPECT_TRUE(button->IsClass("window"));
  EXPECT_FALSE(button->IsClass("check"));
  EXPECT_EQ(factory.Create("nosuchtag"), nullptr);
  for (const char* tag :
       {"window", "div", "caption", "text", "img", "button", "imgbtn", "check", "radio", "edit",
        "listbox", "combobox", "animateimg", "progress", "slider", "realwnd", "listview",
        "scrollview", "listctrl", "tabctrl"})
    EXPECT_TRUE(factory.IsRegistered(tag)) << tag;
}

// The dialog is created but not shown: names, attributes and geometry must already be settled
// after Create.
TEST_F(KitTest, LayoutLookupIsBreadthFirstAndAttributesApply) {
  Dialog dlg;
  ASSERT_TRUE(dlg.Create());
  // A second Create reports success without running OnInit again, so callers may call it whether
  // or not the window exists.
  ASSERT_TRUE(dlg.Create());  // once only
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_EQ(dlg.windowTitle(), "标题");
  // Two elements are called "target". The one inside "inner" comes first in the file but lies a
  // level deeper, so a depth-first search would find 77 here. The identity lookup that follows
  // still reaches the deep one.
  EXPECT_EQ(dlg.FindChildByName("target")->Id(), 78);  // the shallower one
  EXPECT_EQ(dlg.FindChildById(77)->GetWindowText(), "深");
  Element* a = dlg.FindChildByName("a");
  // Class "big" adds 5 to the base font of 15. The hand cursor checked below is not in the layout
  // either: it comes from the objattr defaults for imgbtn.
  EXPECT_EQ(a->font().pixelSize(), 20);
  EXPECT_EQ(a->TextColor(), QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(dlg.FindChildByName("btn_ok")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(dlg.FindChildByName("btn_ok")->geometry(), QRect(10, 10, 60, 24));
  // A position of -0 is measured back from the parent's far edge, so "0,40,-0,-0" in a 300 x 200
  // root runs from y = 40 to the bottom and leaves a height of 160.
  EXPECT_EQ(dlg.FindChildByName("box")->geometry(), QRect(0, 40, 300, 160));
  EXPECT_EQ(dlg.FindChildByName("btn_cancel")->TextColor(), QColor(255, 0, 0));
}

// A control turned off under the pointer gets no more hover events: it must not keep the hover
// colour, which is drawn for its hover frame, over its disabled one.
TEST_F(KitTest, ADisabledControlDropsItsHoverColour) {
  Dialog dlg;
  ASSERT_TRUE(dlg.Create());
  Element* button = dlg.FindChildByName("btn_cancel");
  // The enter event is sent straight to the button, so the test does not depend on where the real
  // pointer is or on the window being shown. No leave event follows; the colour has to change
  // through setEnabled alone.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(button->TextColor(), QColor(0xF0, 0xF0, 0xF0));
  button->setEnabled(false);
  EXPECT_EQ(button->TextColor(), QColor(255, 0, 0));
}

// The value of a check event is the new state, so two clicks give 1 and then 0. The two radios are
// siblings in "box" and the layout checks r1, so a click on r2 has to clear r1 without any call
// from the test.
TEST_F(KitTest, ChecksToggleAndRadiosExcludeEachOther) {
  Dialog dlg;
  ASSERT_TRUE(dlg.Create());
  std::vector<int> changes;
  dlg.OnEvent("check", EventType::kCheckChanged, [&](EventArgs& e) { changes.push_back(e.value); });
  Element* check = dlg.FindChildByName("check");
  QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
  QTest::mouseClick(check, Qt::LeftButton, {}, check->rect().center());
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
  Element* r1 = dlg.FindChildByName("r1");
  Element* r2 = dlg.FindChildByName("r2");
  EXPECT_TRUE(r1->IsChecked());
  QTest::mouseClick(r2, Qt::LeftButton, {}, r2->rect().center());
  EXPECT_TRUE(r2->IsChecked());
  EXPECT_FALSE(r1->IsChecked());
}

// DoModal does not return until the dialog ends, so each action is queued with a zero timer
// beforehand and runs inside the dialog's own event loop.
TEST_F(KitTest, ModalRunEndsWithTheCommandIdentitiesAndKeys) {
  struct Case {
    // What the user or program does to the running dialog, paired with the value DoModal must then
    // return. Buttons answer with their own identity, Enter acts as IDOK, and Escape, close() and
    // a posted WM_CLOSE all act as IDCANCEL.
    std::function<void(Dialog&)> act;
    int result;
  } cases[] = {
      {[](Dialog& d) {
         QTest::mouseClick(d.FindChildByName("btn_ok"), Qt::LeftButton, {}, QPoint(5, 5));
       },
       IDOK},
      {[](Dialog& d) {
         QTest::mouseClick(d.FindChildByName("btn_cancel"), Qt::LeftButton, {}, QPoint(5, 5));
       },
       IDCANCEL},
      {[](Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL},
      {[](Dialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, IDOK},
      {[](Dialog& d) { d.close(); }, IDCANCEL},
      {[](Dialog& d) { bus::PostMessage(d.Hwnd(), bus::WM_CLOSE, 0, 0); }, IDCANCEL},
  };
  for (auto& c : cases) {
    // A fresh dialog for each case, so that no result or state of an earlier run is carried over.
    Dialog dlg;
    QTimer::singleShot(0, [&] { c.act(dlg); });
    EXPECT_EQ(dlg.DoModal(), c.result);
  }
  // A disabled OK button is not clicked by Enter.
  Dialog dlg;
  QTimer::singleShot(0, [&] {
    // The button can be disabled here because the layout has been created by the time the loop
    // runs. Events are processed after the key so that an end that was merely queued would show
    // before IsRunning is checked.
    dlg.FindChildByName("btn_ok")->setEnabled(false);
    QTest::keyClick(&dlg, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.IsRunning());
    // Any number can be a result. 5 is neither IDOK nor IDCANCEL, so it proves that this call
    // ended the run and not the key.
    dlg.EndDialog(5);
  });
  EXPECT_EQ(dlg.DoModal(), 5);
}

// Three things share one run: a message handler that swallows the close, a 10 ms timer, and an end
// that comes from another thread.
TEST_F(KitTest, EndFromAWorkerThreadAndTimersAndMessageMap) {
  Dialog dlg;
  std::thread worker;
  bool closeSeen = false;
  // Returning 0 without passing the message on replaces the default handling. Without this handler
  // close() would end the dialog with IDCANCEL, as the table in the test above shows, and the
  // worker's IDOK would come too late.
  dlg.SetMessageHandler(bus::WM_CLOSE, [&](bus::WParam, bus::LParam) -> bus::LResult {
    closeSeen = true;  // the map takes the close; the dialog goes on
    return 0;
  });
  QTimer::singleShot(0, [&] {
    dlg.SetTimer(3, 10);
    dlg.close();
    worker = std::thread([&] {
      // The pause leaves the 10 ms timer room for about ten ticks; the test asks for only two, so
      // a slow machine does not fail it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      dlg.EndDialog(IDOK);
      dlg.EndDialog(IDCANCEL);  // only the first end counts
    });
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Joined before the locals go: the worker may still be in its second EndDialog when DoModal
  // returns, and that call uses dlg.
  worker.join();
  EXPECT_TRUE(closeSeen);
  EXPECT_GE(dlg.timerTicks.size(), 2u);
  EXPECT_EQ(dlg.timerTicks.front(), 3);
  // Ending the run is not relied on to remove the timer; KillTimer must leave HasTimer false.
  dlg.KillTimer(3);
  EXPECT_FALSE(dlg.HasTimer(3));
}

TEST_F(KitTest, WorkersPostMessagesThatTheMessageMapHandlesOnTheGuiThread) {
  Dialog dlg;
  // Needs no lock as long as the handler runs on the GUI thread, which is just what the second
  // half of each pair records.
  std::vector<std::pair<bus::WParam, bool>> got;  // wParam, on the GUI thread
  dlg.SetMessageHandler(bus::WM_USER + 7, [&](bus::WParam wParam, bus::LParam) -> bus::LResult {
    got.emplace_back(wParam, QThread::currentThread() == qApp->thread());
    // The third message ends the run, so DoModal returning IDOK already means that all three
    // arrived.
    if (got.size() == 3) dlg.EndDialog(IDOK);
    return 0;
  });
  std::thread worker;
  QTimer::singleShot(0, [&] {
    // The worker starts from inside the running dialog, so Hwnd() belongs to a live window when it
    // posts. The messages must come out in the order they were posted: 1, 2, 3.
    worker = std::thread([&] {
      for (bus::WParam i = 1; i <= 3; ++i)
        EXPECT_TRUE(bus::PostMessage(dlg.Hwnd(), bus::WM_USER + 7, i, 0));
    });
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  worker.join();
  ASSERT_EQ(got.size(), 3u);
  for (bus::WParam i = 0; i < 3; ++i) EXPECT_EQ(got[i], std::make_pair(i + 1, true));
}

TEST_F(KitTest, HostAttributesTitleSizeTaskbarTopmostTranslucency) {
  // Overwrites the layout after SetUp has loaded the resources. The test relies on the layout file
  // being read when the window is created, not when the index is loaded.
  Write(dir_.path() + "/plain.xml",
        R"(<SOUI title="工具" width="120" height="90" appWnd="0" topmost="1"
      translucent="1" alpha="128" resizable="0"><root/></SOUI>)");
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  EXPECT_EQ(host.windowTitle(), "工具");
  EXPECT_EQ(host.size(), QSize(120, 90));
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::Tool));  // not in the taskbar
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(host.testAttribute(Qt::WA_TranslucentBackground));
  // alpha runs from 0 to 255 while Qt's opacity runs from 0 to 1: 128 / 255 is about 0.502. The
  // tolerance takes up rounding on the way.
  EXPECT_NEAR(host.windowOpacity(), 128 / 255.0, 0.01);
  // Equal minimum and maximum sizes are how a fixed size is expressed in Qt. The corner, where a
  // resizable frame would offer two edges, must then offer none.
  EXPECT_EQ(host.minimumSize(), host.maximumSize());  // not resizable
  EXPECT_EQ(host.ResizeEdgesAt(QPoint(0, 0)), Qt::Edges());
}

// Qt's own dialogs speak Chinese like the rest of the interface.
TEST_F(KitTest, QtsOwnTextsComeInChinese) {
  // translate() gives back the English source text when it finds no translation, so a missing
  // translator or a wrong context shows up as an English string. The comparison is made on UTF-8
  // bytes.
  struct Case {
    const char* context;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"QFileDialog", "Look in:", "查找范围："},
      {"QFileDialog", "Directory:", "目录："},
      {"QFileDialog", "&Choose", "选择(&C)"},
      {"QFileDialog", "Open", "打开"},
      {"QPlatformTheme", "OK", "确定"},
      {"QPlatformTheme", "Cancel", "取消"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QCoreApplication::translate(c.context, c.english).toStdString(), c.chinese)
        << c.english;
}

TEST_F(KitTest, ANonResizableWindowTakesTheSizeItGivesItself) {
  Dialog host;
  ASSERT_TRUE(host.Create());
  // Qt holds a widget between its minimum and maximum size. With both fixed at the layout's 300 x
  // 200, a plain setGeometry would be cut back, so the limits have to move along with the new
  // size.
  host.SetWindowGeometry(QRect(120, 126, 1680, 827));
  EXPECT_EQ(host.geometry(), QRect(120, 126, 1680, 827));
  EXPECT_EQ(host.Root()->size(), QSize(1680, 827)) << "the elements follow before the show";
  // The box keeps its offset of 40 and follows the bottom edge: 827 - 40 = 787. Nothing has been
  // shown yet, so the layout must run on the size change itself.
  EXPECT_EQ(host.FindChildByName("box")->geometry(), QRect(0, 40, 1680, 787));
  EXPECT_EQ(host.minimumSize(), QSize(1680, 827)) << "still not resizable";
  EXPECT_EQ(host.maximumSize(), QSize(1680, 827));
}

// Where a dialog opens: centred on its owner, kept on the screen, or where it placed itself.
TEST_F(KitTest, DialogsOpenCentredOnTheirOwnerAndTransientForIt) {
  // The expected centre is computed from the real screen, since its size and origin differ between
  // machines.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    const char* what;
    QRect owner;  // empty: no owner
    // False together with an owner rectangle means that DoModal gets null and has to find the
    // active window by itself.
    bool explicitParent;
    bool placesItself;
    // The dialog is 300 x 200. Over an owner at (100, 50) of 500 x 400 that gives x = 100 + (500 -
    // 300) / 2 = 200 and y = 50 + (400 - 200) / 2 = 150. Over the 100 x 80 owner at the origin the
    // sum is (-100, -60), which is moved back to (0, 0).
    QPoint expected;
  } cases[] = {
      {"explicit parent", {100, 50, 500, 400}, true, false, {200, 150}},
      {"the active window", {100, 50, 500, 400}, false, false, {200, 150}},
      {"owner at the corner: kept on the screen", {0, 0, 100, 80}, true, false, {0, 0}},
      {"no owner: the screen's centre", {}, false, false,
       {screen.x() + (screen.width() - 300) / 2, screen.y() + (screen.height() - 200) / 2}},
      {"placed itself", {100, 50, 500, 400}, true, true, {7, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the dialog and so destroyed after it; the dialog never outlives the window
    // it is transient for.
    std::unique_ptr<QWidget> owner;
    if (!c.owner.isEmpty()) {
      owner = std::make_unique<QWidget>();
      owner->setGeometry(c.owner);
      owner->show();
      owner->activateWindow();
      // Activation is asynchronous under a window manager. Without this wait the case that passes
      // no parent might find no active window and centre on the screen.
      ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    }
    Dialog dlg;
    if (c.placesItself) {
      // Create comes first so that the move applies to a window already set up from its layout.
      // DoModal must then leave the position alone.
      ASSERT_TRUE(dlg.Create());
      dlg.move(c.expected);
    }
    QPoint at;
    QWindow* transientFor = nullptr;
    QTimer::singleShot(0, [&] {
      // Position and transient parent are read during the run, while the dialog is shown and has a
      // native window.
      at = dlg.pos();
      transientFor = dlg.windowHandle()->transientParent();
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal(c.explicitParent ? owner.get() : nullptr);
    EXPECT_EQ(at, c.expected);
    EXPECT_EQ(transientFor, owner ? owner->windowHandle() : nullptr);
  }
}

// A dialog given its owner belongs to it whatever the teacher activated meanwhile, and also
// while the owner is hidden (a window that could not minimise): transient for it, and the
// owner is what a run without the focus blocks.
TEST_F(KitTest, ADialogGivenItsOwnerBelongsToItWhateverIsActive) {
  // The second window is active in both rounds, so a dialog that picked the active window over its
  // given owner would be transient for the wrong one and block it.
  for (const bool ownerHidden : {false, true}) {
    SCOPED_TRACE(ownerHidden ? "owner hidden" : "owner shown");
    QWidget owner;
    owner.setGeometry(100, 50, 500, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QWidget other;
    other.setGeometry(700, 50, 300, 300);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Hidden only after the other window is active. The owner keeps its native window when hidden,
    // so there is still a handle to be transient for.
    if (ownerHidden) owner.hide();
    Dialog dlg;
    dlg.SetShowWithoutActivating(true);
    dlg.SetOwner(&owner);
    QWindow* transientFor = nullptr;
    // Both start at the opposite of what is expected, so the checks fail if the timer never ran.
    bool ownerBlocked = false, otherBlocked = true;
    QTimer::singleShot(0, [&] {
      transientFor = dlg.windowHandle()->transientParent();
      ownerBlocked = !owner.isEnabled();
      otherBlocked = !other.isEnabled();
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(transientFor, owner.windowHandle());
    EXPECT_TRUE(ownerBlocked);
    EXPECT_FALSE(otherBlocked);
    EXPECT_TRUE(owner.isEnabled()) << "given back after the run";
  }
}

TEST_F(KitTest, EscWithoutACancelControlDoesNothing) {
  // The plain layout holds one text and no element with the identity IDCANCEL, so Escape has
  // nothing to trigger. The explicit EndDialog is what lets DoModal return.
  HostDialog dlg(L"LAYOUT:XML_PLAIN");
  QTimer::singleShot(0, [&] {
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.IsRunning());
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  HostDialog missing(L"LAYOUT:XML_NONE");
  // A layout that cannot be found gives -1 at once instead of an event loop around an empty
  // window; no timer is queued here that could end one.
  EXPECT_EQ(missing.DoModal(), -1);
}

namespace {
// An adapter of numbered rows that counts how many panels it had to build. Comparing built with
// the number of rows asked for shows whether the list reuses its panels.
class Rows : public ListAdapter {
 public:
  int count = 100;
  int built = 0;
  int GetCount() override { return count; }
  // An empty panel is new and gets its children from the template once; a recycled one already has
  // them. The text is set in both cases, or a reused panel would keep showing the row it held
  // before.
  void GetView(int position, ItemPanel* item, pugi::xml_node templ) override {
    if (item->IsEmpty()) {
      item->InitFromXml(templ);
      ++built;
    }
    item->FindChildByName("label")->SetWindowText(QString("第%1行").arg(position));
  }
};
}  // namespace

TEST_F(KitTest, ListViewBuildsVisibleRowsRecyclesThemAndFollowsTheAdapter) {
  Dialog dlg;
  ASSERT_TRUE(dlg.Create());
  auto* list = dlg.FindChildByName2<ListView>("list");
  ASSERT_NE(list, nullptr);
  auto rows = std::make_shared<Rows>();
  list->SetAdapter(rows);
  ASSERT_NE(list->GetItemPanel(0), nullptr);
  EXPECT_EQ(list->GetItemPanel(0)->FindChildByName("label")->GetWindowText(), "第0行");
  // Only rows in or near the view have a panel; for the others GetItemPanel gives null, so callers
  // must check it.
  EXPECT_EQ(list->GetItemPanel(20), nullptr);
  const int firstBuilt = rows->built;
  // The list fills the 160 pixel height of the box: 160 / 30 is a little over 5, so 6 rows can
  // show at least in part, and the limit leaves one to spare.
  EXPECT_LE(firstBuilt, 7);  // 160 pixels of 30-pixel rows
  // The position is in pixels, not rows: 30 * 50 = 1500 puts row 50 at the top edge.
  list->SetScrollPos(30 * 50);
  ASSERT_NE(list->GetItemPanel(50), nullptr);
  EXPECT_EQ(list->GetItemPanel(50)->FindChildByName("label")->GetWindowText(), "第50行");
  EXPECT_EQ(list->GetItemPanel(0), nullptr);
  EXPECT_LE(rows->built, firstBuilt + 1);  // rows that left were reused
  // Start values that no event can deliver here, so an event that never came is not taken for row
  // 0.
  int selected = -1, item = -2;
  dlg.OnEvent("list", EventType::kSelChanged, [&](EventArgs& e) { selected = e.value; });
  // Subscribed once by name on the dialog, though each panel has its own "label". The item field
  // of the event tells which row it came from.
  dlg.OnEvent("label", EventType::kCommand, [&](EventArgs& e) { item = e.item; });
  ItemPanel* panel = list->GetItemPanel(51);
  // A click on the row's text (the press passes up to the row) selects the row.
  Element* label = panel->FindChildByName("label");
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(selected, 51);
  panel->FindChildByName("label")->FireCommand();
  EXPECT_EQ(item, 51);
  // The adapter changes first and the list is told afterwards. Row 51 was selected and no longer
  // exists, so the selection falls back to -1, and rows 0 to 2 are the only ones left with a
  // panel.
  rows->count = 3;
  rows->NotifyDataSetInvalidated();
  EXPECT_EQ(list->GetSel(), -1);
  EXPECT_NE(list->GetItemPanel(2), nullptr);
  EXPECT_EQ(list->GetItemPanel(3), nullptr);
}

TEST_F(KitTest, PopupMenuFromALayoutAnswersTheChosenId) {
  PopupMenu menu;
  ASSERT_TRUE(menu.LoadMenu(L"LAYOUT:XML_MENU"));
  // Item 12 sits in the sub-menu, so the lookup by identity has to go below the top level.
  ASSERT_NE(menu.Action(12), nullptr);
  EXPECT_EQ(menu.Action(12)->text(), "重命名");
  // TrackPopupMenu blocks until the menu closes, so the keys are queued first and arrive once it
  // is open. Down marks the first item, 11, and Return chooses it.
  QTimer::singleShot(50, [&] {
    QTest::keyClick(menu.Menu(), Qt::Key_Down);
    QTest::keyClick(menu.Menu(), Qt::Key_Return);
  });
  EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10)), 11);
  QTimer::singleShot(50, [&] { QTest::keyClick(menu.Menu(), Qt::Key_Escape); });
  // 0 means that nothing was chosen, here after Escape, so an item with the identity 0 could not
  // be told from a cancelled menu.
  EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10)), 0);
  menu.EnableItem(11, false);
  EXPECT_FALSE(menu.Action(11)->isEnabled());
  menu.EnableItem(13, false);  // the sub-menu, not an item to choose
  EXPECT_FALSE(menu.Action(13)->isEnabled());
  // Disabling the sub-menu's entry must leave its contents in place: item 12 is still its first
  // action.
  EXPECT_EQ(menu.Action(13)->menu()->actions().front(), menu.Action(12));
}

TEST_F(KitTest, SliderValueFollowsTheThumbAndProgressClamps) {
  Slider slider;
  slider.SetAttribute("min", "0");
  slider.SetAttribute("max", "10");
  slider.resize(110, 20);  // no thumb skin: 11 pixels a step
  // 110 pixels over 10 steps make 11 a step: 55 / 11 = 5. A point beyond the end, 500, is held at
  // the maximum.
  EXPECT_EQ(slider.ValueAt(0), 0);
  EXPECT_EQ(slider.ValueAt(55), 5);
  EXPECT_EQ(slider.ValueAt(500), 10);
  std::vector<int> moves;
  slider.Subscribe(EventType::kPosChanged, [&](EventArgs& e) { moves.push_back(e.value); });
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(33, 10));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(33, 10));
  // The press at 33 moves the value to 33 / 11 = 3. The release at the same point changes nothing,
  // so only one event may be fired.
  EXPECT_EQ(moves, std::vector<int>{3});
  // Values set by code are held in the range too, so 99 becomes 10.
  slider.SetValue(99);
  EXPECT_EQ(slider.Value(), 10);
}

TEST_F(KitTest, ComboBoxListBoxAndEditFromALayout) {
  // Replaces the plain layout for this test; the window created below reads the new text.
  Write(dir_.path() + "/plain.xml", R"(<SOUI width="300" height="200"><root>
      <combobox name="combo" pos="0,0" size="120,24" dropDown="1" curSel="1">
        <items><item text="摄像头一"/><item text="摄像头二"/></items></combobox>
      <listbox name="list" pos="0,30" size="120,60" itemHeight="20" hotTrack="1">
        <items><item text="甲"/><item text="乙"/></items></listbox>
      <edit name="edit" pos="0,100" size="120,24" maxBuf="5" readOnly="1" text="只读" tip="提示"/>
    </root></SOUI>)");
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  auto* combo = host.FindChildByName2<ComboBox>("combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 2);
  EXPECT_EQ(combo->GetCurSel(), 1);
  // -1 differs from every index, so the later checks for 0 and 1 can succeed only through an
  // event.
  int comboSel = -1, listSel = -1;
  host.OnEvent("combo", EventType::kSelChanged, [&](EventArgs& e) { comboSel = e.value; });
  host.OnEvent("list", EventType::kSelChanged, [&](EventArgs& e) { listSel = e.value; });
  // A selection made by code fires the event as well, so a handler that calls SetCurSel has to
  // expect being called again.
  combo->SetCurSel(0);
  EXPECT_EQ(comboSel, 0);
  auto* list = host.FindChildByName2<ListBox>("list");
  EXPECT_EQ(list->GetCount(), 2);
  // Rows are 20 high: 25 / 20 gives row 1. At 45 the point is still inside the 60 pixel box but
  // would be row 2 of a list of two, so the answer is -1.
  EXPECT_EQ(list->HitTest(QPoint(10, 25)), 1);
  EXPECT_EQ(list->HitTest(QPoint(10, 45)), -1);
  QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(10, 25));
  EXPECT_EQ(listSel, 1);
  auto* edit = host.FindChildByName2<Edit>("edit");
  EXPECT_EQ(edit->GetWindowText(), "只读");
  EXPECT_TRUE(edit->LineEdit()->isReadOnly());
  EXPECT_EQ(edit->LineEdit()->maxLength(), 5);
  EXPECT_EQ(edit->toolTip(), "提示");
}

// What was typed into an editable box stays when the focus leaves or Enter is pressed, even
// where a longer item starts with it or an item differs from it only in case.
TEST_F(KitTest, AnEditableComboBoxKeepsWhatWasTyped) {
  Write(dir_.path() + "/plain.xml", R"(<SOUI width="300" height="200"><root>
      <combobox name="combo" pos="0,0" size="120,24" dropDown="0">
        <items><item text="teacher2"/><item text="王老师二"/></items></combobox>
      <edit name="edit" pos="0,100" size="120,24"/>
    </root></SOUI>)");
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  host.show();
  host.activateWindow();
  // Only a widget in the active window can hold the keyboard focus, and both the typing and the
  // focus change below depend on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  auto* combo = host.FindChildByName2<ComboBox>("combo");
  // The box is editable with dropDown="0", and then has a QLineEdit among its children; the test
  // types into that one directly.
  auto* typing = combo->findChild<QLineEdit*>();
  ASSERT_NE(typing, nullptr);
  QLineEdit* other = host.FindChildByName2<Edit>("edit")->LineEdit();
  // "teacher" and "王老师" are the beginnings of longer items, and "TEACHER2" equals an item but for
  // its case. These are the inputs that completion would be tempted to replace.
  for (const QString typed : {"teacher", "TEACHER2", "王老师"}) {
    for (const bool enter : {false, true}) {
      SCOPED_TRACE(typed.toStdString() + (enter ? ", Enter" : ", the focus leaves"));
      // Cleared each round, so text left by the round before cannot pass for the typed one.
      combo->SetWindowText(QString());
      typing->setFocus();
      ASSERT_TRUE(QTest::qWaitFor([&] { return typing->hasFocus(); }, 2000));
      // Looking at the first character is enough, as each input is either all ASCII or all
      // Chinese. ASCII can be sent as key clicks.
      if (typed.front().unicode() < 128) {
        QTest::keyClicks(typing, typed);
      } else {  // as an input method hands it over
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(typing, &commit);
      }
      if (enter)
        QTest::keyClick(typing, Qt::Key_Return);
      else
        other->setFocus();
      // Lets anything queued by the key or the focus change run first, so a late replacement of
      // the text would be caught. The count below makes sure that the typed text was not added as
      // an item.
      QApplication::processEvents();
      EXPECT_EQ(combo->GetWindowText(), typed);
      EXPECT_EQ(combo->GetCount(), 2);
    }
  }
}

TEST_F(KitTest, MouseInputPassesTheMessageMapBeforeTheElements) {
  HostWindow host(L"LAYOUT:XML_DLG");
  ASSERT_TRUE(host.Create());
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  QWindow* window = host.windowHandle();
  int commands = 0;
  host.OnCommand("btn_ok", [&] { ++commands; });  // btn_ok covers (10, 50)-(70, 74)
  struct Seen {
    bus::MessageId message;
    bus::WParam wParam;
    bus::LParam lParam;
  };
  std::vector<Seen> seen;
  // Installs a handler that notes the message and then either passes it to the kit or keeps it by
  // answering 0. message and passOn are captured by value because the handler outlives this call.
  // Recording the same message again replaces the earlier handler, which the last part of the test
  // uses.
  auto record = [&](bus::MessageId message, bool passOn) {
    host.SetMessageHandler(message, [&, message, passOn](bus::WParam w, bus::LParam l) {
      seen.push_back({message, w, l});
      return passOn ? host.MessageWindow().CallDefault(message, w, l) : 0;
    });
  };
  for (bus::MessageId m : {bus::WM_LBUTTONDOWN, bus::WM_LBUTTONUP, bus::WM_MOUSEMOVE,
                           bus::WM_RBUTTONDOWN, bus::WM_MOUSEWHEEL, bus::WM_MOUSELEAVE})
    record(m, true);

  // Sent to the native window rather than to a widget, so the event takes the way of real input
  // and meets the message map before any element.
  QTest::mouseClick(window, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 60));
  EXPECT_EQ(commands, 1);  // passed on: the button still works
  ASSERT_GE(seen.size(), 2u);
  // Searched from the end because several messages of a kind may have been recorded. WM_NULL
  // stands for none found.
  auto find = [&](bus::MessageId m) {  // the latest
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->message == m) return *it;
    return Seen{bus::WM_NULL, 0, 0};
  };
  EXPECT_EQ(find(bus::WM_LBUTTONDOWN).lParam, bus::MakeLParam(20, 60));  // client pixels
  // The press carries its own button in the flags. At the release that button is already up, so
  // only Shift remains.
  EXPECT_EQ(find(bus::WM_LBUTTONDOWN).wParam, bus::MK_LBUTTON | bus::MK_SHIFT);
  EXPECT_EQ(find(bus::WM_LBUTTONUP).wParam, bus::MK_SHIFT);
  QTest::mouseMove(window, QPoint(200, 20));
  EXPECT_EQ(find(bus::WM_MOUSEMOVE).lParam, bus::MakeLParam(200, 20));
  QTest::mouseClick(window, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(find(bus::WM_RBUTTONDOWN).lParam, bus::MakeLParam(5, 5));

  // Qt counts 120 to a wheel notch, so -240 is two notches. Unlike the button and move messages,
  // the wheel message carries the pointer in screen pixels, hence the mapToGlobal for the expected
  // value.
  QWheelEvent wheel(QPointF(30, 30), host.mapToGlobal(QPointF(30, 30)), {}, QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window, &wheel);
  const QPoint screen = host.mapToGlobal(QPoint(30, 30));
  EXPECT_EQ(find(bus::WM_MOUSEWHEEL).wParam, bus::WheelWParam(-240, {}, {}));
  EXPECT_EQ(find(bus::WM_MOUSEWHEEL).lParam, bus::MakeLParam(screen.x(), screen.y()));
  // Resting on one point: one hover there; leaving the window ends the wait for another.
  std::vector<bus::LParam> hovers;
  host.SetMessageHandler(bus::WM_MOUSEHOVER, [&](bus::WParam, bus::LParam l) -> bus::LResult {
    hovers.push_back(l);
    return 0;
  });
  QTest::mouseMove(window, QPoint(120, 90));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hovers.empty(); }, 5000));
  EXPECT_EQ(hovers, std::vector<bus::LParam>{bus::MakeLParam(120, 90)});
  // The move starts a new wait at another point and the leave event has to cancel it. The pause
  // afterwards gives a wait that was still running time to fire.
  QTest::mouseMove(window, QPoint(121, 90));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window, &leave);
  EXPECT_EQ(find(bus::WM_MOUSELEAVE).message, bus::WM_MOUSELEAVE);
  QTest::qWait(600);
  EXPECT_EQ(hovers.size(), 1u);

  // A handler that keeps the press and release from the kit: the button never fires.
  record(bus::WM_LBUTTONDOWN, false);
  record(bus::WM_LBUTTONUP, false);
  // The first click was at the same point, so without clearing, its release would satisfy the last
  // check even if none was recorded now.
  seen.clear();
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 60));
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(find(bus::WM_LBUTTONUP).lParam, bus::MakeLParam(20, 60));
}

TEST_F(KitTest, KeysReachTheMessageMapAsKeyDownCharAndKeyUp) {
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  host.show();
  std::vector<std::pair<bus::MessageId, bus::WParam>> keys;
  for (bus::MessageId m : {bus::WM_KEYDOWN, bus::WM_CHAR, bus::WM_KEYUP})
    host.SetMessageHandler(m, [&keys, m](bus::WParam w, bus::LParam) -> bus::LResult {
      keys.emplace_back(m, w);
      return 0;
    });
  // Key messages carry the key, 'A' with or without Shift, and WM_CHAR the character typed, 'a'.
  // Comparing the whole list checks the order and that nothing else was sent.
  QTest::keyClick(&host, Qt::Key_A, {}, -1);
  const std::vector<std::pair<bus::MessageId, bus::WParam>> expected = {
      {bus::WM_KEYDOWN, 'A'}, {bus::WM_CHAR, 'a'}, {bus::WM_KEYUP, 'A'}};
  EXPECT_EQ(keys, expected);
}

TEST_F(KitTest, MinimiseAndActivationReachTheMessageMap) {
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  std::vector<bus::WParam> sizes, activations;
  host.SetMessageHandler(bus::WM_SIZE, [&](bus::WParam w, bus::LParam) -> bus::LResult {
    sizes.push_back(w);
    return 0;
  });
  host.SetMessageHandler(bus::WM_ACTIVATE, [&](bus::WParam w, bus::LParam) -> bus::LResult {
    activations.push_back(w);
    return 0;
  });
  host.show();
  host.activateWindow();
  // The window system grants activation later, so it is waited for. Other activation changes may
  // come before, which is why only the last one is compared.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activations.empty(); }, 5000));
  EXPECT_EQ(activations.back(), bus::WA_ACTIVE);
  host.setWindowState(Qt::WindowMinimized);
  // No events are processed between the state change and this check, so the message has to come
  // from within setWindowState. The assertion also guards back(), which must not be called on an
  // empty vector.
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), bus::SIZE_MINIMIZED);
  host.setWindowState(Qt::WindowNoState);
  EXPECT_EQ(sizes.back(), bus::SIZE_RESTORED);
}

// A filter that refuses "#", as a program's own edit would.
class NoHashEdit : public Edit {
 public:
  // Gets the entered text and answers what may go in. The argument is const, so the removal works
  // on a copy.
  QString FilterInput(const QString& text) override { return QString(text).remove('#'); }
};

TEST_F(KitTest, MultiLineEditWrapsKeepsItsLimitAndFiltersWhatTheUserEnters) {
  Write(dir_.path() + "/plain.xml", R"(<SOUI width="300" height="200"><root>
      <edit name="one" pos="0,0" size="120,24" text="单行"/>
      <edit name="multi" pos="0,30" size="120,60" maxBuf="12" text="保留" multiLines="1"
            inset="5,0,5,0" colorBkgnd="#F0F0F0"/>
    </root></SOUI>)");
  HostWindow host(L"LAYOUT:XML_PLAIN");
  ASSERT_TRUE(host.Create());
  host.show();
  auto* one = host.FindChildByName2<Edit>("one");
  EXPECT_FALSE(one->IsMultiLine());
  EXPECT_NE(one->LineEdit(), nullptr);
  auto* multi = host.FindChildByName2<Edit>("multi");
  ASSERT_TRUE(multi->IsMultiLine());
  // An edit has one editor or the other: LineEdit() is null in multi-line mode, so code serving
  // both kinds must ask IsMultiLine first.
  ASSERT_EQ(multi->LineEdit(), nullptr);
  QPlainTextEdit* editor = multi->TextEdit();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->geometry(), multi->rect());
  EXPECT_EQ(multi->GetWindowText(), "保留");  // text set before multiLines is kept
  EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(multi->MaxLength(), 12);

  multi->SetWindowText("A long line of words");
  // The limit of 12 cuts in the middle of the sentence and keeps the blank after "line" as its
  // twelfth character.
  EXPECT_EQ(multi->GetWindowText(), "A long line ");  // maxBuf holds for code too
  // Exactly 12 characters, so nothing is cut, yet too wide for a 120 pixel box. The blank gives
  // the line a place to break.
  multi->SetWindowText("WWWWWW WWWWW");
  QApplication::processEvents();
  EXPECT_GE(editor->document()->firstBlock().layout()->lineCount(), 2);  // wrapped
  multi->SetWindowText({});
  editor->setFocus();
  int changes = 0;
  // Subscribed after the text was cleared, so only the typing below is counted. Of its 16 letters
  // the first 12 fit.
  multi->Subscribe(EventType::kTextChanged, [&](EventArgs&) { ++changes; });
  QTest::keyClicks(editor, "abcdefghijklmnop");
  EXPECT_EQ(multi->GetWindowText(), "abcdefghijkl");
  EXPECT_GT(changes, 0);
  QTest::keyClick(editor, Qt::Key_Return);  // Enter stays with the window
  EXPECT_FALSE(multi->GetWindowText().contains('\n'));

  // Built without a host or layout: the attribute alone switches it to several lines. Typing,
  // pasting and an input method's commit reach the editor by different ways, and each must go
  // through FilterInput.
  NoHashEdit filtered;
  filtered.SetAttribute("multiLines", "1");
  filtered.resize(200, 60);
  filtered.show();
  QTest::keyClicks(filtered.TextEdit(), "a#b");
  EXPECT_EQ(filtered.GetWindowText(), "ab");
  QApplication::clipboard()->setText("c#d");
  filtered.TextEdit()->paste();
  EXPECT_EQ(filtered.GetWindowText(), "abcd");
  QInputMethodEvent ime;
  ime.setCommitString("课#程");
  QApplication::sendEvent(filtered.TextEdit(), &ime);
  EXPECT_EQ(filtered.GetWindowText(), "abcd课程");
}

TEST_F(KitTest, RunOnGuiThreadWaitsForTheAnswer) {
  // Shared by two threads, hence atomic. 0 means no answer yet, 1 that the function ran on the
  // wrong thread, 7 on the right one.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = RunOnGuiThread([] { return QThread::currentThread() == qApp->thread() ? 7 : 1; });
  });
  // The worker is blocked until the GUI thread handles its request, so this thread must keep
  // processing events. Joining straight away would leave each waiting for the other.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 5000));
  worker.join();
  EXPECT_EQ(answer, 7);
  // Qt's default is true, which would end the program when its last window closes; the kit's
  // application must have it switched off.
  EXPECT_FALSE(qApp->quitOnLastWindowClosed());
}
