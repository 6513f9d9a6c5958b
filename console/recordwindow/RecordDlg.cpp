/*
 * Runs a recording from the device previews to the saved chapter. Preview results come back as
 * posted messages, and btn_start opens once the current round has answered without a failure. A
 * start takes the folders from the course setting, writes a journal, starts session_ and prepares
 * the description that slides and marks are added to. The session's state decides which buttons,
 * keys and messages act. Stops go through BeginStop, which lets one caller through; SaveRecording
 * then finishes the chapter, or EndWithoutDisplay does when the display has gone. In a local
 * screen recording the modal dock bar stands in for this window.
 */
#include "RecordDlg.h"

#include <glog/logging.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "CaptureDevices.h"
#include "CloudState.h"
#include "ChapterFinish.h"
#include "ChapterRecovery.h"
#include "HotKeyGate.h"
#include "CountDownDlg.h"
#include "CourseSettingDlg.h"
#include "DeviceChoice.h"
#include "DeviceLister.h"
#include "DockDlg.h"
#include "MicrophoneMonitor.h"
#include "RecordDlgParts.h"
#include "RecordWindowGeometry.h"
#include "RestoreGuard.h"
#include "StartSlide.h"
#include "StoppedChapter.h"
#include "TeacherStreamPort.h"
#include "UndoRecord.h"
#include "console_names.h"
#include "controls/image_controls.h"
#include "foundation/Config.h"
#include "course/CourseList.h"
#include "course/QZUtils.h"
#include "media/RecordError.h"
#include "msg_dlg.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "teacherlink/LinkSettings.h"
#include "platform/ui/controls.h"
#include "platform/ui/element.h"
#include "platform/ui/realwnd.h"
#include "platform/x11/show_window.h"
#include "savepos_dlg.h"
#include "small_dialogs.h"
#include "splash_tip_wnd.h"

using namespace platform::ui;
using namespace recordwindow::dlgparts;
namespace bus = platform::bus;

namespace {

constexpr int kTimerRecord = 1;
constexpr int kTimerDevices = 3;  // one refresh a second after a burst of device notices
// WM_DEVICECHANGE: an arrival or a completed removal of a device interface.
constexpr bus::WParam kDeviceArrival = 0x8000, kDeviceRemoved = 0x8004;
constexpr bus::LParam kDeviceInterface = 5;
// A preview start's result, posted from the recorder's worker: wParam the round and the pane
// (PreviewRound::Pack), lParam the code.
constexpr bus::MessageId kMsgPreviewResult = bus::WM_USER + 110;
// The teacher restored the window during a screen recording.
constexpr bus::MessageId kMsgRestored = bus::WM_USER + 115;
// X11's key symbols of F10, F9 and F6 (X11/keysym.h stays in platform/).
constexpr unsigned long kKeyF10 = 0xffc7, kKeyF9 = 0xffc6, kKeyF6 = 0xffc3;

// localtime_r fills the caller's own structure, so no static buffer is shared with other threads.
// The text has 19 characters and fits the buffer with its terminator.
std::wstring LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return platform::FromUtf8(text);
}

// One of two ways to report problems while a chapter is finished: EndWithoutDisplay passes this
// one because no box can be shown then, SaveRecording passes TellInBox.
void TellInLog(const std::wstring& text) { LOG(WARNING) << platform::ToUtf8(text); }

void TellInBox(const std::wstring& text) {
  TellInLog(text);
  ShowMessageBox(nullptr, text.c_str(), L"提醒", 0);
}

// The layout takes its numbers as text, so a rectangle at 10, 20 gets the pos "10,20".
// LayoutPreviewWindows lays the area out again after its placements.
void SetPlace(Element* e, const recordwindow::Rect& r) {
  if (!e) return;
  e->SetAttribute("pos", QString("%1,%2").arg(r.x).arg(r.y));
  e->SetAttribute("size", QString("%1,%2").arg(r.width).arg(r.height));
}

}  // namespace

// The ports are built on the dereferenced recorders and the session takes raw port pointers.
// Members are initialised in the order of their declaration, so the recorders must be declared
// before the ports and the ports before session_.
CRecordDlg::CRecordDlg(Options options)
    : HostDialog(L"LAYOUT:XML_RECORDDLG"),
      options_(std::move(options)),
      camera_(std::make_unique<CAVRecorder>()),
      screen_(std::make_unique<CAVRecorder>()),
      teacher_(std::make_unique<recording::CTelAVRecorder>()),
      cameraPort_(std::make_unique<recordwindow::RecorderPortOf<CAVRecorder>>(*camera_)),
      screenPort_(std::make_unique<recordwindow::RecorderPortOf<CAVRecorder>>(*screen_)),
      teacherPort_(std::make_unique<recordwindow::TeacherStreamPort>(*teacher_)),
      // With a teacher station its stream is the screen recording.
      session_(std::make_unique<recordwindow::RecordSession>(
          options_.recordModel, cameraPort_.get(),
          options_.remoteRecord == 1 ? teacherPort_.get() : screenPort_.get())) {
  // Must come before OnInit, which asks the lister for cameras and microphones without testing it.
  if (!options_.devices) options_.devices = recordwindow::SystemDeviceLister();
  OnCommand(R::name::btn_close, [this] { OnBtnClose(); });
  OnCommand(R::name::btn_min, [this] { showMinimized(); });
  OnCommand(R::name::btn_back, [this] { OnBack(); });
  OnCommand(R::name::btn_start, [this] { OnBtnStart(); });
  OnCommand(R::name::btn_pause, [this] { OnBtnPause(); });
  OnCommand(R::name::btn_stop, [this] { OnBtnStop(); });
  OnCommand(R::name::btn_mark, [this] { HotKeyMarkRecord(); });
  OnEvent(R::name::combobox_camera, EventType::kSelChanged,
          [this](EventArgs& e) { OnCameraComboChanged(e.value); });
  OnEvent(R::name::combobox_mic, EventType::kSelChanged,
          [this](EventArgs& e) { OnMicComboChanged(e.value); });
  OnCommand(R::name::btn_drop, [this] { OnBtnDrop(); });
  OnCommand(R::name::btn_remote_connect, [this] { OnBtnRemoteConnect(); });
  SetMessageHandler(recording::kLinkTimeOutMessage, [this](bus::WParam, bus::LParam) {
    OnLinkTimeOut();
    return 1;
  });
  SetMessageHandler(kMsgStationPreview, [this](bus::WParam w, bus::LParam l) {
    OnStationPreviewResult(static_cast<int>(l), static_cast<int>(w));
    return 0;
  });
  SetMessageHandler(kMsgPreviewResult, [this](bus::WParam w, bus::LParam l) {
    OnPreviewResult(w, static_cast<int>(l));
    return 0;
  });
  SetMessageHandler(bus::WM_COPYDATA, [this](bus::WParam, bus::LParam l) { return OnCopyData(l); });
  SetMessageHandler(bus::WM_DEVICECHANGE, [this](bus::WParam w, bus::LParam l) {
    OnDeviceChange(w, l);
    return 1;
  });
  // The size is noted for the restore check and then still goes to the default handling, whose
  // result is returned.
  SetMessageHandler(bus::WM_SIZE, [this](bus::WParam w, bus::LParam l) {
    OnSize(w);
    return MessageWindow().CallDefault(bus::WM_SIZE, w, l);
  });
  SetMessageHandler(kMsgRestored, [this](bus::WParam, bus::LParam) {
    AskAfterRestore();
    return 0;
  });
  SetMessageHandler(bus::WM_HOTKEY, [this](bus::WParam w, bus::LParam) {
    OnHotKey(static_cast<int>(w));
    return 0;
  });
  SetMessageHandler(recording::kCaptureErrorMessage, [this](bus::WParam w, bus::LParam) {
    OnCaptureError(static_cast<int>(w));
    return 0;
  });
}

