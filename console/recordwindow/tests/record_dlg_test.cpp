// The recording window on the test's X server with generated devices and a fake device
// lister: device notices in a burst make one refresh; the chosen devices and the previews
// follow the devices present. With the test station in mode 2, the loss of the microphone
// that records the station's sound ends the recording.
#include <memory>
#include <string>

#include "CaptureDevices.h"
#include "CourseSettingDlg.h"
#include "FakeDeviceLister.h"
#include "RecordDlg.h"
#include "RemoteConnectDlg.h"
#include "TestFolder.h"
#include "TestStation.h"
#include "foundation/Config.h"
#include "gui_fixture.h"
#include "media/MediaCheck.h"
#include "platform/bus/messages.h"
#include "platform/net/socket.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/ui/controls.h"

using namespace platform::ui;
namespace bus = platform::bus;

namespace {

const std::wstring kCamera = recording::kTestCameraName;
const std::wstring kMicrophone = recording::kTestMicrophoneName;

// A TCP port free at the moment, for the link's settings.
std::uint16_t FreePort() {
  platform::Socket s;
  if (!s.Open(platform::SocketKind::Stream) || !s.Bind(0, "127.0.0.1")) return 0;
  return s.LocalPort();
}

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
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ConsoleGuiTest::SetUp();
    platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
    lister_ = std::make_shared<FakeDeviceLister>();
  }

  // Runs the window (camera only unless told); `steps` runs once its modal loop turns.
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
    EXPECT_EQ(mics->GetCount(), 1) << "the stop lists the devices present";
    EXPECT_EQ(g_strAudioDev, kMicrophone);
    EXPECT_TRUE(StartEnabled(dlg)) << "the chosen devices stayed: no preview restart";
  });
}

TEST_F(RecordDlgTest, StationMicrophoneRemovedWhileRecordingStopsAndSaves) {
  auto& boxes = RecordMessageBoxes();
  station::StationOptions stationOptions;
  stationOptions.address = "127.0.0.2";
  stationOptions.streamPort = FreePort();
  stationOptions.archivePort = FreePort();
  station::TestStation station(stationOptions);
  ASSERT_TRUE(station.Start());
  auto& settings = platform::Settings::Instance();
  settings.Set("teacherlink.discovery_port", std::to_string(FreePort()));
  settings.Set("teacherlink.command_port", std::to_string(station.CommandPort()));
  settings.Set("teacherlink.stream_port", std::to_string(stationOptions.streamPort));
  settings.Set("teacherlink.archive_port", std::to_string(stationOptions.archivePort));
  PrepareCourse(2);
  lister_->microphones = {kMicrophone, L"USB 麦克风"};
  g_strAudioDev = kMicrophone;
  CRecordDlg::Options options;
  options.recordModel = 2;
  options.remoteRecord = 1;
  Run([&](CRecordDlg& dlg) {
    WhenDialogRuns<RemoteConnectDlg>([](RemoteConnectDlg& d) { d.ConnectStation(L"127.0.0.2"); });
    ClickElement(dlg.FindChildByName("btn_remote_connect"));
    ASSERT_TRUE(WaitForStart(dlg)) << "the station's stream and the microphone preview";
    ASSERT_TRUE(StartRecording(dlg));
    Element* stop = dlg.FindChildByName("btn_stop");
    ASSERT_TRUE(station.WaitForReceives(2, 3000));
    QTest::qWait(1500);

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
  }, options);
}

}  // namespace
