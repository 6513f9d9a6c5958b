// The recording window on the test's X server with generated devices and a fake device
// lister: device notices in a burst make one refresh; the chosen devices and the previews
// follow the devices present.
#include <memory>

#include "CaptureDevices.h"
#include "FakeDeviceLister.h"
#include "RecordDlg.h"
#include "foundation/Config.h"
#include "gui_fixture.h"
#include "platform/bus/messages.h"
#include "platform/settings.h"
#include "platform/ui/controls.h"

using namespace platform::ui;
namespace bus = platform::bus;

namespace {

const std::wstring kCamera = recording::kTestCameraName;
const std::wstring kMicrophone = recording::kTestMicrophoneName;

class RecordDlgTest : public ConsoleGuiTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ConsoleGuiTest::SetUp();
    platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
    lister_ = std::make_shared<FakeDeviceLister>();
  }

  // Runs the window in camera-only mode; `steps` runs once its modal loop turns.
  void Run(const std::function<void(CRecordDlg&)>& steps) {
    CRecordDlg::Options options;
    options.recordModel = 1;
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

}  // namespace
