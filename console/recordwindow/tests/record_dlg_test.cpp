// The recording window on the test's X server with generated devices and a fake device
// lister: device notices in a burst make one refresh; the chosen devices and the previews
// follow the devices present. With the test station in mode 2, the loss of the microphone
// that records the station's sound ends the recording. Every way out of the window, in every
// state of its previews, lets it open again; what comes during a stop changes nothing.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <QGuiApplication>
#include <QScreen>

#include "CaptureDevices.h"
#include "ChapterOutput.h"
#include "CountDownDlg.h"
#include "CourseSettingDlg.h"
#include "DockDlg.h"
#include "FakeDeviceLister.h"
#include "FreePort.h"
#include "HotKeyGate.h"
#include "RecordDlg.h"
#include "RecordWindowGeometry.h"
#include "RemoteConnectDlg.h"
#include "StationList.h"
#include "TestFolder.h"
#include "TestStation.h"
#include "WindowPost.h"
#include "foundation/Config.h"
#include "gui_fixture.h"
#include "media/MediaCheck.h"
#include "media/RecordError.h"
#include "course/CourseList.h"
#include "platform/bus/messages.h"
#include "platform/bus/remote.h"
#include "platform/bus/window.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/net/socket.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/realwnd.h"
#include "platform/x11/show_window.h"
#include "register_controls.h"
#include "small_dialogs.h"

using namespace platform::ui;
namespace bus = platform::bus;
namespace rw = recordwindow;

namespace {

const std::wstring kCamera = recording::kTestCameraName;
const std::wstring kMicrophone = recording::kTestMicrophoneName;

// Acts on the first dialog of type T that runs modally from now on.
template <class T>
void WhenDialogRuns(std::function<void(T&)> action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = dynamic_cast<T*>(w);
      if (!dlg || !dlg->IsRunning()) continue;
      poll->stop();
      poll->deleteLater();
      action(*dlg);
      return;
    }
  });
  poll->start(50);
}

class RecordDlgTest : public ConsoleGuiTest {
 protected:
  static void SetUpTestSuite() {
    ConsoleGuiTest::SetUpTestSuite();
    RegisterCountDownControl();
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no display";
    ConsoleGuiTest::SetUp();
    // The panes get their native windows as in the console, so the previews draw into them.
    platform::ui::SetRealWndHandler(std::make_shared<CSouiRealWndHandler>());
    platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
    lister_ = std::make_shared<FakeDeviceLister>();
  }

  // Runs the window (camera only unless told); `steps` runs once its modal loop turns.
  // One camera and one microphone, both chosen.
  void ChooseTestDevices() {
    lister_->cameras = {kCamera};
    lister_->microphones = {kMicrophone};
    g_strVideoDev = kCamera;
    g_strAudioDev = kMicrophone;
  }

  void Run(const std::function<void(CRecordDlg&)>& steps, CRecordDlg::Options options = CameraOnly()) {
    options.devices = lister_;
    CRecordDlg dlg(options);
    WhenModal([&] {
      steps(dlg);
      dlg.EndDialog(1);
    });
    dlg.DoModal();
  }
  // Device notices (arrivals 0x8000, removals 0x8004) three in a row, then the refresh's wait.
  void Notices(CRecordDlg& dlg, bus::WParam event = 0x8000) {
    const int before = lister_->listings;
    for (int i = 0; i < 3; ++i) bus::PostMessage(dlg.Hwnd(), bus::WM_DEVICECHANGE, event, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lister_->listings > before; }, 3000));
    QTest::qWait(1300);  // a second refresh would come by now
    EXPECT_EQ(lister_->listings, before + 1) << "one refresh for the burst";
  }
  static CRecordDlg::Options CameraOnly() {
    CRecordDlg::Options options;
    options.recordModel = 1;
    return options;
  }
  static bool StartEnabled(CRecordDlg& dlg) {
    return dlg.FindChildByName("btn_start")->isEnabled();
  }
  static bool WaitForStart(CRecordDlg& dlg) {
    return QTest::qWaitFor([&] { return StartEnabled(dlg); }, 10000);
  }
  static QString Text(CRecordDlg& dlg, const char* name) {
    return dlg.FindChildByName(name)->GetWindowText();
  }

  std::shared_ptr<FakeDeviceLister> lister_;
};