CRecordDlg::~CRecordDlg() {
  UnregisterHotKeys();
  // The previews draw into the panes' native windows: they stop here, while the recorders are
  // there, since the host deletes the panes only after our members are gone.
  EndStation();
  camera_->StopPreview();
  screen_->StopPreview();
}

// The order matters. The layout sets the preview sizes, FillDeviceCombos settles the lists and the
// chosen names, and StartRecorderPreview reads all of these. btn_start is disabled beforehand and
// opens when the results arrive.
void CRecordDlg::OnInit() {
  LOG(INFO) << "CRecordDlg::OnInitDialog";
  // The presentation add-in finds the window by its title and sends it only WM_COPYDATA.
  if (!MessageWindow().RegisterTitle(windowTitle().toStdString(), {bus::WM_COPYDATA}))
    LOG(ERROR) << "the recording window's title is taken: no slide messages";
  const int mode = options_.recordModel;
  const bool remote = options_.remoteRecord == 1;
  Show(FindChildByName(R::name::btn_drop), remote);
  if (Element* caption = FindChildByName(R::name::record_caption)) {
    const wchar_t* text = mode == 0 ? (remote ? L"三分屏-远程" : L"三分屏-本机")
                          : mode == 2 ? (remote ? L"屏幕-远程" : L"屏幕-本机")
                                      : L"人像";
    caption->SetWindowText(QString::fromWCharArray(text));
  }
  if (Element* start = FindChildByName(R::name::btn_start)) start->setEnabled(false);

  QScreen* primary = QGuiApplication::primaryScreen();
  const QRect screen = primary ? primary->geometry() : QRect(0, 0, 1920, 1080);
  const recordwindow::Rect r = recordwindow::RecordWindowRect(mode, screen.width(), screen.height());
  // RecordWindowRect is given only the screen's size, so its result is relative to that screen. On
  // a primary screen whose left edge is at 1920, an x of 100 becomes 2020.
  SetWindowGeometry(QRect(screen.x() + r.x, screen.y() + r.y, r.width, r.height));
  RegisterHotKeys();
  RegisterUSBMessage();
  LayoutPreviewWindows();
  FillDeviceCombos(options_.devices->Cameras(), options_.devices->Microphones());
  if (remote) StartStationDiscovery();
  StartRecorderPreview();
  if (!g_strAudioDev.empty()) SetTimer(kTimerLevel, 200);
}

// An error picture gets the same rectangle as the pane it stands in for, so a failure is shown by
// switching visibility alone. The recorders all get the one pane size, whichever of them the mode
// uses.
void CRecordDlg::LayoutPreviewWindows() {
  Element* area = FindChildByName(R::name::preview_area);
  if (!area) return;
  // The free area is the root's client size less the 206 pixels of the other rows.
  const recordwindow::PanePlacement p =
      recordwindow::PlacePanes(options_.recordModel, Root()->width(), Root()->height());
  Element* cameraWnd = FindChildByName(R::name::camera_wnd);
  Element* screenWnd = FindChildByName(R::name::screen_wnd);
  SetPlace(cameraWnd, p.camera);
  SetPlace(FindChildByName(R::name::video_cap_dev_err_bk), p.camera);
  SetPlace(screenWnd, p.screen);
  SetPlace(FindChildByName(R::name::unconnect_img_bk), p.screen);
  Show(cameraWnd, p.cameraVisible);
  Show(screenWnd, p.screenVisible);
  Show(FindChildByName(R::name::video_cap_dev_err_bk), false);
  Show(FindChildByName(R::name::unconnect_img_bk), false);
  camera_->SetPreviewSize(p.pane.width, p.pane.height);
  screen_->SetPreviewSize(p.pane.width, p.pane.height);
  teacher_->SetPreviewSize(p.pane.width, p.pane.height);
  if (Element* connect = FindChildByName(R::name::btn_remote_connect)) {
    // Over the middle of the screen pane.
    connect->SetAttribute("pos", QString("%1,%2").arg(p.screen.x + p.screen.width / 2)
                                     .arg(p.screen.y + p.screen.height / 2));
    connect->SetAttribute("offset", "-0.5,-0.5");
  }
  // Comes after the visibility settings above, which hide unconnect_img_bk and would otherwise
  // undo what a station not yet connected shows in the pane.
  if (IsStation() && UsesScreen() && !stationConnected_) ShowStationPane();
  area->RelayoutChildren();
}

void CRecordDlg::FillDeviceCombos(std::vector<std::wstring> cameras,
                                  std::vector<std::wstring> microphones) {
  cameras_ = std::move(cameras);
  microphones_ = std::move(microphones);
  filling_ = true;  // the lists' selection changes of the refill are not the teacher's
  // Settles the choice as well as the list. A chosen name that is no longer present leaves the
  // index at 0: with A and B in the list and C chosen, A becomes the choice. This happens even
  // when the layout has no such box.
  auto fill = [](ComboBox* box, const std::vector<std::wstring>& names, std::wstring& chosen,
                 const wchar_t* none) {
    size_t index = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == chosen) index = i;
    }
    ConfigLock lock;
    // With no device the placeholder text itself becomes the stored name. Whether a device exists
    // must therefore be asked of cameras_ and microphones_, not of the stored name.
    chosen = names.empty() ? std::wstring(none) : names[index];
    if (!box) return;
    box->DeleteAll();
    if (names.empty()) {
      box->AddString(QString::fromStdWString(none));
    } else {
      for (const std::wstring& n : names) box->AddString(QString::fromStdWString(n));
    }
    box->SetCurSel(names.empty() ? 0 : static_cast<int>(index));
    box->setEnabled(!names.empty());  // nothing to choose
  };
  auto* cameraBox = dynamic_cast<ComboBox*>(FindChildByName(R::name::combobox_camera));
  auto* micBox = dynamic_cast<ComboBox*>(FindChildByName(R::name::combobox_mic));
  // A recording of the screen alone leaves g_strVideoDev as it is, so the camera chosen for the
  // other modes survives.
  if (options_.recordModel == 2) {
    if (cameraBox) {
      cameraBox->DeleteAll();
      cameraBox->AddString(QString::fromWCharArray(L"只进行屏幕录制时无需摄像头"));
      cameraBox->SetCurSel(0);
      cameraBox->setEnabled(false);
    }
  } else {
    fill(cameraBox, cameras_, g_strVideoDev, L"未找到摄像头，请确认设备是否连接正确！");
  }
  fill(micBox, microphones_, g_strAudioDev, L"未找到麦克风，请确认设备是否连接正确！");
  auto linkText = [this](const char* name, bool present) {
    if (Element* e = FindChildByName(name))
      e->SetWindowText(QString::fromWCharArray(present ? L"已接入" : L"未接入"));
  };
  linkText("camera_link", !cameras_.empty());
  linkText("mic_link", !microphones_.empty());
  // Cleared after the last SetCurSel; until then the combo handlers return at once and start no
  // previews.
  filling_ = false;
}

