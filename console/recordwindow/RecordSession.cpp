/*
 * Takes one or two recorders and a timeline through start, pause, resume and stop, with the atomic
 * g_nRecordState as the gate for pausing, resuming and stopping. A stop has three steps in order:
 * BeginStop freezes the length and closes the gate, Stop waits for the recorders, EndStop opens
 * the gate again. The state stays stopping between the last two, so the chapter can be written
 * while pause and resume do nothing.
 */
#include "RecordSession.h"

#include <glog/logging.h>

#include <cstdio>
#include <thread>

#include "HotKeyGate.h"
#include "crash/CrashReport.h"

std::atomic<int> g_nRecordState{0};

namespace recordwindow {

// The unused recorder's pointer is dropped here, so the rest of the class tests for null instead
// of asking the mode again.
RecordSession::RecordSession(int recordModel, RecorderPort* camera, RecorderPort* screen,
                             RecordTimeline::Clock clock)
    : recordModel_(recordModel),
      camera_(recordModel == 2 ? nullptr : camera),
      screen_(recordModel == 1 ? nullptr : screen),
      timeline_(clock ? RecordTimeline(std::move(clock)) : RecordTimeline()) {}

std::vector<RecorderPort*> RecordSession::Used() const {
  std::vector<RecorderPort*> used;
  if (camera_) used.push_back(camera_);
  if (screen_) used.push_back(screen_);
  return used;
}

int RecordSession::Start(const std::string& chapterFolder, int screenWidth, int screenHeight) {
  LOG(INFO) << "CRecordDlg::StartRecord";
  const std::string data = chapterFolder + "/data/";
  outputs_.clear();
  std::vector<RecorderPort*> started;
  bool ok = true;
  if (camera_) {
    camera_->SetUseOutputSize(true);
    camera_->SetOutputSize(640, 480);
    camera_->SetOutputFile(data + "video.mp4");
    camera_->SetBitRate(600000, 200000, 800000);
    camera_->SetFrameRate(25);
    // A recorder that returns 0 enters both lists, and the roll-back below works from these lists
    // alone. When the camera fails, the screen is not even configured.
    if (camera_->StartRecord() == 0) {
      started.push_back(camera_);
      outputs_.push_back(data + "video.mp4");
    } else {
      ok = false;
    }
  }
  if (ok && screen_) {
    if (recordModel_ == 0) screen_->SetVideoDevice("desktop", 1);
    screen_->SetUseOutputSize(false);
    screen_->SetOutputSize(screenWidth, screenHeight);
    screen_->SetOutputFile(data + "screen.mp4");
    screen_->SetBitRate(600000, 200000, 2000000);
    screen_->SetFrameRate(5);
    if (screen_->StartRecord() == 0) {
      started.push_back(screen_);
      outputs_.push_back(data + "screen.mp4");
    } else {
      ok = false;
    }
  }
  if (!ok) {
    // Half a recording is no recording: what did start is ended and its file removed.
    for (RecorderPort* r : started) r->StopRecord();
    for (const std::string& file : outputs_) std::remove(file.c_str());
    outputs_.clear();
    g_nRecordState = kStateIdle;
    LOG(ERROR) << "开始录制失败";
    return -1;
  }
  // The clock starts after the recorders, so the time they took to start is not counted.
  timeline_.Start();
  g_nRecordState = kStateRecording;
  return 0;
}

void RecordSession::Pause() {
  if (g_nRecordState != kStateRecording) return;
  for (RecorderPort* r : Used()) r->Pause();
  timeline_.Pause();
  g_nRecordState = kStatePaused;
}

void RecordSession::Resume() {
  if (g_nRecordState != kStatePaused) return;
  for (RecorderPort* r : Used()) r->Resume();
  timeline_.Resume();
  g_nRecordState = kStateRecording;
}

bool RecordSession::BeginStop() {
  const int state = g_nRecordState;
  if (state != kStateRecording && state != kStatePaused) return false;
  // Paused at 10 s and stopped at 60 s: Resume adds 50 s to the paused total, Pause then holds the
  // time at 60 s, and Seconds gives 60 − 50 = 10 from here on.
  if (state == kStatePaused) timeline_.Resume();  // the pause ends where the recording ends
  timeline_.Pause();  // the length stands from here
  g_nRecordState = kStateStopping;
  return true;
}

void RecordSession::Stop() {
  // The result is ignored on purpose: false may mean that the window has already begun this stop,
  // and the recorders still have to be stopped.
  BeginStop();
  std::vector<std::thread> stops;
  for (RecorderPort* r : Used()) {
    stops.push_back(StartCrashGuardedThread(r == camera_ ? "stop-camera" : "stop-screen",
                                            [r] { r->StopRecord(); }));
  }
  // The threads hold bare recorder pointers, so the recorders must live until these joins return.
  for (std::thread& t : stops) t.join();
}

void RecordSession::EndStop() {
  if (g_nRecordState == kStateStopping) g_nRecordState = kStateIdle;
}

}  // namespace recordwindow