TEST_F(RecordDlgTest, CamerasArrive) {
  auto& boxes = RecordMessageBoxes();
  lister_->microphones = {kMicrophone};
  g_strVideoDev = L"";
  g_strAudioDev = kMicrophone;
  Run([&](CRecordDlg& dlg) {
    ASSERT_EQ(boxes.size(), 1u) << "no camera: the preview cannot start";
    EXPECT_FALSE(StartEnabled(dlg));
    EXPECT_EQ(g_strVideoDev, L"未找到摄像头，请确认设备是否连接正确！");
    EXPECT_EQ(Text(dlg, "camera_link"), QString("未接入"));

    // Other notices (a node change, a volume's arrival) make no refresh.
    lister_->cameras = {kCamera};
    const int listings = lister_->listings;
    bus::PostMessage(dlg.Hwnd(), bus::WM_DEVICECHANGE, 0x0007, 0);
    bus::PostMessage(dlg.Hwnd(), bus::WM_DEVICECHANGE, 0x8000, 2);
    QTest::qWait(1300);
    EXPECT_EQ(lister_->listings, listings);

    // The first camera arrives: chosen, and the previews start again (with it, they work).
    Notices(dlg);
    EXPECT_EQ(g_strVideoDev, kCamera);
    EXPECT_TRUE(WaitForStart(dlg)) << "the camera's preview runs";
    EXPECT_TRUE(dlg.FindChildByName("camera_wnd")->isVisible());
    EXPECT_FALSE(dlg.FindChildByName("video_cap_dev_err_bk")->isVisible());
    EXPECT_EQ(Text(dlg, "camera_link"), QString("已接入"));
    auto* cameras = dynamic_cast<ComboBox*>(dlg.FindChildByName("combobox_camera"));
    EXPECT_EQ(cameras->GetCount(), 1);
    EXPECT_EQ(cameras->GetCurSel(), 0);

    // A second camera: listed, nothing else changes and the previews run on.
    lister_->cameras = {L"USB 摄像头", kCamera};
    Notices(dlg);
    EXPECT_EQ(g_strVideoDev, kCamera);
    EXPECT_TRUE(StartEnabled(dlg)) << "no preview restart";
    EXPECT_EQ(cameras->GetCount(), 2);
    EXPECT_EQ(cameras->GetCurSel(), 1) << "the chosen camera stays selected";
    EXPECT_EQ(boxes.size(), 1u);

    // The teacher picks the other camera, gone since: the list follows, the choice stays.
    lister_->cameras = {kCamera};
    cameras->SetCurSel(0);
    EXPECT_EQ(g_strVideoDev, kCamera);
    EXPECT_EQ(cameras->GetCount(), 1);
    EXPECT_TRUE(StartEnabled(dlg)) << "no preview restart";

    // A camera that is there: taken, and the previews start again with it (it cannot open).
    lister_->cameras = {L"USB 摄像头", kCamera};
    Notices(dlg);
    cameras->SetCurSel(0);
    EXPECT_EQ(g_strVideoDev, L"USB 摄像头");
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, 10000));
    EXPECT_FALSE(StartEnabled(dlg));
  });
}

TEST_F(RecordDlgTest, TheChosenMicrophoneIsRemoved) {
  auto& boxes = RecordMessageBoxes();
  lister_->cameras = {kCamera};
  lister_->microphones = {L"USB 麦克风", kMicrophone};
  g_strVideoDev = kCamera;
  g_strAudioDev = L"USB 麦克风";
  Run([&](CRecordDlg& dlg) {
    // The listed microphone that cannot be opened fails the preview.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
    EXPECT_FALSE(StartEnabled(dlg));

    lister_->microphones = {kMicrophone};
    Notices(dlg, 0x8004);
    EXPECT_EQ(g_strAudioDev, kMicrophone) << "the first remaining one";
    EXPECT_TRUE(WaitForStart(dlg)) << "the previews start again with it";
    auto* mics = dynamic_cast<ComboBox*>(dlg.FindChildByName("combobox_mic"));
    EXPECT_EQ(mics->GetCount(), 1);
    EXPECT_EQ(mics->GetCurSel(), 0);
    EXPECT_EQ(g_strVideoDev, kCamera);
    EXPECT_EQ(boxes.size(), 1u);

    // The last microphone goes: the no-microphone text is chosen.
    lister_->microphones = {};
    Notices(dlg, 0x8004);
    EXPECT_EQ(g_strAudioDev, L"未找到麦克风，请确认设备是否连接正确！");
    EXPECT_EQ(Text(dlg, "mic_link"), QString("未接入"));
  });
}

