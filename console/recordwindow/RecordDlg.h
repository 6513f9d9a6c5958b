// CRecordDlg: the window a lecture is recorded in, for one visit from the main window. It
// shows the previews of the mode's sources and the microphone level, starts, pauses and stops
// the recording (RecordSession) and leaves the finished chapter (FinishChapter). It is found
// by its title "SlideHookReceiveDlg". Its end tells the owner 0x1412 (back) or 0x1413 (quit).
// With a teacher station (RecordDlgStation.cpp) it discovers stations, connects to the one the
// teacher picks, previews its stream and drives its recording by commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CAVRecorder.h"
#include "ChapterFinish.h"
#include "CourseSetting.h"
#include "PreviewRound.h"
#include "DeviceLister.h"
#include "RecordFileReceiver.h"
#include "RecordInputs.h"
#include "RecordSession.h"
#include "slidelink/SlideMessages.h"
#include "StationConnector.h"
#include "StationFinder.h"
#include "StationLink.h"
#include "TelAVRecorder.h"
#include "course/WindowTitleTree.h"
#include "platform/bus/window.h"
#include "platform/ui/host.h"
#include "platform/devices/device_monitor.h"
#include "platform/x11/hot_keys.h"
#include "slidelink/SlideShareMemory.h"

class CDockDlg;
class QSocketNotifier;

class CRecordDlg : public platform::ui::HostDialog, public recordwindow::StationConnector {
 public:
  struct Options {
    int recordModel = 0;   // g_nRecordModel
    int remoteRecord = 0;  // g_bRemoteRecord
    int remoteMode = 0;    // g_bRemoteMode
    platform::bus::WindowId owner = 0;  // gets 0x1412 / 0x1413
    // Runs on the GUI thread after a stop changed the course list.
    std::function<void()> courseListChanged;
    // A hot key acted ("F10", "F9", "F6"): the usage event's course-name field.
    std::function<void(const std::wstring& key)> hotKeyUsed;
    // The cameras and microphones present; the system's when empty.
    std::shared_ptr<recordwindow::DeviceLister> devices;
  };

  explicit CRecordDlg(Options options);
  ~CRecordDlg() override;

  int RecordSeconds() const { return recordSeconds_; }
  // Every preview this opening or the last device change started has answered.
  bool PreviewsAnswered() const { return previews_.Answered(); }
  // The dock bar's pause button: true continues, false pauses.
  void SetRecordingFromDock(bool running);
  // A logout or a shutdown: a recording is stopped and saved as by 停止; once none runs (the
  // dialogs over the window closed by the caller), the window quits as its close does, without
  // the question. Called again until the window has gone.
  void EndForSession();
  // The X server has gone: a recording is stopped, its chapter finished, listed and its
  // journal closed as by 停止, touching no window; at most `bound` is waited for (what is not
  // done by then the next start finishes). The window stays as it is.
  void EndWithoutDisplay(std::chrono::milliseconds bound);

  // The station dialogs' calls (StationConnector).
  bool CmdConnect(const std::wstring& address, std::uint16_t port) override;
  void ShowConnecting() override;
  void ShowDisconnected() override;

 protected:
  void OnInit() override;
  void OnTimer(int id) override;
  void OnClose() override { OnBtnClose(); }
  void OnKeyEscape() override {}