void CRecordDlg::OnCameraComboChanged(int index) {
  if (filling_ || options_.recordModel == 2) return;
  // The range test also covers the placeholder: with no camera the box holds one entry at index 0
  // while cameras_ has none. Choosing the current camera again restarts nothing.
  if (index < 0 || index >= static_cast<int>(cameras_.size()) || cameras_[index] == g_strVideoDev)
    return;
  LOG(INFO) << "CRecordDlg::OnCameraComboChanged";
  std::vector<std::wstring> present = options_.devices->Cameras();
  if (std::find(present.begin(), present.end(), cameras_[index]) == present.end()) {
    // Gone since the list was filled: the list follows what is there, the choice stays.
    FillDeviceCombos(std::move(present), microphones_);
    return;
  }
  {
    ConfigLock lock;
    g_strVideoDev = cameras_[index];
  }
  RestartPreviews();
}

// The level timer is stopped and the bar emptied while the microphone changes, and both ways
// through the method start it again at the end. If the chosen microphone has gone, the refilled
// list replaces the choice and the previews are left alone.
void CRecordDlg::OnMicComboChanged(int index) {
  if (filling_) return;
  if (index < 0 || index >= static_cast<int>(microphones_.size()) ||
      microphones_[index] == g_strAudioDev)
    return;
  LOG(INFO) << "CRecordDlg::OnMicComboChanged";
  StopMicLevelTimer();
  std::vector<std::wstring> present = options_.devices->Microphones();
  if (std::find(present.begin(), present.end(), microphones_[index]) == present.end()) {
    FillDeviceCombos(cameras_, std::move(present));
  } else {
    {
      ConfigLock lock;
      g_strAudioDev = microphones_[index];
    }
    // A station recording the screen has no local preview to restart. Before the station is
    // connected, storing the name is enough.
    if (IsStation() && options_.recordModel == 2) {
      // The station's sound is this computer's microphone: its preview takes the new one.
      if (stationConnected_) RestartTeacherAudioPreview();
    } else {
      RestartPreviews();
    }
  }
  if (!g_strAudioDev.empty()) SetTimer(kTimerLevel, 200);
}

void CRecordDlg::StopMicLevelTimer() {
  KillTimer(kTimerLevel);
  // Without this the bar would keep showing the last level after the timer has stopped.
  if (auto* bar = dynamic_cast<Progress*>(FindChildByName(R::name::avr_prog_sound))) bar->SetValue(0);
}

// The results arrive later, so the callbacks hold the window id, round and pane by value and do
// not touch this object. The start lambda captures by reference, which is fine because it is used
// inside this method only.
void CRecordDlg::StartRecorderPreview() {
  const std::string videoDev = platform::ToUtf8(g_strVideoDev);
  // The stored name may be the placeholder for a missing microphone, so an empty list gives no
  // device name here.
  const std::string audioDev = microphones_.empty() ? std::string() : platform::ToUtf8(g_strAudioDev);
  const bool monitor =
      recording::MonitorApplies(options_.remoteMode, options_.remoteRecord, options_.recordModel);
  const bus::WindowId self = Hwnd();
  auto post = [self](std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
    bus::PostMessage(self, message, w, l);
  };
  // Begin comes before the checks below, because it clears the failed flag that a missing device
  // sets. It also makes results still on their way from earlier starts count as old.
  const int round = previews_.Begin();
  auto start = [&](CAVRecorder& r, const char* pane, int which) {
    auto* wnd = dynamic_cast<RealWnd*>(FindChildByName(pane));
    r.SetOwnerWindow(post);
    r.SetMonitor(monitor);
    r.SetPreviewWindow(wnd ? wnd->NativeId() : 0);
    // Counted before the start, so that the result finds its place. With camera and local screen
    // two are awaited: the first answer leaves one pending and btn_start stays disabled, the
    // second can enable it.
    previews_.Expect();
    r.StartPreviewAsync([self, round, which](int code) {
      bus::PostMessage(self, kMsgPreviewResult, recordwindow::PreviewRound::Pack(round, which), code);
    });
  };
  // The recording that carries the sound cannot start without a microphone (10014).
  if (UsesCamera()) {
    // A missing device counts as a failure without being expected: nothing is pending, yet the
    // round is not ready. When both devices are missing, the camera is the one reported.
    if (cameras_.empty()) {
      ShowPreviewFailure(0, 10003);
    } else if (microphones_.empty()) {
      ShowPreviewFailure(0, 10014);
    } else {
      camera_->SetAudioDevice(audioDev);
      camera_->SetVideoDevice(videoDev, 0);
      start(*camera_, "camera_wnd", 0);
    }
  }
  if (UsesScreen() && IsStation() && options_.recordModel == 2 && microphones_.empty()) {
    previews_.SetFailed(true);  // the station's sound is this computer's microphone
    ShowAudioDeviceError();
  }
  if (UsesScreen() && options_.remoteRecord != 1 && options_.recordModel == 2 && microphones_.empty()) {
    ShowPreviewFailure(1, 10014);
  } else if (UsesScreen() && options_.remoteRecord != 1) {
    // In mode 2 the screen recording carries the sound. In the other modes the camera's recording
    // has it, so the screen recorder gets no microphone and needs none to start.
    screen_->SetAudioDevice(options_.recordModel == 2 ? audioDev : std::string());
    screen_->SetVideoDevice("desktop", 1);
    start(*screen_, "screen_wnd", 1);
  }
}

void CRecordDlg::OnPreviewResult(std::uintptr_t roundAndPane, int code) {
  const int which = recordwindow::PreviewRound::WhichOf(roundAndPane);
  // If the previews restarted as round 2 while a result of round 1 was queued, Take refuses it and
  // neither the counters nor the panes change.
  if (!previews_.Take(recordwindow::PreviewRound::RoundOf(roundAndPane), code == 0)) {
    LOG(INFO) << "a preview result of an earlier start is dropped: " << which << " " << code;
    return;
  }
  // A preview that works also forgets the code a capture error has already told, so the same
  // failure later gets its own message again.
  if (code != 0) ShowPreviewFailure(which, code);
  else toldPreviewCode_.reset();
  UpdateStartButton();
}

// The round counts local previews only. A station in mode 2 has none, so with a microphone present
// the round is ready at once and stationConnected_ alone decides.
void CRecordDlg::UpdateStartButton() {
  // With a station the screen side counts as failed until its stream previews.
  const bool ready = previews_.Ready() &&
                     (!IsStation() || !UsesScreen() || stationConnected_);
  if (Element* start = FindChildByName(R::name::btn_start)) start->setEnabled(ready);
  if (ready) LOG(INFO) << "CRecordDlg: previews ready";
}

