// The recording window's side of the teacher link: discovery, the connect and the stream's
// preview, the lost station, and the station's share of the stop.
#include "RecordDlg.h"

#include <glog/logging.h>

#include <QTimer>

#include <chrono>
#include <thread>

#include "CloudState.h"
#include "HotKeyGate.h"
#include "MicrophoneMonitor.h"
#include "RecordDlgParts.h"
#include "RemoteConnectDlg.h"
#include "StationArchive.h"
#include "StationList.h"
#include "console_names.h"
#include "controls/image_controls.h"
#include "foundation/Config.h"
#include "media/RecordError.h"
#include "msg_dlg.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/menu.h"
#include "platform/ui/realwnd.h"
#include "teacherlink/LinkSettings.h"

using namespace platform::ui;
using namespace recordwindow::dlgparts;
namespace bus = platform::bus;
namespace rw = recordwindow;

namespace {

void ShowPanePicture(Element* e, const char* picture) {
  if (auto* pic = dynamic_cast<SImageWndEx*>(e)) {
    pic->SetImageFile(ProgramImage(picture), true);
    pic->setVisible(true);
  }
}

}  // namespace

void CRecordDlg::StartStationDiscovery() {
  const teacherlink::LinkPorts ports = teacherlink::PortsFromSettings();
  finder_.Start(ports.discovery, ports.command);
}

void CRecordDlg::ShowStationPane() {
  Show(FindChildByName(R::name::screen_wnd), false);
  ShowPanePicture(FindChildByName(R::name::unconnect_img_bk), "disconnect_bk.png");
  Show(FindChildByName(R::name::btn_remote_connect), true);
}

void CRecordDlg::ShowConnecting() {
  ShowPanePicture(FindChildByName(R::name::unconnect_img_bk), "connecting_bk.png");
  Show(FindChildByName(R::name::btn_remote_connect), false);
  update();
}

void CRecordDlg::ShowDisconnected() {
  ShowPanePicture(FindChildByName(R::name::unconnect_img_bk), "disconnect_bk.png");
  Show(FindChildByName(R::name::btn_remote_connect), true);
  update();
}

void CRecordDlg::ShowAudioDeviceError() {
  ShowPanePicture(FindChildByName(R::name::unconnect_img_bk), "audioCapDevErr.png");
  Show(FindChildByName(R::name::screen_wnd), false);
  Show(FindChildByName(R::name::btn_remote_connect), false);
}

bool CRecordDlg::CmdConnect(const std::wstring& address, std::uint16_t port) {
  if (address.empty() || port < 1024) return false;
  // A new connect ends the previous link and its stream.
  ++stationAttempt_;
  teacher_->StopPreview();
  stationConnected_ = false;
  Show(FindChildByName(R::name::screen_wnd), false);
  UpdateStartButton();
  // The selection dialog is hidden meanwhile: nothing of the window may act until the
  // connect is over (a close would pull the socket from under the worker).
  setEnabled(false);
  const bool connected = link_.Connect(platform::ToUtf8(address), port);
  setEnabled(true);
  // A station that answered is listed whatever the announcements say. A failed connect has
  // closed the previous link too.
  if (connected) rw::AddAnsweredStation(address);
  rw::SetStationIP(connected ? address : std::wstring());
  return connected;
}

void CRecordDlg::OnBtnDrop() {
  Element* drop = FindChildByName(R::name::btn_drop);
  PopupMenu menu;
  if (!drop || !menu.LoadMenu(L"LAYOUT:XML_MENU_RECORD")) return;
  if (menu.TrackPopupMenu(drop->mapToGlobal(drop->rect().bottomLeft()), this) == 1) OnBtnRemoteConnect();
}