// No microphone: the side that records the sound fails with 10014 and shows the microphone's
// picture; the start stays disabled until a microphone arrives.
TEST_F(RecordDlgTest, NoMicrophoneFailsThePreviewUntilOneArrives) {
  struct Case {
    int mode;
    const char* pane;
    const char* picture;
  } cases[] = {
      {1, "camera_wnd", "video_cap_dev_err_bk"},
      {0, "camera_wnd", "video_cap_dev_err_bk"},
      {2, "screen_wnd", "unconnect_img_bk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto& boxes = RecordMessageBoxes();
    boxes.clear();
    lister_->cameras = {kCamera};
    lister_->microphones = {};
    g_strVideoDev = kCamera;
    g_strAudioDev = kMicrophone;
    CRecordDlg::Options options;
    options.recordModel = c.mode;
    Run([&](CRecordDlg& dlg) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
      EXPECT_EQ(boxes[0].content, L"当前音频设备错误");
      EXPECT_EQ(boxes[0].caption, L"错误");
      EXPECT_EQ(g_strAudioDev, L"未找到麦克风，请确认设备是否连接正确！");
      ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.PreviewsAnswered(); }, 10000)) << "the other previews";
      EXPECT_FALSE(StartEnabled(dlg)) << "nothing is recorded without sound";
      EXPECT_TRUE(dlg.FindChildByName(c.picture)->isVisible());
      EXPECT_FALSE(dlg.FindChildByName(c.pane)->isVisible());
      EXPECT_FALSE(dlg.FindChildByName("combobox_mic")->isEnabled()) << "an empty list";
      EXPECT_EQ(boxes.size(), 1u);

      lister_->microphones = {kMicrophone};
      Notices(dlg);
      EXPECT_EQ(g_strAudioDev, kMicrophone);
      EXPECT_TRUE(WaitForStart(dlg));
      EXPECT_FALSE(dlg.FindChildByName(c.picture)->isVisible());
      EXPECT_TRUE(dlg.FindChildByName(c.pane)->isVisible());
      EXPECT_TRUE(dlg.FindChildByName("combobox_mic")->isEnabled());
      EXPECT_EQ(boxes.size(), 1u);
    }, options);
  }
}

// Fresh folders and the course setting's values for a recording in `mode`.
void PrepareCourse(int mode) {
  g_strSavePath = platform::FromUtf8(FreshTestFolder("record_dlg_").string()) + L"/";
  g_nCourseStyle = 0;
  g_nRecordModel = mode;
  g_strCourseName = L"麦克风课";
  g_strTeacherName = L"王老师";
}

// btn_start with the course setting confirmed: true once the recording runs.
bool StartRecording(CRecordDlg& dlg) {
  WhenDialogRuns<CCourseSettingDlg>([](CCourseSettingDlg& d) { ClickElement(d.FindChildByName("btn_ok")); });
  ClickElement(dlg.FindChildByName("btn_start"));
  return dlg.FindChildByName("btn_stop")->isVisible();
}

// Once the previews run, the boxes shown so far forgotten and 2.5 s recorded.
void RecordAWhile(CRecordDlg& dlg, std::vector<MessageBoxRequest>& boxes) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.FindChildByName("btn_start")->isEnabled(); }, 10000));
  boxes.clear();
  ASSERT_TRUE(StartRecording(dlg));
  QTest::qWait(2500);
}

