// The station's dialog offscreen: the tray menu's "关于" and "退出", the window of its own where
// there is no notification area, and the teacher's messages, in Qt's boxes with Qt's Chinese
// texts.
#include "TutorStationDlg.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "FreePort.h"
#include "RecordArchive.h"
#include "StationTexts.h"
#include "StationWindow.h"
#include "platform/folders.h"
#include "platform/net/socket.h"
#include "platform/ui/application.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

namespace tutorstation {
namespace {

// What a box showed, and the buttons it offered.
struct Box {
  QString text;
  QStringList buttons;
};

QMessageBox* ModalBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

std::vector<QMessageBox*> OpenMessages() {
  std::vector<QMessageBox*> open;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && !box->isModal()) open.push_back(box);
  }
  return open;
}

QMessageBox* OpenMessage() {
  const std::vector<QMessageBox*> open = OpenMessages();
  return open.empty() ? nullptr : open.front();
}

// A button's text without its mnemonic: "否(&N)" reads "否".
QString Plain(QString text) { return text.remove(QRegularExpression("\\(&.\\)|&")); }

Box Read(QMessageBox* box) {
  Box seen{box->text(), {}};
  for (QAbstractButton* b : box->buttons()) seen.buttons << Plain(b->text());
  seen.buttons.sort();
  return seen;
}

class TutorStationDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "tutorstation_dialog_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    translated_ = platform::ui::LoadQtChineseTranslations();
  }
  void SetUp() override {
    ASSERT_TRUE(translated_) << "Qt's Chinese texts are missing (qt6-translations-l10n)";
    std::ofstream(platform::UserFolder() + "settings.ini")
        << "tutorstation.announce_addresses = 127.0.0.1\ntutorstation.discovery_target = 127.0.0.1\n";
  }
  std::unique_ptr<CTutorStationDlg> Make(bool withTray, std::uint16_t archivePort = 0) {
    StationSession::Options o;
    o.appData = platform::UserFolder();
    o.tempFolder = platform::TempFolder();
    o.ports.discovery = testport::FreePort(platform::SocketKind::Datagram);
    o.ports.command = commandPort_ = testport::FreePort(platform::SocketKind::Stream);
    o.ports.stream = testport::FreePort(platform::SocketKind::Stream);  // nothing listens there
    o.ports.archive = archivePort ? archivePort : testport::FreePort(platform::SocketKind::Stream);
    o.listenAddress = "127.0.0.1";
    o.screen = {"lavfi", "testsrc2=size=320x240:rate=5,realtime", {}};
    o.screenWidth = 320;
    o.screenHeight = 240;
    o.previewDelayMs = 10;
    return std::make_unique<CTutorStationDlg>(std::move(o), withTray);
  }
  // Runs the event loop until `done` or the station's own exit; the exit code, or -1 when
  // neither came within 20 s.
  static int RunUntil(const std::function<bool()>& done) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done()) QCoreApplication::exit(100);
    });
    poll.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(-1); });
    return QCoreApplication::exec();
  }
  // When a modal box comes: notes it and presses the button with `answer`.
  static void AnswerNextBox(const QString& answer, Box* seen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer, seen] {
      QMessageBox* box = ModalBox();
      if (!box) return;
      *seen = Read(box);
      for (QAbstractButton* b : box->buttons())
        if (Plain(b->text()) == answer) b->click();
      poll->deleteLater();
    });
    poll->start(20);
  }
  static QAction* Action(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
  }

  static QApplication* app_;
  static bool translated_;
  std::uint16_t commandPort_ = 0;
};

QApplication* TutorStationDlgTest::app_ = nullptr;
bool TutorStationDlgTest::translated_ = false;

TEST_F(TutorStationDlgTest, TrayMenuAboutAndExitAnsweredNoThenYes) {
  auto dialog = Make(true);
  ASSERT_TRUE(dialog->Start());
  EXPECT_EQ(dialog->window(), nullptr);
  QAction* about = Action(dialog->menu(), "关于");
  QAction* exit = Action(dialog->menu(), "退出");
  ASSERT_TRUE(about && exit);

  Box aboutBox, no, yes;
  AnswerNextBox(QString::fromUtf8("确定"), &aboutBox);
  QTimer::singleShot(0, about, &QAction::trigger);
  EXPECT_EQ(RunUntil([&] { return !aboutBox.buttons.isEmpty() && !ModalBox(); }), 100);
  EXPECT_TRUE(aboutBox.text.contains(QString::fromUtf8(kTrayTip)));
  EXPECT_EQ(aboutBox.buttons, QStringList{QString::fromUtf8("确定")});

  AnswerNextBox(QString::fromUtf8("否"), &no);
  QTimer::singleShot(0, exit, &QAction::trigger);
  EXPECT_EQ(RunUntil([&] { return !no.buttons.isEmpty() && !ModalBox(); }), 100) << "否 ended the station";
  EXPECT_EQ(no.text, QString::fromUtf8(kExitQuestion));
  EXPECT_EQ(no.buttons, (QStringList{QString::fromUtf8("否"), QString::fromUtf8("是")}));

  AnswerNextBox(QString::fromUtf8("是"), &yes);
  QTimer::singleShot(0, exit, &QAction::trigger);
  EXPECT_EQ(RunUntil([] { return false; }), 0);
  EXPECT_EQ(yes.text, QString::fromUtf8(kExitQuestion));
}