// The failed flag keeps btn_start disabled until a new round begins or the flag is cleared. The
// camera pane is replaced by a picture for any code; the screen pane only for 10014, so other
// screen failures leave it in view.
void CRecordDlg::ShowPreviewFailure(int which, int code) {
  previews_.SetFailed(true);
  LOG(ERROR) << "preview " << which << " failed: " << code;
  // OnCaptureError stores the code that the recording's closing message explains. The exchange
  // takes it and clears it, so one matching failure stays silent and the next one shows its box.
  // With nothing stored the comparison is unequal and the box appears.
  if (std::exchange(toldPreviewCode_, std::nullopt) != code) ShowMessageBox(this, GetRecordErrorText(code), L"错误", 0);
  {
    if (which == 0) {
      Show(FindChildByName(R::name::camera_wnd), false);
      if (auto* pic = dynamic_cast<SImageWndEx*>(FindChildByName(R::name::video_cap_dev_err_bk))) {
        pic->SetImageFile(ProgramImage(code == 10014 ? "audioCapDevErr.png" : "videoCapDevErr.png"), true);
        pic->setVisible(true);
      }
    } else if (code == 10014) {
      Show(FindChildByName(R::name::screen_wnd), false);
      if (auto* pic = dynamic_cast<SImageWndEx*>(FindChildByName(R::name::unconnect_img_bk))) {
        pic->SetImageFile(ProgramImage("audioCapDevErr.png"), true);
        pic->setVisible(true);
      }
    }
  }
}

void CRecordDlg::OnCaptureError(int code) {
  // A lost microphone concerns the screen side just when that recording carries the sound, in mode
  // 2. Any other code takes its text from the camera's recorder.
  const bool screenSide = code == 10014 && options_.recordModel == 2;
  const std::string text = !screenSide   ? camera_->LastErrorText()
                           : IsStation() ? teacher_->LastErrorText()
                                         : screen_->LastErrorText();
  LOG(ERROR) << "capture failed: " << code << " " << text;
  const int state = session_->State();
  if (state == recordwindow::kStateRecording || state == recordwindow::kStatePaused) {
    // A recording under way ends with what it has; its one message says why.
    endedBy_ = recordwindow::RecordingEndedText(code, options_.recordModel);
    // The reason is stored before the stop because SaveRecording takes it for the closing message.
    // Without a dock bar that save is already over when this call returns.
    OnBtnStop();
    // The device list follows; the preview failing on the lost device shows in its pane only.
    if (code != recording::kDiskFull && code != recording::kOutputWriteFailed) {
      // The code is set before the refresh, whose new previews may fail on the same lost device.
      // While a dock bar is still ending, RefreshDevices finds the session busy and leaves the
      // work to the end of the save. A full disk or a failed write is no device change, so neither
      // gets here.
      toldPreviewCode_ = code;
      RefreshDevices();
    }
  } else if (state != recordwindow::kStateStopping) {
    ShowMessageBox(this, platform::FromUtf8(text).c_str(), L"错误", 0);
  }
}

void CRecordDlg::RegisterUSBMessage() {
  LOG(INFO) << "CRecordDlg::RegisterUSBMessage";
  if (!devices_.IsOpen()) {
    ShowMessageBox(this, (L"注册USB设备消息失败: " + platform::FromUtf8(devices_.ErrorText())).c_str(),
                   L"错误", 0);
    return;
  }
  // The notifier calls back from the event loop when the descriptor is readable. The callback
  // posts a window message instead of refreshing, so the lists are handled in OnDeviceChange with
  // its one second delay.
  deviceNotifier_ = std::make_unique<QSocketNotifier>(devices_.Descriptor(), QSocketNotifier::Read);
  const bus::WindowId self = Hwnd();
  QObject::connect(deviceNotifier_.get(), &QSocketNotifier::activated, [this, self] {
    // Arrivals and removals end in the same refresh, so a burst is told as one arrival.
    if (devices_.Drain()) bus::PostMessage(self, bus::WM_DEVICECHANGE, kDeviceArrival, kDeviceInterface);
  });
}

// Other device events, and notices about anything but a device interface, do not start the timer.
void CRecordDlg::OnDeviceChange(bus::WParam event, bus::LParam type) {
  if ((event != kDeviceArrival && event != kDeviceRemoved) || type != kDeviceInterface) return;
  LOG(INFO) << (event == kDeviceArrival ? "USB Device Added." : "USB Device Removed.");
  SetTimer(kTimerDevices, 1000);  // a later notice starts it again: one refresh per burst
}

// Brings the lists, the chosen names and the previews in line with the devices now present. While
// a recording runs it only notes that something changed, and SaveRecording calls it again
// afterwards.
void CRecordDlg::RefreshDevices() {
  // The timer repeats, so it is ended here to give a single refresh.
  KillTimer(kTimerDevices);
  // Cleared before the possible stop below: SaveRecording calls this method when the flag is set,
  // and would otherwise run a second refresh inside this one.
  devicesChangedWhileRecording_ = false;
  // Copies are needed because ChooseDevice compares the old lists with the new, and
  // FillDeviceCombos replaces the members.
  const std::vector<std::wstring> camerasBefore = cameras_, micsBefore = microphones_;
  std::vector<std::wstring> cameras = options_.devices->Cameras();
  std::vector<std::wstring> mics = options_.devices->Microphones();
  const recordwindow::DeviceChoice camera = recordwindow::ChooseDevice(g_strVideoDev, camerasBefore, cameras);
  const recordwindow::DeviceChoice mic = recordwindow::ChooseDevice(g_strAudioDev, micsBefore, mics);
  LOG(INFO) << "devices changed: " << cameras.size() << " cameras, " << mics.size() << " microphones";
  const bool micChanged = mic.chosen != g_strAudioDev;
  // The station's sound is this computer's microphone: its loss ends the recording.
  if (IsStation() && options_.recordModel == 2 && micChanged &&
      session_->State() != recordwindow::kStateIdle)
    OnBtnStop();
  // Asked again after the stop above. If that stop has already saved, the refresh goes on; if a
  // dock bar still has to end, it is put off.
  if (session_->State() != recordwindow::kStateIdle) {
    devicesChangedWhileRecording_ = true;  // a recording keeps its devices; the stop catches up
    return;
  }
  {
    ConfigLock lock;
    // An empty choice leaves the stored name to FillDeviceCombos, which takes the first device or
    // the placeholder.
    if (!camera.chosen.empty()) g_strVideoDev = camera.chosen;
    if (!mic.chosen.empty()) g_strAudioDev = mic.chosen;
  }
  FillDeviceCombos(std::move(cameras), std::move(mics));
  if (IsStation() && options_.recordModel == 2) {
    if (micChanged && stationConnected_) {
      RestartTeacherAudioPreview();
    } else if (!stationConnected_ && previews_.Failed() && !microphones_.empty()) {
      // A microphone arrived before the station was connected: connecting may start it.
      previews_.SetFailed(false);
      ShowDisconnected();
    }
    return;
  }
  // A camera change matters only to a mode that uses the camera; a microphone change restarts the
  // previews in the modes that reach this line.
  if ((UsesCamera() && camera.restartPreview) || mic.restartPreview) RestartPreviews();
}