TEST_F(RecordDlgTest, TheScreenModeTakesTheWindowOffTheScreenAndTheCountDownsCloseStartsNothing) {
  auto& boxes = RecordMessageBoxes();
  PrepareCourse(0);
  ChooseTestDevices();
  CRecordDlg::Options options;
  options.recordModel = 0;
  Run([&](CRecordDlg& dlg) {
    ASSERT_TRUE(WaitForStart(dlg));
    const auto viewable = [&] { return platform::x11::IsWindowViewable(dlg.winId()); };
    auto confirm = [](CCourseSettingDlg& d) { ClickElement(d.FindChildByName("btn_ok")); };

    // The count-down's ×, clicked with the pointer where it shows.
    WhenDialogRuns<CCourseSettingDlg>(confirm);
    WhenDialogRuns<CCountDownDlg>([](CCountDownDlg& d) {
      Element* close = d.FindChildByName("btn_close");
      ASSERT_NE(close, nullptr);
      QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, close->mapTo(&d, close->rect().center()));
    });
    ClickElement(dlg.FindChildByName("btn_start"));
    EXPECT_FALSE(dlg.FindChildByName("btn_stop")->isVisible());
    EXPECT_FALSE(platform::StatPath(platform::ToUtf8(g_strSavePath) + "单章节"))
        << "the course the setting made is gone again";
    EXPECT_TRUE(viewable()) << "the window is back";
    EXPECT_TRUE(StartEnabled(dlg));
    EXPECT_TRUE(boxes.empty());

    // Without a window manager nothing minimises the window: it is hidden while the dock bar
    // shows, so the screen recording does not hold it, and back after the stop.
    bool viewableWhileRecording = true;
    WhenDialogRuns<CCourseSettingDlg>(confirm);
    WhenDialogRuns<CDockDlg>([&](CDockDlg& dock) {
      QTest::qWait(1500);
      viewableWhileRecording = viewable();
      dock.OnBtnStop();
    });
    ClickElement(dlg.FindChildByName("btn_start"));
    EXPECT_FALSE(viewableWhileRecording);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().content, L"保存成功!");
    EXPECT_TRUE(viewable());
    // The same course again: its one chapter, the one listed, holds the recording.
    const std::wstring course = g_strSavePath + L"单章节/麦克风课";
    EXPECT_EQ(g_strChapterDir, course + L"/001");
    ASSERT_FALSE(g_vecCourseList.empty());
    ASSERT_EQ(g_vecCourseList.front()->Chapters.size(), 1u);
    EXPECT_EQ(g_vecCourseList.front()->Chapters[0].Path, course + L"/001");
    EXPECT_TRUE(platform::IsFile(platform::ToUtf8(course) + "/001/data/screen.mp4"));
    EXPECT_FALSE(platform::StatPath(platform::ToUtf8(course) + "/002"));
  }, options);
}

// The window with the test station from 127.0.0.2 in mode 2 (the station's screen, this
// computer's microphone).
class StationRecordDlgTest : public RecordDlgTest {
 protected:
  void TearDown() override {
    station_.reset();
    RecordDlgTest::TearDown();
  }
  // Starts the station, streaming to `streamPort` (a free one unless told), and puts its ports
  // in the settings; sets options_ for the window.
  void StartStation(std::uint16_t streamPort = testport::FreePort()) {
    station::StationOptions o;
    o.address = "127.0.0.2";
    o.streamPort = streamPort;
    o.archivePort = testport::FreePort();
    station_ = std::make_unique<station::TestStation>(o);
    ASSERT_TRUE(station_->Start());
    auto& settings = platform::Settings::Instance();
    settings.Set("teacherlink.discovery_port", std::to_string(testport::FreePort()));
    settings.Set("teacherlink.command_port", std::to_string(station_->CommandPort()));
    settings.Set("teacherlink.stream_port", std::to_string(o.streamPort));
    settings.Set("teacherlink.archive_port", std::to_string(o.archivePort));
    PrepareCourse(2);
    options_.recordModel = 2;
    options_.remoteRecord = 1;
  }

  std::unique_ptr<station::TestStation> station_;
  CRecordDlg::Options options_;
};

void ConnectStation(CRecordDlg& dlg) {
  WhenDialogRuns<RemoteConnectDlg>([](RemoteConnectDlg& d) { d.ConnectStation(L"127.0.0.2"); });
  ClickElement(dlg.FindChildByName("btn_remote_connect"));
}

