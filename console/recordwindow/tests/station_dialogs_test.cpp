// The station dialogs and the address control offscreen, with a stand-in for the recording
// window's command connect.
#include <QLineEdit>

#include <atomic>
#include <thread>

#include "IPAddressCtrl.h"
#include "InputIPDlg.h"
#include "RemoteConnectDlg.h"
#include "StationDiscovery.h"
#include "StationLink.h"
#include "StationList.h"
#include "TestStation.h"
#include "platform/net/socket.h"
#include "gui_fixture.h"
#include "platform/text.h"
#include "teacherlink/LinkWire.h"

using namespace platform::ui;
namespace rw = recordwindow;

namespace {

const std::vector<rw::LocalAdapter> kAdapters = {{L"127.0.0.1", L"255.0.0.0"},
                                                 {L"192.168.1.10", L"255.255.255.0"}};

// Connects to the addresses it is told are on, as CmdConnect would.
class FakeConnector : public rw::StationConnector {
 public:
  std::vector<std::wstring> on{L"127.0.0.2"};
  // Holds failed attempts too, which tells an address refused by the dialog from one that was
  // tried and did not answer.
  std::vector<std::wstring> tried;
  std::vector<std::string> pictures;
  bool CmdConnect(const std::wstring& address, std::uint16_t) override {
    tried.push_back(address);
    const bool up = std::find(on.begin(), on.end(), address) != on.end();
    rw::SetStationIP(up ? address : std::wstring());  // a failed connect closed the old link
    return up;
  }
  // The pictures are kept in order, so a test can see whether "disconnected" followed
  // "connecting".
  void ShowConnecting() override { pictures.push_back("connecting"); }
  void ShowDisconnected() override { pictures.push_back("disconnected"); }
};

class StationDialogsTest : public ConsoleGuiTest {
 protected:
  // This hides the base class's function of the same name, so the base has to be called
  // explicitly. The control is registered before a dialog that contains it is created.
  static void SetUpTestSuite() {
    ConsoleGuiTest::SetUpTestSuite();
    RegisterIPAddressControl();
  }
  void SetUp() override {
    ConsoleGuiTest::SetUp();
    // The station list is shared by the whole process, so it is emptied before and after a test.
    rw::ClearStations();
  }
  void TearDown() override {
    rw::ClearStations();
    ConsoleGuiTest::TearDown();
  }
};

}  // namespace

TEST(IpField, Rules) {
  // A field takes up to three digits and moves on when full: "19" and "2" make 192, so next is
  // true. Of "345" after "12" one digit fits. A dot ends a field that has digits, and what follows
  // it in the same input is dropped, as in "1.2". In an empty field a dot does nothing.
  struct Case {
    const char* current;
    const char* typed;
    const char* insert;
    bool next;
  } cases[] = {
      {"", "1", "1", false},   {"1", "9", "9", false},  {"19", "2", "2", true},
      {"", "a", "", false},    {"1", ".", "", true},    {"", "1.2", "1", true},
      {"", ".", "", false},  // right after a full field moved on
      {"12", "345", "3", true}, {"", "１", "", false},  // a full-width digit is no digit here
  };
  for (const Case& c : cases) {
    const rw::IpFieldInput in = rw::FilterIpFieldInput(c.current, c.typed);
    EXPECT_EQ(in.insert, QString(c.insert)) << c.current << " + " << c.typed;
    EXPECT_EQ(in.next, c.next) << c.current << " + " << c.typed;
  }
  // Clamping looks at the whole number, reading at its low 8 bits: 999 is 3 * 256 + 231, so it is
  // kept as 255 but reads as 231, and 256 reads as 0. A field must therefore be clamped before its
  // value is used.
  struct Clamp {
    const char* text;
    const char* kept;
    int value;
  } clamps[] = {{"999", "255", 231}, {"256", "255", 0}, {"255", "255", 255}, {"", "", 0}, {"007", "007", 7}};
  for (const Clamp& c : clamps) {
    EXPECT_EQ(rw::ClampIpField(c.text), QString(c.kept)) << c.text;
    EXPECT_EQ(rw::IpFieldValue(c.text), c.value) << c.text;  // the low 8 bits, as the field reads
  }
}