// Undoes what an earlier failure did to the panes before trying again: the error picture goes and
// the pane returns. With a station the screen pane is left alone, since it shows the link's state.
// btn_start stays disabled until the new round has answered.
void CRecordDlg::RestartPreviews() {
  LOG(INFO) << "the previews start again";
  camera_->StopPreview();
  screen_->StopPreview();
  Show(FindChildByName(R::name::video_cap_dev_err_bk), false);
  Show(FindChildByName(R::name::camera_wnd), UsesCamera());
  if (UsesScreen() && !IsStation()) {  // the local screen pane may show the microphone's error
    Show(FindChildByName(R::name::unconnect_img_bk), false);
    Show(FindChildByName(R::name::screen_wnd), true);
  }
  if (Element* start = FindChildByName(R::name::btn_start)) start->setEnabled(false);
  StartRecorderPreview();
}

void CRecordDlg::OnTimer(int id) {
  if (id == kTimerDevices) {
    RefreshDevices();
  } else if (id == kTimerRecord) {
    // The time is read from the session on each tick instead of being counted, so a late or missed
    // tick makes no error. The dock bar reads the same recordSeconds_.
    recordSeconds_ = session_->Seconds();
    if (Element* t = FindChildByName(R::name::record_time))
      t->SetWindowText(QString::fromStdWString(recordwindow::SecondsToTimeText(recordSeconds_)));
    // Visible on odd seconds and hidden on even ones, so the image blinks while the timer runs.
    Show(FindChildByName(R::name::record_time_img), recordSeconds_ % 2 == 1);
  } else if (id == kTimerLevel) {
    // The level comes from the recorder that carries the sound: the camera's, except in mode 2,
    // where it is the station's or the local screen's. The factor 1.0 avoids an integer division,
    // which would give 0 below full level. 32767 fills the bar to 138, and 16384 gives 69.
    const int volume = options_.recordModel != 2 ? camera_->GetVolume()
                       : IsStation()              ? teacher_->GetVolume()
                                                  : screen_->GetVolume();
    if (auto* bar = dynamic_cast<Progress*>(FindChildByName(R::name::avr_prog_sound)))
      bar->SetValue(static_cast<int>(volume * 1.0 / 32767.0 * 138));
  }
}

// Enabling is a request: a list without devices stays disabled, and so does the camera list in
// mode 2.
void CRecordDlg::EnableDeviceLists(bool enable) {
  if (Element* cam = FindChildByName(R::name::combobox_camera))
    cam->setEnabled(enable && options_.recordModel != 2 && !cameras_.empty());
  if (Element* mic = FindChildByName(R::name::combobox_mic)) mic->setEnabled(enable && !microphones_.empty());
}

void CRecordDlg::ShowRecordingControls(bool recording) {
  Show(FindChildByName(R::name::btn_start), !recording);
  Show(FindChildByName(R::name::btn_pause), recording);
  Show(FindChildByName(R::name::btn_stop), recording);
  Show(FindChildByName(R::name::record_time), recording);
  Show(FindChildByName(R::name::record_time_img), recording);
  // The label is reset both at the start and at the end, so a recording stopped while paused does
  // not leave the text for continuing on the button.
  if (Element* pause = FindChildByName(R::name::btn_pause)) pause->SetWindowText("暂停");
}

void CRecordDlg::InitChapterDescription(const std::wstring& chapterDir,
                                        const std::wstring& chapterName) {
  description_.SetRecordModel(options_.recordModel);
  description_.SetTeacherName(g_strTeacherName);
  // A station recording camera and screen sends its own description with its slides.
  if (!(IsStation() && options_.recordModel == 0))
    CreateChapterDescription(chapterDir, chapterName, g_strTeacherName, g_strCopyRight);
  // Marks are set in this window in every mode, so mark.xml is prepared even when the station
  // supplies the chapter's description.
  description_.SetMarkXmlPath(chapterDir + L"/data/mark.xml");
  description_.CreateMarkXml();
}

void CRecordDlg::CreateChapterDescription(const std::wstring& chapterDir,
                                          const std::wstring& chapterName,
                                          const std::wstring& teacherName,
                                          const std::wstring& copyright) {
  description_.SetTitle(chapterName);
  const std::wstring thumb = chapterDir + L"/thumb";
  // The thumbnail folder is named only if it exists at the start; otherwise the description gets
  // an empty path.
  description_.SetThumbPath(IsDirectory(platform::ToUtf8(thumb).c_str()) ? thumb : std::wstring());
  description_.SetXmlPath(chapterDir + L"/data/tavixPresentation.xml");
  description_.SetRecordModel(options_.recordModel);
  description_.SetTeacherName(teacherName);
  description_.SetCopyRight(copyright);
  description_.SetUserName(CloudUserName());
  description_.SetCurTime(0);
  description_.CreateXml();
}

// The window gets its recording look only after StartRecord has succeeded, so a cancelled dialog
// or failed start leaves btn_start in place. Folders made for a recording that does not start are
// taken back.
void CRecordDlg::OnBtnStart() {
  LOG(INFO) << "CRecordDlg::OnBtnStart";
  if (!InputActs(recordwindow::RecordInput::Start)) return;
  if (g_strSavePath.empty() || g_strSavePath == L"/" ||
      !IsDirectory(platform::ToUtf8(g_strSavePath).c_str())) {
    CSaveposSetupDlg setup;
    if (setup.DoModal() == IDOK) {
      ConfigLock lock;
      SaveConfig();
    }
    // Checked again because the dialog may have been cancelled or may have left a path that is no
    // folder.
    if (g_strSavePath.empty() || !IsDirectory(platform::ToUtf8(g_strSavePath).c_str())) return;
  }
  recordSeconds_ = 0;
  // When this window would be in the picture, the recording takes the other path, with a
  // count-down and the dock bar.
  if (!WindowStaysUp()) {
    RunLocalScreenRecording();
    return;
  }
  CCourseSettingDlg setting;
  if (setting.DoModal() != 1) {
    showNormal();
    EnableDeviceLists(true);
    return;
  }
  if (!StartRecord(setting.Made())) {
    TakeBackSetting(setting.Made());
    return;
  }
  ShowRecordingControls(true);
  SetTimer(kTimerRecord, 1000);
  running_ = true;
  EnableDeviceLists(false);
  // The station is told once the local session is running, and a failed start sends nothing. The
  // argument is 0 for mode 0 and 1 for the other modes.
  if (IsStation()) link_.Send(teacherlink::Command::StartRecord, options_.recordModel == 0 ? 0 : 1);
}

// Stays in this method for the whole recording: the dock bar's modal run lasts from the start to
// the stop, and the timers, keys and messages are handled inside it. Each way out before the
// recording starts shows the window again.
void CRecordDlg::RunLocalScreenRecording() {
  showMinimized();  // the window is not to be recorded
  std::vector<recordwindow::MadeFolder> made;
  {
    CCourseSettingDlg setting;
    if (setting.DoModal() != 1) {
      showNormal();
      EnableDeviceLists(true);
      return;
    }
    // Copied out because the dialog is destroyed at the end of the block. The blocks make sure
    // that neither the setting nor the count-down exists any more when the recording starts.
    made = setting.Made();
  }
  {
    CCountDownDlg countDown;
    if (countDown.DoModal() != 1) {
      TakeBackSetting(made);
      showNormal();
      EnableDeviceLists(true);
      return;
    }
  }
  LeaveTheScreen();
  if (!StartRecord(made)) {
    TakeBackSetting(made);
    showNormal();
    return;
  }
  SetTimer(kTimerRecord, 1000);
  running_ = true;
  EnableDeviceLists(false);
  CDockDlg dock({[this] { return recordSeconds_; },
                 [this](bool running) { SetRecordingFromDock(running); }});
  // The bar is this window's, whatever she activated during the count-down.
  dock.SetOwner(this);
  // A set pointer tells the other methods that the bar is up: OnBtnStop, the pause key and the
  // restore question then act through it. It points to a local object and is cleared as soon as
  // the modal run ends.
  dock_ = &dock;
  const int result = dock.DoModal();
  dock_ = nullptr;
  // Its stop and its close both end the recording: nothing else could stop it then. A stop
  // asked for while it ran has begun already.
  LOG(INFO) << "the dock bar ended with " << result;
  // After the bar's own stop this is the call that starts stopping. After OnBtnStop it returns
  // false and changes nothing, so the result is not needed and the save follows either way.
  session_->BeginStop();
  SaveRecording();
}