TEST_F(RecordDlgTest, DevicesThatChangeDuringARecordingAreTakenAfterItsStop) {
  auto& boxes = RecordMessageBoxes();
  PrepareCourse(1);
  lister_->cameras = {kCamera};
  lister_->microphones = {kMicrophone, L"USB 麦克风"};
  g_strVideoDev = kCamera;
  g_strAudioDev = kMicrophone;
  Run([&](CRecordDlg& dlg) {
    ASSERT_TRUE(WaitForStart(dlg));
    ASSERT_TRUE(StartRecording(dlg));
    auto* mics = dynamic_cast<ComboBox*>(dlg.FindChildByName("combobox_mic"));
    lister_->microphones = {kMicrophone};
    Notices(dlg, 0x8004);
    EXPECT_EQ(mics->GetCount(), 2) << "a recording keeps its lists";
    QTest::qWait(1000);
    ClickElement(dlg.FindChildByName("btn_stop"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().content, L"保存成功!");
    EXPECT_EQ(boxes.back().iconSkin, L"skin_popup_successed");
    EXPECT_EQ(mics->GetCount(), 1) << "the stop lists the devices present";
    EXPECT_EQ(g_strAudioDev, kMicrophone);
    EXPECT_TRUE(StartEnabled(dlg)) << "the chosen devices stayed: no preview restart";
  });
}

// The settings cannot be saved at the stop (a folder stands where their file goes): the
// message says so instead of "保存成功!".
TEST_F(RecordDlgTest, SettingsThatCannotBeSavedAtTheStopAreTold) {
  auto& boxes = RecordMessageBoxes();
  PrepareCourse(1);
  ChooseTestDevices();
  const std::filesystem::path config = ConfigFilePath();
  Run([&](CRecordDlg& dlg) {
    ASSERT_TRUE(WaitForStart(dlg));
    ASSERT_TRUE(StartRecording(dlg));
    std::filesystem::remove(config);
    ASSERT_TRUE(std::filesystem::create_directory(config));
    QTest::qWait(1000);
    ClickElement(dlg.FindChildByName("btn_stop"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().content.find(L"设置无法保存"), std::wstring::npos) << platform::ToUtf8(boxes.back().content);
    EXPECT_EQ(boxes.back().iconSkin, L"skin_popup_warning");
  });
  std::filesystem::remove(config);
}

// The camera goes while it records: one message says why the recording ended and what was
// kept, and the device list follows at once.
TEST_F(RecordDlgTest, ALostCameraEndsTheRecordingWithOneMessage) {
  auto& boxes = RecordMessageBoxes();
  PrepareCourse(1);
  ChooseTestDevices();
  Run([&](CRecordDlg& dlg) {
    ASSERT_NO_FATAL_FAILURE(RecordAWhile(dlg, boxes));
    lister_->cameras = {};
    // What the camera's capture thread posts when its device is gone.
    bus::PostMessage(dlg.Hwnd(), recording::kCaptureErrorMessage, recording::kVideoDeviceError, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 30000));
    QTest::qWait(500);
    ASSERT_EQ(boxes.size(), 1u) << "one message; the last: " << platform::ToUtf8(boxes.back().content);
    EXPECT_EQ(boxes[0].content.rfind(L"摄像头已断开，录制已结束。\n已保存录制的 00:00:0", 0), 0u)
        << platform::ToUtf8(boxes[0].content);
    EXPECT_EQ(boxes[0].iconSkin, L"skin_popup_warning");
    EXPECT_EQ(Text(dlg, "camera_link"), QString("未接入")) << "the list follows";
    EXPECT_TRUE(rw::RecordingPlays(platform::ToUtf8(g_strChapterDir) + "/data/video.mp4"));
  });
}

TEST_F(StationRecordDlgTest, StationMicrophoneRemovedWhileRecordingStopsAndSaves) {
  auto& boxes = RecordMessageBoxes();
  ASSERT_NO_FATAL_FAILURE(StartStation());
  station::TestStation& station = *station_;
  lister_->microphones = {kMicrophone, L"USB 麦克风"};
  g_strAudioDev = kMicrophone;
  Run([&](CRecordDlg& dlg) {
    ConnectStation(dlg);
    ASSERT_TRUE(WaitForStart(dlg)) << "the station's stream and the microphone preview";
    // It answered on its command port: listed, though it announced nothing.
    EXPECT_EQ(recordwindow::DiscoveredStations(), std::vector<std::wstring>{L"127.0.0.2"});
    ASSERT_TRUE(StartRecording(dlg));
    Element* stop = dlg.FindChildByName("btn_stop");
    ASSERT_TRUE(station.WaitForReceives(2, 3000));
    const int sent = station.PacketMessagesSent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.PacketMessagesSent() >= sent + 30; }, 10000))
        << "1.5 s of the station's pictures recorded";

    // Another microphone goes: the recording runs on.
    lister_->microphones = {kMicrophone};
    Notices(dlg, 0x8004);
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(station.Receives().size(), 2u);

    // The chosen one goes: the recording is stopped and saved.
    lister_->microphones = {};
    Notices(dlg, 0x8004);
    EXPECT_FALSE(stop->isVisible());
    ASSERT_TRUE(station.WaitForReceives(3, 3000));
    EXPECT_EQ(station.Receives(), (std::vector<std::string>{"CMD<START_PREVIEW>", "CMD<START_RECORD>1",
                                                            "CMD<STOP_RECORD>"}));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().content, L"保存成功!");
    const MediaCheck screen = CheckMedia(platform::ToUtf8(g_strChapterDir) + "/data/screen.mp4");
    EXPECT_EQ(screen.video.codec, "h264");
    EXPECT_EQ(screen.audio.codec, "aac");
    EXPECT_GT(screen.video.durationSeconds, 1.0);
    // Without a microphone the next recording cannot start.
    EXPECT_EQ(g_strAudioDev, L"未找到麦克风，请确认设备是否连接正确！");
    EXPECT_FALSE(StartEnabled(dlg));
  }, options_);
}