TEST_F(StationDialogsTest, AddressControlTypingAndValues) {
  FakeConnector station;
  InputIPDlg dlg(station, [] { return kAdapters; });
  ASSERT_TRUE(dlg.Create());
  dlg.show();
  auto* ip = dynamic_cast<SIPAddressCtrl*>(dlg.FindChildByName("ip_teacher"));
  ASSERT_NE(ip, nullptr);
  EXPECT_TRUE(ip->IsBlank());
  // Field widths from the control's 200 pixels: (200 - 6) / 4 = 48, two pixels apart.
  EXPECT_EQ(ip->Field(1)->geometry(), QRect(50, 0, 48, ip->height()));
  // The focus has to be in place before the first key, since the keys go to whichever widget has
  // it.
  ip->Field(0)->setFocus();
  QApplication::processEvents();
  for (QChar c : QString("192.168.1.999")) {
    // The widget is asked for anew at each key, so the digits land right only if the control moves
    // the focus itself. After "192" the full field has moved on, and the dot then arrives in the
    // empty second field, where it must be ignored. After the single "1" it is the dot that moves
    // on.
    QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QApplication::processEvents();
  }
  ip->Field(0)->setFocus();  // the last field loses the focus
  QApplication::processEvents();
  EXPECT_EQ(ip->GetAddressText(), QString("192.168.1.255"));
  // The first field is in the lowest byte, the last in the highest.
  EXPECT_EQ(ip->GetPackedAddress(), 192u | 168u << 8 | 1u << 16 | 255u << 24);
  ip->SetAddress(std::uint32_t{10 | 20 << 8 | 30 << 16 | 40u << 24});
  EXPECT_EQ(ip->GetAddressText(), QString("10.20.30.40"));
  ip->Field(2)->Clear();
  EXPECT_EQ(ip->GetAddressText(), QString("10.20..40"));  // an empty field, as typed
  ip->ClearAddress();
  EXPECT_TRUE(ip->IsBlank());
}

TEST_F(StationDialogsTest, TypedAddressesConnectOrAreRefusedWithTheirMessage) {
  const std::wstring wrong = L"请输入正确的教师端IP地址！";
  const std::wstring outside = L"您输入的IP不正确或和您的控制端不在同一网段，请重新输入！";
  const std::wstring off = L"连接失败，请确保此IP的教师端保持开启！";
  struct Case {
    std::array<int, 4> fields;  // -1: empty
    std::wstring message;       // empty: connected
    bool cleared;
  } cases[] = {
      {{127, 0, 0, 2}, L"", false},
      {{-1, -1, -1, -1}, wrong, false},
      {{192, 168, -1, 5}, wrong, true},
      {{0, 0, 0, 0}, wrong, true},
      {{127, 0, 0, 1}, wrong, true},
      {{10, 9, 8, 7}, outside, true},
      {{127, 0, 0, 3}, off, true},  // a station that is off
  };
  for (const Case& c : cases) {
    auto& boxes = RecordMessageBoxes();
    boxes.clear();
    // An address none of the cases uses, so afterwards a link kept, dropped or replaced can be
    // told apart.
    rw::SetStationIP(L"127.0.0.9");  // a link already open
    FakeConnector station;
    InputIPDlg dlg(station, [] { return kAdapters; });
    bool stillOpen = false, fieldsCleared = false;
    // DoModal blocks until the dialog closes, so the steps are set up before it and run while it
    // is open. What they see is stored in locals and checked afterwards.
    WhenModal([&] {
      auto* ip = dynamic_cast<SIPAddressCtrl*>(dlg.FindChildByName("ip_teacher"));
      ASSERT_NE(ip, nullptr);
      for (int i = 0; i < 4; ++i)
        ip->Field(i)->SetWindowText(c.fields[i] < 0 ? QString() : QString::number(c.fields[i]));
      ClickElement(dlg.FindChildByName("btn_ok"));
      QApplication::processEvents();
      // A good address has closed the dialog by now. After a refusal it is still open, and without
      // the cancel DoModal would not return.
      stillOpen = dlg.IsRunning();
      fieldsCleared = ip->IsBlank();
      if (stillOpen) ClickElement(dlg.FindChildByName("btn_cancel"));
    });
    const int result = dlg.DoModal();
    const std::string label = platform::ToUtf8(c.message);
    if (c.message.empty()) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(rw::StationIP(), L"127.0.0.2");
    } else {
      EXPECT_EQ(result, 2) << label;
      EXPECT_TRUE(stillOpen) << label;
      ASSERT_EQ(boxes.size(), 1u) << label;
      EXPECT_EQ(boxes[0].content, c.message);
      EXPECT_EQ(boxes[0].caption, L"错误");
      // With no field typed the control is blank whether it was cleared or not, so that case
      // expects blank in spite of its false.
      EXPECT_EQ(fieldsCleared, c.cleared || c.fields[0] < 0) << label;
      // A refused address leaves the open link's station; only a connect that failed drops it.
      EXPECT_EQ(rw::StationIP(), station.tried.empty() ? L"127.0.0.9" : L"") << label;
    }
  }
}