void CRecordDlg::LeaveTheScreen() {
  showMinimized();
  // Without a window manager nothing minimises it; the stop's showNormal brings it back.
  if (platform::x11::IsWindowViewable(winId())) {
    LOG(INFO) << "the recording window did not minimise: hidden while the dock bar shows";
    hide();
  }
}

void CRecordDlg::TakeBackSetting(const std::vector<recordwindow::MadeFolder>& made) {
  // The folders are undone before the record of them is dropped, so a crash in between leaves the
  // record behind.
  recordwindow::UndoCourseSetting(made);
  recordwindow::SettingUndoRecord(platform::UserDataFolder()).Drop();
}

// Returns false with no recording running, and the caller then takes back what the setting made.
// The chapter's names are copied into members here, because FinishPlan needs them for both the
// journal and the stop.
bool CRecordDlg::StartRecord(const std::vector<recordwindow::MadeFolder>& made) {
  const bool multi = g_nCourseStyle == 1;
  chapterDir_ = multi ? g_strMultiChapterDir : g_strChapterDir;
  courseDir_ = multi ? g_strMultiCourseDir : g_strCourseDir;
  courseName_ = multi ? g_strMultiCourseName : g_strCourseName;
  const std::wstring chapterName = multi ? g_strMultiChapterName : g_strChapterName;
  const std::string chapter = platform::ToUtf8(chapterDir_);
  // In this mode the sound comes from this computer's microphone, so the start is refused before a
  // journal or a data folder is made.
  if (IsStation() && options_.recordModel == 2 && microphones_.empty()) {
    LOG(ERROR) << "录制远程桌面，音频设备错误";
    ShowMessageBox(this, L"录制失败！", L"警告", 0);
    return false;
  }
  int sw = 0, sh = 0;
  recording::ScreenSize(&sw, &sh);
  // A recording goes only into a chapter folder the course setting made.
  if (chapterDir_.empty() || !IsDirectory(chapter.c_str()) || !platform::MakeFolders(chapter + "/data")) {
    LOG(ERROR) << "no chapter folder to record into: " << chapter;
    ShowMessageBox(this, L"录制失败！", L"警告", 0);
    return false;
  }
  startTimeText_ = LocalTimeText();
  // Before the recorders start: a crash from here on is completed at the next start.
  if (!recordwindow::WriteRecordingJournal({FinishPlan(), chapterName, g_strCopyRight, made}))
    LOG(ERROR) << "no progress journal: a crash would leave the chapter incomplete";
  if (session_->Start(chapter, sw, sh) != 0) {
    LOG(ERROR) << "the recording did not start in " << chapter;
    // Nothing was recorded, so the journal must go, or the next start would try to complete this
    // chapter.
    recordwindow::RemoveRecordingJournal(chapterDir_);
    ShowMessageBox(this, L"录制失败！", L"警告", 0);
    return false;
  }
  // The journal holds what the setting made from here on.
  recordwindow::SettingUndoRecord(platform::UserDataFolder()).Drop();
  slideCounter_ = 0;
  slideLink_.Close();  // a show started since the last recording may have made the block anew
  if (!slideLink_.Open()) LOG(WARNING) << "no slide link: no start slide";
  // The new description has to be in place before the start slide, which is added to it.
  InitChapterDescription(chapterDir_, chapterName);
  recordwindow::AddStartSlide(slideLink_, platform::x11::IsShowWindowVisible,
                              platform::TempFolder(), chapter, slideCounter_, description_);
  return true;
}

// With a station the message is refused with 0, since the slides come from there. Messages the
// session's state rules out are answered with 1 but leave no slide.
bus::LResult CRecordDlg::OnCopyData(bus::LParam lParam) {
  LOG(INFO) << "CRecordDlg::OnCopyData";
  if (options_.remoteRecord == 1) return 0;
  const recordwindow::InputFate fate =
      recordwindow::DecideInput(recordwindow::RecordInput::SlideMessage, session_->State());
  if (fate == recordwindow::InputFate::Ignored) return 1;
  const auto* data = reinterpret_cast<const bus::CopyDataStruct*>(lParam);
  if (!data || !data->lpData) return 0;
  const std::string cleaned =
      slidelink::CleanCopyDataText(static_cast<const char*>(data->lpData), data->cbData);
  if (fate == recordwindow::InputFate::Dropped) {
    // The stop's worker is saving the description.
    LOG(WARNING) << "a slide message during the stop is dropped: " << cleaned;
    return 1;
  }
  if (cleaned.empty()) return 0;
  LOG(INFO) << cleaned;
  const slidelink::SlideMessage m = slidelink::ParseSlideMessage(platform::FromUtf8(cleaned));
  // Both message types below read the second field, so shorter messages end here.
  if (m.fields.size() < 2) return 1;
  if (m.type == 1) {
    LOG(INFO) << "PowerPoint Version: " << platform::ToUtf8(m.fields[0]);
    const std::string source = platform::ToUtf8(m.fields[1]);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[16];
    std::strftime(name, sizeof name, "%H%M%S", &local);
    // The copy is named after the time of day, so 14:05:09 gives 140509.ppt. An existing file of
    // that name is kept.
    const std::string target = platform::ToUtf8(chapterDir_) + "/" + name + ".ppt";
    if (slidelink::IsCopyableFile(source) && !IsFile(target.c_str())) {
      if (std::optional<std::string> bytes = platform::ReadFile(source))
        platform::WriteFileAtomic(target, *bytes);
    }
  } else if (m.type == 3) {
    // The steady clock is used because setting the system time would upset the gap measured
    // between two messages.
    const auto steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    if (!slideDebounce_.Take(steadyMs)) return 1;
    // The number goes up even if no thumbnail is found; the slide is then entered with an empty
    // thumbnail name.
    ++slideCounter_;
    std::wstring thumb;
    if (std::optional<std::string> source =
            slidelink::SlideThumbnailSource(platform::TempFolder(), m.fields[0]))
      thumb = slidelink::CopySlideThumbnail(*source, platform::ToUtf8(chapterDir_), slideCounter_);
    LOG(INFO) << "PPT翻页";
    AddSlideEntry(m.fields[1], thumb);
  }
  return 1;
}