// The main window's side: what the recording window tells it when the teacher leaves.
struct Owner {
  Owner() {
    for (bus::MessageId m : {bus::kMsgRecordBack, bus::kMsgRecordClose}) {
      window.SetHandler(m, [this, m](bus::WParam, bus::LParam) {
        got.push_back(m);
        return 0;
      });
    }
  }
  bus::Window window;
  std::vector<bus::MessageId> got;
};

TEST_F(RecordDlgTest, EveryWayOutLetsTheWindowOpenAgain) {
  enum class Previews { kRunning, kFailed, kNoDevice };
  struct Case {
    const char* what;
    Previews previews;
    bool quit;
  } cases[] = {
      {"back, previews running", Previews::kRunning, false},
      {"back, a camera that cannot open", Previews::kFailed, false},
      {"back, no device", Previews::kNoDevice, false},
      {"quit, previews running", Previews::kRunning, true},
      {"quit, a camera that cannot open", Previews::kFailed, true},
      {"quit, no device", Previews::kNoDevice, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& boxes = RecordMessageBoxes();  // "是" to the quit question
    boxes.clear();
    lister_->cameras = c.previews == Previews::kNoDevice ? std::vector<std::wstring>{}
                       : c.previews == Previews::kFailed ? std::vector<std::wstring>{L"USB 摄像头"}
                                                         : std::vector<std::wstring>{kCamera};
    lister_->microphones = c.previews == Previews::kNoDevice ? std::vector<std::wstring>{}
                                                             : std::vector<std::wstring>{kMicrophone};
    g_strVideoDev = lister_->cameras.empty() ? L"" : lister_->cameras[0];
    g_strAudioDev = kMicrophone;
    Owner owner;
    CRecordDlg::Options options;
    options.recordModel = 0;  // both panes and both recorders
    options.owner = owner.window.id();
    options.devices = lister_;
    int code = 0;
    {
      CRecordDlg dlg(options);
      WhenModal([&] {
        if (c.previews == Previews::kRunning) {
          EXPECT_TRUE(WaitForStart(dlg));
          const QRect screen = QGuiApplication::primaryScreen()->geometry();
          const rw::Rect r = rw::RecordWindowRect(0, screen.width(), screen.height());
          EXPECT_EQ(dlg.geometry(), QRect(r.x, r.y, r.width, r.height)) << "two panes side by side";
        } else {
          EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000)) << "the failure is told";
          EXPECT_FALSE(StartEnabled(dlg));
        }
        ClickElement(dlg.FindChildByName(c.quit ? "btn_close" : "btn_back"));
      });
      code = dlg.DoModal();
    }  // the window goes with its panes and recorders
    EXPECT_EQ(code, c.quit ? 2 : 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !owner.got.empty(); }, 3000));
    EXPECT_EQ(owner.got, std::vector<bus::MessageId>{c.quit ? bus::kMsgRecordClose : bus::kMsgRecordBack});
    EXPECT_EQ(g_nRecordState, rw::kStateIdle);

    // The next visit: its previews run and the add-in finds it.
    lister_->cameras = {kCamera};
    lister_->microphones = {kMicrophone};
    g_strVideoDev = kCamera;
    CRecordDlg again(options);
    WhenModal([&] {
      EXPECT_TRUE(WaitForStart(again));
      EXPECT_TRUE(static_cast<bool>(bus::FindWindow(std::string_view("SlideHookReceiveDlg"))));
      ClickElement(again.FindChildByName("btn_back"));
    });
    EXPECT_EQ(again.DoModal(), 1);
  }
}