TEST_F(StationDialogsTest, ListShowsHeardStationsAndConnectsTheChosenOne) {
  auto& boxes = RecordMessageBoxes();
  FakeConnector station;
  RemoteConnectDlg dlg(station, [] { return kAdapters; });
  bool inputShownEmpty = false, inputShownLater = false;
  QString number, address, link;
  WhenModal([&] {
    inputShownEmpty = dlg.FindChildByName("btn_inputIP")->isVisible();
    // The same station is heard twice and must give one row.
    rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kAdapters);
    rw::AddDiscoveredStation(L"127.0.0.2", L"127.0.0.2", kAdapters);
    // The stations came in after the dialog opened. Searching brings them into the list at once,
    // without waiting for the dialog's own refresh.
    ClickElement(dlg.FindChildByName("btn_search"));
    QApplication::processEvents();
    inputShownLater = dlg.FindChildByName("btn_inputIP")->isVisible();
    auto* list = dynamic_cast<ListView*>(dlg.FindChildByName("lv_test_fix"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetAdapter()->GetCount(), 1);
    ItemPanel* row = list->GetItemPanel(0);
    ASSERT_NE(row, nullptr);
    // The row is read before its button is pressed, because a successful connect closes the
    // dialog.
    number = row->FindChildByName("device_number")->GetWindowText();
    address = row->FindChildByName("ip_text")->GetWindowText();
    link = row->FindChildByName("btn_link")->GetWindowText();
    ClickElement(row->FindChildByName("btn_link"));
  });
  // 1 means connected; the dialog ends with 2 when it is closed without a connection.
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(inputShownEmpty);
  EXPECT_TRUE(inputShownLater);  // the rows heard may all be fakes
  EXPECT_EQ(number, QString("设备1"));
  EXPECT_EQ(address, QString("127.0.0.2"));
  EXPECT_EQ(link, QString("连接"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"提示");
  EXPECT_EQ(station.tried, std::vector<std::wstring>{L"127.0.0.2"});
  // No "disconnected" after a connect that succeeded.
  EXPECT_EQ(station.pictures, std::vector<std::string>{"connecting"});

  // The connected station's row says so, and pressing it does nothing.
  RemoteConnectDlg again(station, [] { return kAdapters; });
  WhenModal([&] {
    auto* list = dynamic_cast<ListView*>(again.FindChildByName("lv_test_fix"));
    ItemPanel* row = list->GetItemPanel(0);
    ASSERT_NE(row, nullptr);
    link = row->FindChildByName("btn_link")->GetWindowText();
    ClickElement(row->FindChildByName("btn_link"));
    QApplication::processEvents();
    ClickElement(again.FindChildByName("btn_close"));
  });
  EXPECT_EQ(again.DoModal(), 2);
  EXPECT_EQ(link, QString("已连接"));
  // Still the one attempt from the first dialog.
  EXPECT_EQ(station.tried.size(), 1u);
}

// A peer floods the discovery from many loopback addresses, re-announcing a few fake stations
// from each, so the list is full and kept fresh; then a real station announces itself once a
// second. The open dialog lists it within a few seconds, and typing an address is offered all
// along.
TEST_F(StationDialogsTest, AFloodedListShowsTheRealStationSoonAndTheTypedAddressThroughout) {
  rw::StationDiscovery discovery;
  ASSERT_TRUE(discovery.Start(0, [](const std::string& address, const std::string& sender) {
    rw::AddDiscoveredStation(platform::FromUtf8(address), platform::FromUtf8(sender), kAdapters);
  }));
  const std::uint16_t port = discovery.Port();
  // Shared with the sending thread: stop ends its loop, real lets the true station begin to
  // announce itself.
  std::atomic<bool> stop{false}, real{false};
  std::thread peers([&] {
    std::vector<platform::Socket> flood(80);
    for (std::size_t i = 0; i < flood.size(); ++i)
      if (!flood[i].Open(platform::SocketKind::Datagram) || !flood[i].Bind(0, "127.0.1." + std::to_string(i + 1))) return;
    platform::Socket station;
    if (!station.Open(platform::SocketKind::Datagram) || !station.Bind(0, "127.0.0.2")) return;
    for (int round = 0; !stop; ++round) {
      // The station first, while the socket's buffer is empty: the flood overfills it.
      if (real && round % 10 == 0) {
        const auto announce = teacherlink::EncodeDiscovery({127, 0, 0, 2});
        station.SendTo(announce.data(), announce.size(), "127.0.0.1", port);
      }
      for (std::size_t i = 0; i < flood.size(); ++i) {
        for (std::uint8_t k = 1; k <= 6; ++k) {
          const auto fake = teacherlink::EncodeDiscovery({127, 3, static_cast<std::uint8_t>(i), k});
          flood[i].SendTo(fake.data(), fake.size(), "127.0.0.1", port);
        }
      }
      // Ten rounds of 100 ms make the second between two announcements of the real station.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The real station stays silent until the list is full, so it has to win a place and cannot
  // simply have come first.
  ASSERT_TRUE(QTest::qWaitFor([] { return rw::DiscoveredStations().size() == rw::kMaxStations; }, 10000));

  FakeConnector station;
  RemoteConnectDlg dlg(station, [] { return kAdapters; });
  bool listed = false, inputAlwaysShown = true;
  WhenModal([&] {
    real = true;
    listed = QTest::qWaitFor([&] {
      // Once false it stays false, so a button hidden at one check fails the test even if it comes
      // back.
      inputAlwaysShown = inputAlwaysShown && dlg.FindChildByName("btn_inputIP")->isVisible();
      const auto& rows = dlg.Adapter()->Items();
      return std::find(rows.begin(), rows.end(), L"127.0.0.2") != rows.end();
    }, 10000);  // the dialog refreshes every five seconds
    ClickElement(dlg.FindChildByName("btn_close"));
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  // The thread uses stop, real and port by reference, so it must have ended before they go out of
  // scope.
  stop = true;
  peers.join();
  EXPECT_TRUE(listed);
  EXPECT_TRUE(inputAlwaysShown);
}

TEST_F(StationDialogsTest, RefusedConfirmationFailedConnectAndCancelledTypedAddress) {
  rw::AddDiscoveredStation(L"127.0.0.3", L"127.0.0.3", kAdapters);  // heard, but it does not answer
  FakeConnector station;
  // Answer 2 declines the confirmation and nothing is tried. Answer 1 goes on to a connect that
  // fails, which adds the error box. Both end with the "disconnected" picture and the list shown
  // again.
  struct Case {
    int answer;  // to the confirmation
    std::vector<std::wstring> tried;
    std::vector<std::wstring> captions;
  } cases[] = {{2, {}, {L"提示"}}, {1, {L"127.0.0.3"}, {L"提示", L"错误"}}};
  for (const Case& c : cases) {
    auto& boxes = RecordMessageBoxes(c.answer);
    boxes.clear();
    // One connector serves both cases, so its records are emptied between them.
    station.tried.clear();
    station.pictures.clear();
    RemoteConnectDlg dlg(station, [] { return kAdapters; });
    bool shownAgain = false;
    WhenModal([&] {
      auto* list = dynamic_cast<ListView*>(dlg.FindChildByName("lv_test_fix"));
      ClickElement(list->GetItemPanel(0)->FindChildByName("btn_link"));
      QApplication::processEvents();
      shownAgain = dlg.isVisible();
      ClickElement(dlg.FindChildByName("btn_close"));
    });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_TRUE(shownAgain);
    EXPECT_EQ(station.tried, c.tried);
    EXPECT_EQ(station.pictures, (std::vector<std::string>{"connecting", "disconnected"}));
    std::vector<std::wstring> captions;
    for (const auto& b : boxes) captions.push_back(b.caption);
    EXPECT_EQ(captions, c.captions);
  }
  // Cancelling the typed address leaves the list with 2.
  rw::ClearStations();
  RemoteConnectDlg dlg(station, [] { return kAdapters; });
  WhenModal([&] {
    ClickElement(dlg.FindChildByName("btn_inputIP"));
  });
  // The typed address has its own modal dialog, which holds up the steps above until it closes.
  // The cancel therefore comes from a timer set beforehand. The test has no pointer to that dialog
  // and looks for it among the top-level windows.
  QTimer::singleShot(200, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* input = dynamic_cast<InputIPDlg*>(w);
      if (input && input->IsRunning()) ClickElement(input->FindChildByName("btn_cancel"));
    }
  });
  // Nothing presses the list's own close button here: cancelling the inner dialog is enough to end
  // it.
  EXPECT_EQ(dlg.DoModal(), 2);
}

TEST_F(StationDialogsTest, CommandLinkConnectsWhileTheEventsTurnAndSendsOneCommandPerReceive) {
  station::StationOptions options;
  options.address = "127.0.0.2";
  station::TestStation station(options);
  ASSERT_TRUE(station.Start());
  rw::StationLink link;
  EXPECT_FALSE(link.Send(teacherlink::Command::PauseRecord));  // no link yet
  // Counts timer events, 5 ms apart. The timer fires only while events are handled, so the count
  // shows whether a waiting connect lets the window live.
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(5);
  // A refused connect is over at once; a connect that reaches the station leaves the link up.
  EXPECT_FALSE(link.Connect("127.0.0.2", 1023, 1000));
  EXPECT_FALSE(link.IsUp());
  ASSERT_TRUE(link.Connect("127.0.0.2", station.CommandPort(), 2000));
  EXPECT_TRUE(link.IsUp());
  EXPECT_TRUE(link.Send(teacherlink::Command::StartRecord, 0));
  EXPECT_TRUE(link.Send(teacherlink::Command::PauseRecord));
  ASSERT_TRUE(station.WaitForReceives(2, 2000));
  // Two commands sent back to back must not arrive joined in one receive, although a stream keeps
  // no boundaries. The argument 0 follows the closing bracket; a command without one ends there.
  EXPECT_EQ(station.Receives(), (std::vector<std::string>{"CMD<START_RECORD>0", "CMD<PAUSE_RECORD>"}));
  link.Close();
  EXPECT_FALSE(link.Send(teacherlink::Command::ResumeRecord));
  // A station that does not answer in time (its backlog is full, so the handshake is dropped):
  // the window's events went on meanwhile.
  platform::Socket silent, fillers[3];
  ASSERT_TRUE(silent.Open(platform::SocketKind::Stream));
  ASSERT_TRUE(silent.Bind(0, "127.0.0.3"));
  ASSERT_TRUE(silent.Listen(0));
  // The results are not checked: these connections are there to take up the backlog, and some may
  // themselves time out.
  for (auto& f : fillers) f.Connect("127.0.0.3", silent.LocalPort(), 300);
  const int before = turns;
  rw::StationLink slow;
  EXPECT_FALSE(slow.Connect("127.0.0.3", silent.LocalPort(), 300));
  // 300 ms leave room for about 60 ticks, so more than 10 holds on a slow machine too, while a
  // connect that blocked would give next to none.
  EXPECT_GT(turns, before + 10);
}