void CRecordDlg::AddSlideEntry(const std::wstring& title, const std::wstring& thumb) {
  LOG(INFO) << "PPT Title: " << platform::ToUtf8(title);
  // A slide is entered one second later than the session's time, at 13 for a change at 12 seconds.
  // A mark takes the time as it is.
  description_.SetCurTime(session_->Seconds() + 1);
  description_.AddSlide(title, thumb);
}

// The last size type is kept on each event, since a restore is seen from the change between two of
// them. It is stored before the check, so an early return does not lose it.
void CRecordDlg::OnSize(bus::WParam type) {
  const bus::WParam previous = sizeType_;
  sizeType_ = type;
  if (!recordwindow::IsRestoreDuringScreenRecording(options_.recordModel, options_.remoteRecord,
                                                    session_->State(), dock_ != nullptr, previous,
                                                    type))
    return;
  LOG(INFO) << "Recording/paused Restored";
  // Out of the size event: the window goes down and the question runs from its own message.
  bus::PostMessage(Hwnd(), kMsgRestored, 0, 0);
}

// Minimises first, so the window leaves the recorded screen even when no question follows.
void CRecordDlg::AskAfterRestore() {
  showMinimized();
  // The message box handles events while it is open, so a second restore can get here. The flag
  // keeps it from asking twice.
  if (restoreAsked_ || !dock_) return;
  restoreAsked_ = true;
  // The bar's start button toggles, so it is pressed only while the recording runs; pressing it
  // when already paused would resume.
  if (dock_->Running()) dock_->OnBtnStart();  // pauses
  const int answer = ShowMessageBox(nullptr, L"由于您点击了Vorek任务图标，录制已暂停！", L"已暂停", 1,
                                    L"继续录制", L"停止录制");
  // The bar may have ended while the question was open, for example by the stop key, and then the
  // answer has nothing to act on.
  if (dock_) {
    if (answer == 1) {
      dock_->OnBtnStart();  // continues
    } else {
      dock_->OnBtnStop();
    }
  }
  restoreAsked_ = false;
}

// Called by the dock bar with the state it wants. The timer stops with the recorders, so the time
// shown stands still during a pause.
void CRecordDlg::SetRecordingFromDock(bool running) {
  if (!InputActs(recordwindow::RecordInput::Pause)) return;
  if (running) {
    SetTimer(kTimerRecord, 1000);
    ResumeRecorders();
  } else {
    KillTimer(kTimerRecord);
    PauseRecorders();
  }
  running_ = running;
}

// The window keeps its paused total in every mode; a station keeps its own clock too.
void CRecordDlg::PauseRecorders() {
  session_->Pause();
  if (IsStation()) link_.Send(teacherlink::Command::PauseRecord);
}

void CRecordDlg::ResumeRecorders() {
  session_->Resume();
  if (IsStation()) link_.Send(teacherlink::Command::ResumeRecord);
}

void CRecordDlg::RegisterHotKeys() {
  LOG(INFO) << "Register shortcut key";
  if (!hotKeys_.Register({{recordwindow::kHotKeyStop, kKeyF10},
                          {recordwindow::kHotKeyPause, kKeyF9},
                          {recordwindow::kHotKeyMark, kKeyF6}}))
    return;
  // Unregistering leaves the notifier in place, so registering again after a mark must not build
  // another one.
  if (!hotKeyNotifier_) {
    hotKeyNotifier_ = std::make_unique<QSocketNotifier>(hotKeys_.Descriptor(), QSocketNotifier::Read);
    const bus::WindowId self = Hwnd();
    QObject::connect(hotKeyNotifier_.get(), &QSocketNotifier::activated, [this, self] {
      hotKeys_.Dispatch([self](int id) { bus::PostMessage(self, bus::WM_HOTKEY, id, 0); });
    });
  }
}

void CRecordDlg::UnregisterHotKeys() {
  LOG(INFO) << "Unregister shortcut key";
  hotKeys_.Unregister();
}

void CRecordDlg::OnHotKey(int id) {
  // The same key can act or be ignored depending on the session's state. Ignored keys return
  // before the usage callback at the end.
  switch (recordwindow::DecideHotKey(id, session_->State())) {
    case recordwindow::HotKeyAction::None:
      return;  // ignored keys leave no usage event
    case recordwindow::HotKeyAction::Stop:
      HotKeyStopRecord();
      break;
    case recordwindow::HotKeyAction::Pause:
      HotKeyPauseRecord();
      break;
    case recordwindow::HotKeyAction::Mark:
      // Marking can show a modal tip, which handles events while it is up. The keys are released
      // for that time, so a further press does not act in the middle of it.
      UnregisterHotKeys();
      HotKeyMarkRecord();
      RegisterHotKeys();
      break;
  }
  if (options_.hotKeyUsed) options_.hotKeyUsed(recordwindow::HotKeyName(id));
}

void CRecordDlg::HotKeyPauseRecord() {
  LOG(INFO) << "CRecordDlg::HotKeyPauseRecord";
  // In a local screen recording the bar's own toggle is used. It comes back through
  // SetRecordingFromDock, which keeps the bar, the timer and the recorders in step.
  if (WindowStaysUp()) {
    OnBtnPause();
  } else if (dock_) {
    dock_->OnBtnStart();
  }
}

void CRecordDlg::HotKeyStopRecord() {
  LOG(INFO) << "CRecordDlg::HotKeyStopRecord";
  OnBtnStop();
}

// One button for both directions: running_ tells whether this press pauses or resumes, and is
// turned over at the end. A press the state does not allow changes nothing, not even the label.
void CRecordDlg::OnBtnPause() {
  LOG(INFO) << "CRecordDlg::OnBtnPause";
  if (!InputActs(recordwindow::RecordInput::Pause)) return;
  Element* pause = FindChildByName(R::name::btn_pause);
  if (running_) {
    PauseRecorders();
    KillTimer(kTimerRecord);
    if (pause) pause->SetWindowText("继续");
  } else {
    ResumeRecorders();
    SetTimer(kTimerRecord, 1000);
    if (pause) pause->SetWindowText("暂停");
  }
  running_ = !running_;
}

void CRecordDlg::HotKeyMarkRecord() {
  if (!InputActs(recordwindow::RecordInput::Mark)) return;
  LOG(INFO) << "CRecordDlg::HotKeyMarkRecord";
  description_.SetCurTime(session_->Seconds());
  description_.AddMark();
  // The tip appears for camera-only and station recordings. The local modes 0 and 2 record this
  // screen, so there the mark is set without it.
  if (options_.recordModel == 1 || options_.remoteRecord == 1) {
    CTipsWnd tip;
    tip.SetTipType(2);
    tip.DoModal();
  }
}

void CRecordDlg::OnBtnStop() {
  // From here the state says stopping: no key, button or message starts a second stop.
  if (!session_->BeginStop()) return;
  LOG(INFO) << "CRecordDlg::OnBtnStop";
  if (dock_) {
    running_ = false;
    KillTimer(kTimerRecord);
    // Saving here would run inside the bar's modal loop. The bar is asked to end instead, and
    // RunLocalScreenRecording saves after DoModal has returned.
    dock_->OnBtnStop();  // its end saves the recording once its modal run is over
    return;
  }
  SaveRecording();
}