void CRecordDlg::OnBtnRemoteConnect() {
  LOG(INFO) << "CRecordDlg::OnBtnRemoteConnect";
  if (!InputActs(rw::RecordInput::RemoteConnect)) return;  // a recording keeps its station
  {
    RemoteConnectDlg dlg(*this);
    if (dlg.DoModal() != 1 || !link_.IsUp()) return;
  }
  ShowConnecting();
  const bus::WindowId self = Hwnd();
  teacher_->SetOwnerWindow([self](std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
    bus::PostMessage(self, message, w, l);
  });
  auto* pane = dynamic_cast<RealWnd*>(FindChildByName(R::name::screen_wnd));
  teacher_->SetPreviewWindow(pane ? pane->NativeId() : 0);
  teacher_->SetAudioDevice(options_.recordModel == 2 ? platform::ToUtf8(g_strAudioDev) : std::string());
  teacher_->SetMonitor(recording::StreamMonitorApplies(options_.remoteRecord, options_.recordModel));
  const int attempt = ++stationAttempt_;
  // The station connects once, about a second after the command: the listener comes first.
  if (const int code = teacher_->ListenDataLink(); code != 0) {
    OnStationPreviewResult(attempt, code);
    return;
  }
  link_.Send(teacherlink::Command::StartPreview);
  teacher_->StartPreviewAsync(platform::ToUtf8(rw::StationIP()), [self, attempt](int code) {
    bus::PostMessage(self, kMsgStationPreview, static_cast<bus::WParam>(code), attempt);
  });
}

void CRecordDlg::OnStationPreviewResult(int attempt, int code) {
  if (attempt != stationAttempt_) return;  // a start that a newer connect or a close ended
  LOG(INFO) << "the station's stream start: " << code;
  if (code == 0) {
    stationConnected_ = true;
    Show(FindChildByName(R::name::screen_wnd), true);
    Show(FindChildByName(R::name::unconnect_img_bk), false);
    Show(FindChildByName(R::name::btn_remote_connect), false);
    UpdateStartButton();
    return;
  }
  stationConnected_ = false;
  ShowPanePicture(FindChildByName(R::name::unconnect_img_bk), "videoCapDevErr.png");
  Show(FindChildByName(R::name::screen_wnd), false);
  Show(FindChildByName(R::name::btn_remote_connect), true);
  if (Element* start = FindChildByName(R::name::btn_start)) start->setEnabled(false);
  const std::string text = teacher_->LastErrorText();
  teacher_->StopPreview();
  link_.Close();
  rw::SetStationIP({});  // so the list offers that station again
  update();
  if (code == 10014) {
    ShowAudioDeviceError();
    ShowMessageBox(this, text.empty() ? GetRecordErrorText(code) : platform::FromUtf8(text).c_str(), L"提示", 0);
  } else {
    // The stream's set-up failed (listener, the station's connection, its codec message).
    ShowMessageBox(nullptr, text.empty() ? GetRecordErrorText(code) : platform::FromUtf8(text).c_str(), L"提醒", 0);
  }
}

void CRecordDlg::OnLinkTimeOut() {
  LOG(INFO) << "CRecordDlg::OnLinkTimeOut";
  if (rw::DecideInput(rw::RecordInput::LinkLost, session_->State()) == rw::InputFate::Deferred) {
    // The stop worker is busy with this station: the loss is taken once it is done.
    QTimer::singleShot(200, this, [this] { OnLinkTimeOut(); });
    return;
  }
  LOG(INFO) << "CRecordDlg::OnSocketClose";
  rw::ForgetStationIP();
  link_.Close();
  // A running recording is stopped and saved; a paused one stays paused.
  if (teacher_->GetState() == recording::CTelAVRecorder::kRecording &&
      session_->State() == rw::kStateRecording)
    OnBtnStop();
  ++stationAttempt_;
  stationConnected_ = false;
  if (Element* start = FindChildByName(R::name::btn_start)) start->setEnabled(false);
  Show(FindChildByName(R::name::screen_wnd), false);
  teacher_->StopPreview();
  ShowDisconnected();
}

