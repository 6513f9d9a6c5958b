// recording_crash_child local|local-pause|teacher|teacher-pause CHAPTER: records as the
// recording window does, into CHAPTER/data, until it is killed. It creates the chapter's
// description and progress journal first, then writes CHAPTER/started once the recording has its
// first picture (the -pause modes: pause 1.8 s after the start, then write CHAPTER/paused).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "ClientSocket.h"
#include "TelAVRecorder.h"
#include "TestStation.h"
#include "course/WindowTitleTree.h"
#include "media/RecordingJournal.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

[[noreturn]] void RecordUntilKilled(const std::string& chapter) {
  platform::WriteFileAtomic(chapter + "/started", "");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

int RecordLocal(const std::string& chapter, const std::string& data, bool pause) {
  CAVRecorder r;
  r.SetVideoDevice(platform::ToUtf8(recording::kTestCameraName), 0);
  r.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
  if (r.StartPreview() != 0) return 1;
  r.SetUseOutputSize(true);
  r.SetOutputSize(640, 480);
  r.SetBitRate(600000, 200000, 800000);
  r.SetFrameRate(25);
  r.SetOutputFile(data + "/video.mp4");
  if (r.StartRecord() != 0) return 1;
  if (pause) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    r.Pause();
    platform::WriteFileAtomic(chapter + "/paused", "");
  }
  RecordUntilKilled(chapter);
}

int RecordTeacherStream(const std::string& chapter, const std::string& data, bool pause) {
  recording::CTelAVRecorder r;
  r.SetStreamPort(0);
  r.SetAudioDevice(platform::ToUtf8(recording::kTestMicrophoneName));
  if (r.ListenDataLink() != 0) return 1;
  station::StationOptions options;
  options.streamPort = r.StreamPort();
  options.frameIntervalMs = 200;  // real time: pictures and sound last alike
  station::TestStation station(options);
  recording::CClientSocket commands;
  if (!station.Start() || !commands.ConnectStation(options.address, station.CommandPort(), 2000) ||
      !commands.SendCommand(teacherlink::Command::StartPreview) || r.StartPreview(options.address) != 0) {
    return 1;
  }
  r.SetOutputFile(data + "/screen.mp4");
  if (r.StartRecord() != 0 || !commands.SendCommand(teacherlink::Command::StartRecord, 1)) return 1;
  // The recording starts at the station's next key frame.
  while (r.PacketsWritten() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (pause) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    r.Pause();
    platform::WriteFileAtomic(chapter + "/paused", "");
  }
  RecordUntilKilled(chapter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s local|local-pause|teacher|teacher-pause CHAPTER\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], chapter = argv[2], data = chapter + "/data";
  std::filesystem::create_directories(data);
  platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
  // What the recording window keeps on the disk from the start.
  CWindowTitleTree description;
  description.SetXmlPath(platform::FromUtf8(data + "/tavixPresentation.xml"));
  description.SetMarkXmlPath(platform::FromUtf8(data + "/mark.xml"));
  if (!description.CreateXml() || !description.CreateMarkXml()) return 1;
  recording::RecordingJournal journal(data);
  if (!journal.Set(recording::RecordingJournal::kCourse, "期中复习") ||
      !journal.Set(recording::RecordingJournal::kChapter, "第一章")) {
    return 1;
  }
  if (mode == "teacher" || mode == "teacher-pause") {
    return RecordTeacherStream(chapter, data, mode == "teacher-pause");
  }
  return RecordLocal(chapter, data, mode == "local-pause");
}
