// What the station's hidden dialog owns and decides, without a window: the console's link and
// its commands, the screen stream, the slide record and the archive's hand-over. Everything
// here runs on the GUI thread; the link's and the stream's threads reach it only through the
// `post` hook, and the archive's transfer runs on a worker of its own (texts that arrive
// meanwhile wait their turn, nothing on the GUI thread waits for it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AVRecorder.h"
#include "CommandLink.h"
#include "RecordArchive.h"
#include "SlideRecord.h"
#include "StationTexts.h"
#include "platform/logging.h"
#include "teacherlink/LinkSettings.h"
#include "teacherlink/LinkWire.h"

namespace tutorstation {

inline constexpr char kBalloonStarted[] = "教师端已开启";
inline constexpr char kBalloonConnected[] = "Vorek控制端连接成功";
inline constexpr char kBalloonDisconnected[] = "Vorek控制端已断开";
inline constexpr char kBalloonStreamFailed[] = "Vorek控制端连接异常,请重新连接";
inline constexpr std::int64_t kUnknownTextsToldEveryMs = 10000;
inline constexpr std::size_t kUnknownTextShown = 64;  // bytes of such a text in the log
// A console may start and stop records many times a second: their steps are logged for at
// most one record in this time.
inline constexpr std::int64_t kRecordsLoggedEveryMs = 10000;

class StationSession {
 public:
  struct Options {
    std::string appData;     // ends with "/"
    std::string tempFolder;  // ends with "/"
    teacherlink::LinkPorts ports;
    std::string listenAddress;  // empty: every address
    recording::CaptureInput screen;
    int screenWidth = 0, screenHeight = 0;
    StreamSettings stream;
    SendBounds archive;
    int previewDelayMs = 1000;
  };
  struct Hooks {
    std::function<void(std::function<void()>)> post;            // to the GUI thread; never waits
    std::function<void(int ms, std::function<void()>)> after;   // a GUI-thread single shot
    std::function<void(const std::string& title, const std::string& body)> balloon;
    std::function<void(bool connected)> connectedChanged;       // tray icon, discovery on/off
    std::function<std::optional<std::string>()> visibleSlide;   // the slide-link block's slot
    std::function<std::int64_t()> nowMs;                        // monotonic
    std::function<std::string(const char* format)> localTime;   // strftime of now
    std::function<void(Notice kind, const std::string& text)> message;  // a failure the teacher must see
    std::function<void()> stateChanged;                         // state() or the console changed
  };
  enum class State { kWaiting, kConnected, kRecording, kSending };

  StationSession(Options options, Hooks hooks);
  ~StationSession();
  StationSession(const StationSession&) = delete;
  StationSession& operator=(const StationSession&) = delete;

  // Listens for the console; false when the command port cannot be had.
  bool Start();
  std::uint16_t commandPort() const { return link_.port(); }

  void OnAddinText(const char* data, std::size_t size) { record_.OnAddinText(data, size); }

  // Leaving the station: a running record is sent when a console is connected, else kept as an
  // unsaved archive; `done` runs (on the GUI thread) once that is over.
  void Exit(std::function<void()> done);

  State state() const;
  bool connected() const { return connected_; }
  const std::string& consoleAddress() const { return console_; }
  bool recordUnsaved() const { return record_.active() || stopping_; }
  int recordMode() const { return recordMode_; }
  const SlideRecord& record() const { return record_; }
  // Whether the latest record's steps (and the state lines they bring) are logged.
  bool recordLogged() const { return recordLogged_; }
  const CAVRecorder& streamer() const { return streamer_; }

 private:
  void Post(std::function<void()> fn);
  void OnConnected(const std::string& peer);
  void TakeTexts();
  void OnText(const std::string& text);
  void NoteUnknownText(const std::string& text);
  void OnClosed();
  void OnStreamEnded(CAVRecorder::End why);
  void Dispatch(const teacherlink::ParsedCommand& command);
  void StartPreview();
  void StopRecord(std::function<void()> then);
  void OnArchiveSent(const SendOutcome& outcome, std::function<void()> then);
  void Tell(Notice kind, const std::string& text);
  void Changed();
  void KeepUnsaved();
  // Keeps `archive` under its unsaved name; tells the teacher `failure` (when not empty) with
  // where it is, and which older records the bound removed.
  void KeepArchive(const std::string& archive, const std::string& failure);
  std::string Stamp() const { return hooks_.localTime("%Y%m%d%H%M%S"); }

  Options options_;
  Hooks hooks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted work checks it
  SlideRecord record_;
  CAVRecorder streamer_;
  CommandLink link_;
  std::thread sender_;
  bool connected_ = false;
  std::string console_;
  int recordMode_ = 1;  // until the first START_RECORD
  bool stopping_ = false;
  platform::LogRate unknownTexts_{kUnknownTextsToldEveryMs};
  platform::LogRate records_{kRecordsLoggedEveryMs};
  std::uint64_t recordsLoggedSoFar_ = 0;
  bool recordLogged_ = true;
};

// The state as the teacher reads it: "等待控制端连接", "已连接控制端 <address>", ...
std::string StateLine(StationSession::State state, const std::string& console);

}  // namespace tutorstation