void CRecordDlg::RestartTeacherAudioPreview() {
  teacher_->StopAudioPreview();
  int code = 0;
  if (!microphones_.empty()) {
    teacher_->SetAudioDevice(platform::ToUtf8(g_strAudioDev));
    code = teacher_->StartAudioPreview();
    if (code != 0) LOG(ERROR) << "the station's microphone did not start: " << code;
  }
  if (microphones_.empty() || code != 0) {
    // The station's sound would be missing: no start until a microphone works.
    previews_.SetFailed(true);
    UpdateStartButton();
    ShowAudioDeviceError();
    return;
  }
  // A microphone is back: the station's pane and the start with it.
  previews_.SetFailed(false);
  Show(FindChildByName(R::name::screen_wnd), true);
  Show(FindChildByName(R::name::unconnect_img_bk), false);
  Show(FindChildByName(R::name::btn_remote_connect), false);
  UpdateStartButton();
  SetTimer(kTimerLevel, 200);
}

recordwindow::StationGaps CRecordDlg::FinishStationRecording(const std::string& chapter, bool archiveListening,
                                                             recording::CRecordFileReceiver& receiver,
                                                             const Tell& tell) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  link_.Send(teacherlink::Command::StopRecord);
  if (options_.recordModel != 0) return {};
  LOG(INFO) << "CRecordDlg::Thread_ReceiveFile";
  if (!link_.IsUp()) {
    const wchar_t* text =
        L"教师端连接已断开，无法接收教师端的文件,课件将不完整,您可联系技术人员，以修复该课程。";
    tell(text);
    InitFallbackChapterDescription();
    return rw::NothingFromStation();
  }
  std::string archive;
  rw::StationGaps gaps = rw::NothingFromStation();
  if (!archiveListening) {
    // The archive's listener did not open: the course will lack the station's files.
    tell(platform::FromUtf8(receiver.LastErrorText()));
  } else {
    // A cut-short archive (got 1) still holds the entries that came whole.
    const int got = receiver.Thread_ReceiveFile(platform::ToUtf8(rw::StationIP()), chapter, &archive);
    if (got < 0) LOG(WARNING) << "no archive from the station: " << receiver.LastErrorText();
    rw::StationDayCount today =
        rw::TodaysStationCount(platform::UserDataFolder(), teacherlink::MaxStationFilesPerDay());
    gaps = rw::TakeStationArchive(got, archive, chapter, rw::StationArchiveLimits(teacherlink::MaxArchiveSize()),
                                  today, receiver.DiskFull(), receiver.TransferSeconds());
  }
  std::wstring userName = CloudUserName();
  rw::ConsoleInfo info;
  {
    ConfigLock lock;  // a worker reads the values under the lock
    info = {FourFieldVersion(), userName, g_nCourseStyle == 1 ? g_strMultiCourseName : g_strCourseName,
            g_strCopyRight, g_strTeacherName};
  }
  if (!rw::AddXmlInfo(chapter + "/data", info)) InitFallbackChapterDescription();
  return gaps;
}

void CRecordDlg::InitFallbackChapterDescription() {
  LOG(INFO) << "CRecordDlg::InitFallbackChapterDescription";
  std::wstring chapterName, teacherName, copyright;
  {
    ConfigLock lock;  // a worker reads the values under the lock
    chapterName = g_nCourseStyle == 1 ? g_strMultiChapterName : g_strChapterName;
    teacherName = g_strTeacherName;
    copyright = g_strCopyRight;
  }
  CreateChapterDescription(chapterDir_, chapterName, teacherName, copyright);
  description_.SetCurTime(session_->Seconds());
  if (!description_.SaveProperties()) LOG(ERROR) << "the fallback description could not be saved";
}

void CRecordDlg::EndStation() {
  finder_.Stop();
  ++stationAttempt_;
  link_.Close();
  teacher_->StopPreview();
  stationConnected_ = false;
  if (IsStation()) rw::ClearStations();
}