// Sends a slide message as the presentation add-in does (from another thread, through the
// window's title), while the GUI thread goes on turning.
bool SendSlideMessage(const std::string& text) {
  bool delivered = false;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    bus::RemoteWindow window = bus::FindWindow(std::string_view("SlideHookReceiveDlg"));
    delivered = window && window.SendCopyData(0, text, std::chrono::seconds(10)).status ==
                              bus::SendStatus::kDelivered;
    done = true;
  });
  // The send itself is bounded; the join below waits for it however long the events take.
  (void)QTest::qWaitFor([&] { return done.load(); }, 15000);
  sender.join();
  return delivered;
}

std::string FileText(const std::wstring& path) {
  return platform::ReadFile(platform::ToUtf8(path)).value_or("");
}

TEST_F(RecordDlgTest, WhatComesDuringTheStopChangesNothing) {
  auto& boxes = RecordMessageBoxes();
  PrepareCourse(1);
  ChooseTestDevices();
  std::vector<std::wstring> keysUsed;
  CRecordDlg::Options options = CameraOnly();
  options.hotKeyUsed = [&](const std::wstring& key) { keysUsed.push_back(key); };
  bool sawStopping = false;
  bus::LResult slideAnswer = 0;
  Run([&](CRecordDlg& dlg) {
    ASSERT_TRUE(WaitForStart(dlg));
    ASSERT_TRUE(StartRecording(dlg));
    EXPECT_TRUE(SendSlideMessage("&31｜｜开场"));
    QTest::qWait(2100);  // past the pause that skips a fast click-through
    // Queued behind the key, so it runs in the busy tip's loop while the stop goes on; the
    // window's handlers are called at once from there.
    bus::PostMessage(dlg.Hwnd(), bus::WM_HOTKEY, rw::kHotKeyStop, 0);
    QMetaObject::invokeMethod(qApp, [&] {
      sawStopping = g_nRecordState == rw::kStateStopping;
      for (int key : {rw::kHotKeyStop, rw::kHotKeyPause, rw::kHotKeyMark})
        bus::SendMessage(dlg.Hwnd(), bus::WM_HOTKEY, key, 0);
      for (const char* button : {"btn_stop", "btn_pause", "btn_mark", "btn_back", "btn_close"})
        ClickElement(dlg.FindChildByName(button));
      const std::string slide = "&32｜｜停止时的页";
      bus::CopyDataStruct data;
      data.cbData = static_cast<std::uint32_t>(slide.size());
      data.lpData = slide.data();
      slideAnswer = bus::SendMessage(dlg.Hwnd(), bus::WM_COPYDATA, 0, reinterpret_cast<bus::LParam>(&data));
    }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 30000));
    QTest::qWait(300);  // anything still queued is taken now
    EXPECT_TRUE(dlg.FindChildByName("btn_start")->isVisible());
  }, options);
  EXPECT_TRUE(sawStopping) << "the state says stopping while the stop runs";
  EXPECT_EQ(slideAnswer, 1) << "the message was taken (and dropped)";
  EXPECT_EQ(g_nRecordState, rw::kStateIdle);
  EXPECT_EQ(keysUsed, std::vector<std::wstring>{L"F10"}) << "only the key that stopped";
  ASSERT_EQ(boxes.size(), 1u) << "one stop, one message";
  EXPECT_EQ(boxes[0].content, L"保存成功!");
  {
    ConfigLock lock;
    EXPECT_EQ(std::count_if(g_vecCourseList.begin(), g_vecCourseList.end(),
                            [](const auto& course) { return course->Path == g_strCourseDir; }),
              1)
        << "one course record";
  }
  const std::string description = FileText(g_strChapterDir + L"/data/tavixPresentation.xml");
  EXPECT_NE(description.find("开场"), std::string::npos) << "the slide of the recording";
  EXPECT_EQ(description.find("停止时的页"), std::string::npos) << "no slide from the stop";
  EXPECT_EQ(FileText(g_strChapterDir + L"/data/mark.xml").find("<mark>"), std::string::npos)
      << "no mark from the stop";
}

