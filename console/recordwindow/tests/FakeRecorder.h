// A recorder that notes its calls; StartRecord writes the output file (as a real one does) and
// gives the result it was told.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "RecordSession.h"

class FakeRecorder : public recordwindow::RecorderPort {
 public:
  explicit FakeRecorder(std::string name) : name_(std::move(name)) {}

  void SetVideoDevice(const std::string& device, int kind) override {
    Note("device " + device + " " + std::to_string(kind));
  }
  void SetUseOutputSize(bool on) override { Note(std::string("fit ") + (on ? "on" : "off")); }
  void SetOutputSize(int w, int h) override { Note("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void SetOutputFile(const std::string& path) override {
    file_ = path;
    Note("file " + path.substr(path.rfind('/') + 1));
  }
  void SetBitRate(int b, int lo, int hi) override {
    Note("rate " + std::to_string(b) + " " + std::to_string(lo) + " " + std::to_string(hi));
  }
  void SetFrameRate(int fps) override { Note("fps " + std::to_string(fps)); }
  int StartRecord() override {
    Note("start");
    if (startResult == 0) std::ofstream(file_) << "recording";
    return startResult;
  }
  int StopRecord() override { Note("stop"); return 0; }
  int Pause() override { Note("pause"); return 0; }
  int Resume() override { Note("resume"); return 0; }

  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int startResult = 0;

 private:
  void Note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::string name_;
  std::string file_;
  mutable std::mutex mutex_;  // the stop runs on a thread of its own
  std::vector<std::string> calls_;
};