// Expects a stop that has already begun, and ends with the session free for the next recording.
// The finishing work runs as the tip's callback, and the results are read after the tip has
// closed.
void CRecordDlg::SaveRecording() {
  // Takes the reason and clears it, so the next recording's message does not repeat it.
  const std::wstring ended = std::exchange(endedBy_, {});
  running_ = false;
  KillTimer(kTimerRecord);
  const recordwindow::ChapterFinishPlan plan = FinishPlan();
  recordwindow::ChapterFinishOutcome outcome;
  // The station connects once for its archive: the listener is open before the stop command.
  recording::CRecordFileReceiver receiver;
  const bool archiveListening = ListenForArchive(receiver);
  CAnimationTipDlg tip;
  tip.SetCaptionText(L"保存中...");
  // The plan, outcome and receiver are captured by reference; they are locals of this method and
  // outlive the modal run below.
  tip.SetCallback([this, &plan, &outcome, &receiver, archiveListening] {
    outcome = FinishRecording(plan, archiveListening, receiver, TellInBox);
  });
  tip.DoModal();
  // The seconds and caption are copied first because the outcome is moved into the listing call.
  const int seconds = outcome.seconds;
  const std::wstring caption = outcome.caption;
  const recordwindow::StoppedListing listed = recordwindow::ListStoppedChapter(std::move(outcome), chapterDir_);
  if (options_.courseListChanged) options_.courseListChanged();
  // The success skin is chosen only if there is no early ending, no problem and no note. A single
  // note is enough for the warning one.
  const std::wstring message = recordwindow::FinishMessage(ended, seconds, listed.problems, listed.notes);
  ShowMessageBox(nullptr, message.c_str(), caption.c_str(), 0, L"确定", L"取消",
                 ended.empty() && listed.problems.empty() && listed.notes.empty() ? L"skin_popup_successed"
                                                                                  : L"skin_popup_warning");
  ShowRecordingControls(false);
  // Comes after the message boxes, so the state says stopping while they handle events and no new
  // start or leave gets through.
  session_->EndStop();
  showNormal();
  EnableDeviceLists(true);
  // Last, because a refresh goes ahead only when the session is idle.
  if (devicesChangedWhileRecording_) RefreshDevices();
}

bool CRecordDlg::ListenForArchive(recording::CRecordFileReceiver& receiver) {
  // The port is opened just for a station in mode 0; the other cases return false without touching
  // the receiver.
  return IsStation() && options_.recordModel == 0 && receiver.Listen(teacherlink::PortsFromSettings().archive) == 0;
}

recordwindow::ChapterFinishOutcome CRecordDlg::FinishRecording(const recordwindow::ChapterFinishPlan& plan,
                                                               bool archiveListening,
                                                               recording::CRecordFileReceiver& receiver,
                                                               const Tell& tell) {
  LOG(INFO) << "CRecordDlg::StopRecord";
  // The session stops first, so the seconds handed to FinishChapter no longer grow. Without a
  // station the gaps keep their default value.
  session_->Stop();
  recordwindow::StationGaps gaps;
  if (IsStation()) gaps = FinishStationRecording(platform::ToUtf8(plan.chapterDir), archiveListening, receiver, tell);
  return recordwindow::FinishChapter(plan, description_, session_->Seconds(), gaps);
}

// Does the work of SaveRecording without boxes or element changes, and waits no longer than the
// bound. If the time runs out, the journal written at the start lets the next start finish the
// chapter.
void CRecordDlg::EndWithoutDisplay(std::chrono::milliseconds bound) {
  if (session_->State() == recordwindow::kStateStopping) {
    LOG(WARNING) << "the display has gone during a stop: the next start finishes its chapter";
    return;
  }
  if (!session_->BeginStop()) return;
  LOG(INFO) << "the display has gone: the recording is stopped and saved";
  running_ = false;
  // The worker may outlive this call (and the window): it owns what it uses but the window's
  // recorders and description, which the process's end leaves in place.
  auto receiver = std::make_shared<recording::CRecordFileReceiver>();
  const bool archiveListening = ListenForArchive(*receiver);
  const bool saved = platform::RunWithin(
      "stop-nodisplay", bound, [this, plan = FinishPlan(), receiver, archiveListening] {
        recordwindow::ListStoppedChapter(FinishRecording(plan, archiveListening, *receiver, TellInLog),
                                         plan.chapterDir);
        session_->EndStop();
      });
  if (!saved) LOG(WARNING) << "the recording was not saved in time: the next start finishes it";
}

// Built from the current members and settings, once for the journal and again at the stop. The
// chapter's folder and start time must therefore be set before the first call.
recordwindow::ChapterFinishPlan CRecordDlg::FinishPlan() const {
  recordwindow::ChapterFinishPlan plan;
  plan.recordModel = options_.recordModel;
  plan.courseStyle = g_nCourseStyle;
  plan.courseName = courseName_;
  plan.courseDir = courseDir_;
  plan.chapterDir = chapterDir_;
  plan.teacherName = g_strTeacherName;
  plan.startTimeText = startTimeText_;
  plan.version = FourFieldVersion();
  const recordwindow::FinishTools tools = recordwindow::ProgramFinishTools();
  plan.ffmpeg = tools.ffmpeg;
  plan.muxTimeout = tools.muxTimeout;
  // A station's archive brings the description in mode 0.
  plan.saveDescription = !(IsStation() && options_.recordModel == 0);
  plan.stationScreen = IsStation();
  return plan;
}

void CRecordDlg::StopPreview() {
  OnBtnStop();  // a recording under way is saved first
  // The dock bar's end saves it once its modal run is over; the previews go with the window.
  if (dock_) return;
  camera_->StopPreview();
  screen_->StopPreview();
}

// The recording and previews end before the owner is told, and the dialog's end comes last. Going
// back uses code 1 and closing uses 2, each with its own message to the owner.
void CRecordDlg::Leave(bus::MessageId message, int code) {
  StopPreview();
  EndStation();
  UnregisterHotKeys();
  KillTimer(kTimerLevel);
  if (options_.owner) bus::PostMessage(options_.owner, message, 0, 0);
  EndDialog(code);
}

void CRecordDlg::OnBack() {
  LOG(INFO) << "CRecordDlg::OnBack";
  if (!InputActs(recordwindow::RecordInput::Leave)) return;
  Leave(bus::kMsgRecordBack, 1);
}

// Can be called repeatedly. During a recording it stops and saves but keeps the window open; a
// later call that finds the session idle makes it quit. The flag lets that leaving happen once, so
// the owner is not told twice.
void CRecordDlg::EndForSession() {
  switch (session_->State()) {
    case recordwindow::kStateRecording:
    case recordwindow::kStatePaused:
      LOG(INFO) << "the session ends: the recording is stopped and saved";
      OnBtnStop();
      return;
    case recordwindow::kStateStopping:
      return;  // its save ends first
    default:
      if (std::exchange(leftForSession_, true)) return;  // its end is on the way
      LOG(INFO) << "the session ends: the recording window quits";
      Leave(bus::kMsgRecordClose, 2);
  }
}

void CRecordDlg::OnBtnClose() {
  // Checked before the question, so a close pressed during a recording or its save asks nothing.
  if (!InputActs(recordwindow::RecordInput::Leave)) return;
  if (ShowMessageBox(this, L"是否退出Vorek？", L"提示", 4) != 1) return;
  Leave(bus::kMsgRecordClose, 2);
}
