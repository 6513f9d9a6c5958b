// The teacher-stream recorder as the session's screen recorder: it only takes its file and the
// start, pause, resume and stop; the station sets the picture's size and rate.
#pragma once

#include "RecordSession.h"
#include "TelAVRecorder.h"

namespace recordwindow {

class TeacherStreamPort : public RecorderPort {
 public:
  explicit TeacherStreamPort(recording::CTelAVRecorder& r) : r_(r) {}
  void SetVideoDevice(const std::string&, int) override {}
  void SetUseOutputSize(bool) override {}
  void SetOutputSize(int, int) override {}
  void SetOutputFile(const std::string& path) override { r_.SetOutputFile(path); }
  void SetBitRate(int, int, int) override {}
  void SetFrameRate(int) override {}
  int StartRecord() override { return r_.StartRecord(); }
  int StopRecord() override { return r_.StopRecord(); }
  int Pause() override { return r_.Pause(); }
  int Resume() override { return r_.Resume(); }

 private:
  recording::CTelAVRecorder& r_;
};

}  // namespace recordwindow