// The X server has gone: the recording is saved and listed as 停止 saves it, paused or not, and
// nothing is shown.
TEST_F(RecordDlgTest, WithoutADisplayTheRecordingIsSavedAsByStopAndNothingShows) {
  auto& boxes = RecordMessageBoxes();
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "recording");
    PrepareCourse(1);
    g_strCourseName = paused ? L"暂停时断开" : L"录制时断开";
    ChooseTestDevices();
    Run([&](CRecordDlg& dlg) {
      ASSERT_NO_FATAL_FAILURE(RecordAWhile(dlg, boxes));
      if (paused) ClickElement(dlg.FindChildByName("btn_pause"));
      ASSERT_EQ(g_nRecordState, paused ? rw::kStatePaused : rw::kStateRecording);
      dlg.EndWithoutDisplay(std::chrono::seconds(30));
      EXPECT_EQ(g_nRecordState, rw::kStateIdle) << "the stop's work is done";
      EXPECT_TRUE(boxes.empty()) << platform::ToUtf8(boxes.front().content);
    });
    const std::string data = platform::ToUtf8(g_strChapterDir) + "/data";
    EXPECT_TRUE(rw::RecordingPlays(data + "/video.mp4"));
    EXPECT_FALSE(std::filesystem::exists(data + "/recording.journal")) << "nothing left to recover";
    const std::string description = FileText(g_strChapterDir + L"/data/tavixPresentation.xml");
    const std::size_t total = description.find("00:00:0", description.find("totaltime"));
    ASSERT_NE(total, std::string::npos) << description;
    EXPECT_TRUE(description[total + 7] == '2' || description[total + 7] == '3') << "its length: " << description.substr(total, 8);
    ConfigLock lock;
    ASSERT_FALSE(g_vecCourseList.empty());
    EXPECT_EQ(g_vecCourseList.front()->Path, g_strCourseDir);
    ASSERT_EQ(g_vecCourseList.front()->Chapters.size(), 1u);
    EXPECT_EQ(g_vecCourseList.front()->Chapters[0].Path, g_strChapterDir);
  }
}

// The station's sound is this computer's microphone: one chosen while connected is the one the
// station's preview takes; one that arrives before the connect lets the connect start.
TEST_F(StationRecordDlgTest, StationMicrophoneFollowsTheListAndItsArrival) {
  auto& boxes = RecordMessageBoxes();
  ASSERT_NO_FATAL_FAILURE(StartStation());
  lister_->microphones = {};
  g_strAudioDev = kMicrophone;
  Run([&](CRecordDlg& dlg) {
    EXPECT_FALSE(dlg.FindChildByName("combobox_mic")->isEnabled()) << "an empty list";
    lister_->microphones = {kMicrophone, L"USB 麦克风"};
    Notices(dlg);
    EXPECT_EQ(g_strAudioDev, kMicrophone);
    EXPECT_TRUE(dlg.FindChildByName("btn_remote_connect")->isVisible());
    ConnectStation(dlg);
    ASSERT_TRUE(WaitForStart(dlg)) << "the microphone that arrived records the station's sound";
    const size_t told = boxes.size();  // the connect's notice

    // The other one (the test devices cannot open it): the station's preview fails on it.
    auto* mics = dynamic_cast<ComboBox*>(dlg.FindChildByName("combobox_mic"));
    mics->SetCurSel(1);
    EXPECT_EQ(g_strAudioDev, L"USB 麦克风");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !StartEnabled(dlg); }, 5000));
    EXPECT_TRUE(dlg.FindChildByName("unconnect_img_bk")->isVisible());
    // Back to the first: the preview takes it again.
    mics->SetCurSel(0);
    EXPECT_EQ(g_strAudioDev, kMicrophone);
    EXPECT_TRUE(WaitForStart(dlg));
    EXPECT_EQ(boxes.size(), told) << "no message for a choice";
  }, options_);
}

// The stream's set-up failures are told to the teacher, with the caption 提醒.
TEST_F(StationRecordDlgTest, StationStreamSetUpFailureIsShown) {
  auto& boxes = RecordMessageBoxes();
  platform::Socket taken;  // holds the console's stream port
  ASSERT_TRUE(taken.Open(platform::SocketKind::Stream) && taken.Bind(0, "0.0.0.0") && taken.Listen(1));
  ASSERT_NO_FATAL_FAILURE(StartStation(taken.LocalPort()));
  lister_->microphones = {kMicrophone};
  g_strAudioDev = kMicrophone;
  Run([&](CRecordDlg& dlg) {
    ConnectStation(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.back().caption == L"提醒"; }, 10000));
    EXPECT_EQ(boxes.back().content.rfind(L"Socket绑定失败: ", 0), 0u) << platform::ToUtf8(boxes.back().content);
    EXPECT_FALSE(StartEnabled(dlg));
    EXPECT_TRUE(dlg.FindChildByName("btn_remote_connect")->isVisible()) << "the teacher may try again";
  }, options_);
}

}  // namespace