 private:
  void LayoutPreviewWindows();
  void FillDeviceCombos(std::vector<std::wstring> cameras, std::vector<std::wstring> microphones);
  void StartRecorderPreview();
  void OnPreviewResult(std::uintptr_t roundAndPane, int code);
  void ShowPreviewFailure(int which, int code);
  void OnCaptureError(int code);
  void StopPreview();
  void OnBtnStart();
  // The start of a recording whose window stays up (mode 1, a teacher station) or goes down
  // behind the count-down and the dock bar (the local screen modes).
  bool StartRecord(const std::vector<recordwindow::MadeFolder>& made);
  // A setting whose recording did not start: its folders and its record go.
  void TakeBackSetting(const std::vector<recordwindow::MadeFolder>& made);
  void RunLocalScreenRecording();
  // Out of the screen recording: minimised, or hidden where minimising does not take.
  void LeaveTheScreen();
  // A restore from the task bar during a screen recording: down again, and the question.
  void OnSize(platform::bus::WParam type);
  void AskAfterRestore();
  bool WindowStaysUp() const { return options_.recordModel == 1 || options_.remoteRecord == 1; }
  platform::bus::LResult OnCopyData(platform::bus::LParam lParam);
  void AddSlideEntry(const std::wstring& title, const std::wstring& thumb);
  void RegisterUSBMessage();
  void OnDeviceChange(platform::bus::WParam event, platform::bus::LParam type);
  void RefreshDevices();
  void RestartPreviews();
  void OnCameraComboChanged(int index);
  void OnMicComboChanged(int index);
  void StopMicLevelTimer();
  void RegisterHotKeys();
  void UnregisterHotKeys();
  void OnHotKey(int id);
  void HotKeyPauseRecord();
  void HotKeyStopRecord();
  void OnBtnPause();
  // Every stop request: the first one of a recording stops it, later ones do nothing.
  void OnBtnStop();
  // The stop's work under the busy tip, then the chapter in the course list; the state is
  // stopping throughout.
  void SaveRecording();
  // What the station's part lacks, told to the teacher (or, with no display, logged).
  using Tell = std::function<void(const std::wstring& text)>;
  // On the stop worker: the recorders stopped, the station's part taken, the chapter's files
  // finished.
  recordwindow::ChapterFinishOutcome FinishRecording(const recordwindow::ChapterFinishPlan& plan,
                                                     bool archiveListening,
                                                     recording::CRecordFileReceiver& receiver, const Tell& tell);
  // A station in mode 0 hands its archive over: its listener opens before the stop command.
  bool ListenForArchive(recording::CRecordFileReceiver& receiver);
  // What the stop does with this recording's chapter (its journal holds the same).
  recordwindow::ChapterFinishPlan FinishPlan() const;
  void HotKeyMarkRecord();
  void InitChapterDescription(const std::wstring& chapterDir, const std::wstring& chapterName);
  // A fresh description of the chapter (the window's at the start, the fallback at a stop).
  void CreateChapterDescription(const std::wstring& chapterDir, const std::wstring& chapterName,
                                const std::wstring& teacherName, const std::wstring& copyright);
  void ShowRecordingControls(bool recording);
  void EnableDeviceLists(bool enable);
  void OnBack();
  void OnBtnClose();
  void Leave(platform::bus::MessageId message, int code);
  void UpdateStartButton();
  void PauseRecorders();
  void ResumeRecorders();

  // Teacher station (RecordDlgStation.cpp).
  bool IsStation() const { return options_.remoteRecord == 1; }
  void StartStationDiscovery();
  void ShowStationPane();
  void ShowAudioDeviceError();
  void OnBtnDrop();
  void OnBtnRemoteConnect();
  void OnStationPreviewResult(int attempt, int code);
  void OnLinkTimeOut();
  void RestartTeacherAudioPreview();
  // On the stop worker, after the recorders stopped: the stop command, then in mode 0 the
  // station's archive and its description (or the fallback one). What of it did not come.
  recordwindow::StationGaps FinishStationRecording(const std::string& chapter, bool archiveListening,
                                                   recording::CRecordFileReceiver& receiver, const Tell& tell);
  void InitFallbackChapterDescription();
  void EndStation();
  bool InputActs(recordwindow::RecordInput input) const {
    return recordwindow::DecideInput(input, session_->State()) == recordwindow::InputFate::Acts;
  }
  bool UsesCamera() const { return options_.recordModel != 2; }
  bool UsesScreen() const { return options_.recordModel != 1; }

  Options options_;
  platform::x11::GlobalHotKeys hotKeys_;
  std::unique_ptr<QSocketNotifier> hotKeyNotifier_;
  platform::devices::DeviceMonitor devices_;
  std::unique_ptr<QSocketNotifier> deviceNotifier_;
  CDockDlg* dock_ = nullptr;  // while a local screen recording runs
  platform::bus::WParam sizeType_ = 0;  // of the last WM_SIZE
  bool restoreAsked_ = false;           // the restore question is open
  slidelink::CSlideShareMemory slideLink_;  // reopened at every start
  slidelink::SlideDebounce slideDebounce_;
  int slideCounter_ = 0;
  std::unique_ptr<CAVRecorder> camera_, screen_;
  std::unique_ptr<recording::CTelAVRecorder> teacher_;
  std::unique_ptr<recordwindow::RecorderPort> cameraPort_, screenPort_, teacherPort_;
  std::unique_ptr<recordwindow::RecordSession> session_;
  CWindowTitleTree description_;
  std::vector<std::wstring> cameras_, microphones_;  // as the two lists show them
  bool devicesChangedWhileRecording_ = false;         // a refresh waits for the stop
  std::wstring endedBy_;  // why a recording the teacher did not stop ended, for the stop's message
  std::optional<int> toldPreviewCode_;  // a device loss the stop's message told already
  bool filling_ = false;
  recordwindow::PreviewRound previews_;
  bool running_ = false;  // recording and not paused; cleared at a stop's first moment
  bool leftForSession_ = false;  // the session's end has asked the window to quit
  int recordSeconds_ = 0;
  std::wstring startTimeText_;
  std::wstring chapterDir_, courseDir_, courseName_;
  recordwindow::StationLink link_;
  recordwindow::StationFinder finder_;
  bool stationConnected_ = false;  // the station's stream previews
  int stationAttempt_ = 0;         // numbers the stream starts, so a late result is known
};