TEST_F(TutorStationDlgTest, WithoutATrayTheWindowShowsStateNotesAndMessages) {
  auto dialog = Make(false);
  ASSERT_TRUE(dialog->Start());
  StationWindow* window = dialog->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->state(), QString::fromUtf8(kStateWaiting));
  ASSERT_EQ(window->notes().size(), 1);
  EXPECT_TRUE(window->notes()[0].endsWith(QString::fromUtf8(kBalloonStarted)));

  teacherlink::CTimeOutSocket console;
  ASSERT_TRUE(console.Connect("127.0.0.1", commandPort_));
  EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8("已连接控制端 127.0.0.1"); }), 100);
  EXPECT_TRUE(window->notes().last().endsWith(QString::fromUtf8(kBalloonConnected) + "  127.0.0.1"));

  // The stream port refuses: the teacher gets a box that does not stop the station.
  const std::string preview = std::string(teacherlink::CommandText(teacherlink::Command::StartPreview)) + '\0';
  ASSERT_EQ(console.Send(preview.data(), preview.size()), static_cast<int>(preview.size()));
  EXPECT_EQ(RunUntil([] { return OpenMessage() != nullptr; }), 100);
  const QString refused = QString::fromStdString(ConnectFailedText(ECONNREFUSED));
  ASSERT_NE(OpenMessage(), nullptr);
  EXPECT_EQ(Read(OpenMessage()).text, refused);
  EXPECT_EQ(Read(OpenMessage()).buttons, QStringList{QString::fromUtf8("确定")});
  EXPECT_TRUE(window->notes().last().endsWith(refused));
  OpenMessage()->button(QMessageBox::Ok)->click();

  console.Close();
  EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8(kStateWaiting); }), 100);

  // A console that comes and goes all day: the newest notes stay, no more than the bound.
  for (int i = 0; i < StationWindow::kMaxNotes + 50; ++i) window->AddNote(QString::number(i));
  ASSERT_EQ(window->notes().size(), StationWindow::kMaxNotes);
  EXPECT_TRUE(window->notes().last().endsWith(QString::number(StationWindow::kMaxNotes + 49)));
  EXPECT_TRUE(window->notes().first().endsWith("  50"));

  // Closing the window is "退出".
  Box yes;
  AnswerNextBox(QString::fromUtf8("是"), &yes);
  QTimer::singleShot(0, window, &QWidget::close);
  EXPECT_EQ(RunUntil([] { return false; }), 0);
  EXPECT_EQ(yes.text, QString::fromUtf8(kExitQuestion));
}

// A console that records again and again with nothing listening for the archive: one box, which
// names the newest kept record, and only the newest few kept.
TEST_F(TutorStationDlgTest, RecordCyclesWithoutAnArchiveListenerShowOneBoxAndKeepAFew) {
  auto dialog = Make(false);
  ASSERT_TRUE(dialog->Start());
  StationWindow* window = dialog->window();
  teacherlink::CTimeOutSocket console;
  ASSERT_TRUE(console.Connect("127.0.0.1", commandPort_));
  EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8("已连接控制端 127.0.0.1"); }), 100);
  auto command = [&](teacherlink::Command c, const std::string& more = {}) {
    const std::string text = std::string(teacherlink::CommandText(c)) + more + std::string(1, 0);
    ASSERT_EQ(console.Send(text.data(), text.size()), static_cast<int>(text.size()));
  };
  auto unsaved = [] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(platform::UserFolder()))
      if (e.path().filename().string().rfind("RecordFile.zip.UnSave-", 0) == 0) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const auto& name : unsaved()) std::filesystem::remove(name);
  const KeptBounds bounds;
  std::time_t last = 0;
  for (std::size_t cycle = 0; cycle < bounds.count + 2; ++cycle) {
    // A record a second: each is kept under a name of its own (its stamp is the second).
    EXPECT_EQ(RunUntil([&] { return std::time(nullptr) != last; }), 100);
    command(teacherlink::Command::StartRecord, "0");
    EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8(kStateRecording); }), 100);
    command(teacherlink::Command::StopRecord);
    EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8("已连接控制端 127.0.0.1") &&
                                    unsaved().size() == std::min(cycle + 1, bounds.count); }), 100);
    last = std::time(nullptr);
  }
  const std::vector<QMessageBox*> open = OpenMessages();
  ASSERT_EQ(open.size(), 1u);
  const std::vector<std::string> kept = unsaved();
  ASSERT_EQ(kept.size(), bounds.count);
  // It names where the newest is, and which older ones the bound removed.
  const std::string text = open[0]->text().toStdString();
  EXPECT_NE(text.find("已保存在：" + kept.back() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(RemovedRecordsText({})), std::string::npos) << text;
  console.Close();
  EXPECT_EQ(RunUntil([&] { return window->state() == QString::fromUtf8(kStateWaiting); }), 100);
}

}  // namespace
}  // namespace tutorstation
