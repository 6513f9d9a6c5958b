// The usage-event reporter: any thread queues events; a sender on a worker thread of its own
// sends them to the statistics endpoint every few minutes, one GET per event, and keeps what it
// could not send in the event file for a later run. Queuing never waits on the network;
// Shutdown() aborts a running transfer before it joins the sender.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogEvent.h"
#include "MachineFacts.h"
#include "SystemInfo.h"
#include "UsageEvents.h"
#include "http/client.h"

class CLogCollect {
 public:
  struct Options {
    std::string statisticsBase;  // the endpoint followed by "/1.was?info="; empty: reporting off
    std::string ipLookupBase;    // the IP-lookup service; empty: the address stays unknown
    std::string eventFilePath;   // "logcol"
    std::string lockName = "logcol.lock";  // taken by the sender and the exit path
    std::chrono::milliseconds period{300000};
    std::chrono::milliseconds connectTimeout{1000};
    std::chrono::milliseconds totalTimeout{2000};
    std::chrono::milliseconds exitLockWait{3000};
    std::size_t maxEventsPerRun = 1000;
    // The event file keeps the newest this many; older ones are dropped (and counted in the log).
    std::size_t maxEventsInFile = 10000;
    std::string appVersion;      // "major.minor.build.revision"
    std::function<MachineFacts()> readMachine = [] { return ReadMachineFacts(); };

    // From the settings "statistics.endpoint" and "iplookup.address", the per-user data folder
    // and the build's version.
    static Options FromSettings();
  };

  // "<endpoint>/1.was?info=", or empty for an empty endpoint.
  static std::string StatisticsBaseFor(std::string endpoint);

  // The process-wide reporter, made from the settings on the first call, its sender started.
  // Never destroyed: the console's exit calls Shutdown() after queuing "appEnd".
  static CLogCollect* GetInstance();

  explicit CLogCollect(Options options);
  ~CLogCollect();  // Shutdown()
  CLogCollect(const CLogCollect&) = delete;
  CLogCollect& operator=(const CLogCollect&) = delete;

  // Queues an event with a new identifier, the logged-in user and the local time. An empty
  // code queues nothing; so does everything while reporting is off.
  void AddEvent(std::wstring code, std::wstring desc, std::wstring courseName);
  void AddEvent(const UsageEvent& event, std::wstring courseName = {}) {
    AddEvent(event.code, event.desc, std::move(courseName));
  }
  // The "upload" / "上传" event of a finished course upload, with its error when it failed.
  void AddUploadEvent(std::wstring courseName, std::wstring errorCode, std::wstring errorMsg);

  // The primary screen's size for the machine description; the start-up sets it on the GUI
  // thread before the first send.
  void SetScreenSize(int width, int height);

  // The console's start-up (on the GUI thread, with the primary screen's size) and exit: the
  // process-wide reporter with "appStart" queued; "appEnd" queued and Shutdown().
  static void OnAppStart(int screenWidth, int screenHeight);
  static void OnAppExit();

  // Starts the sender thread (a pass every period). GetInstance() does it.
  void Start();

  // One sender pass on the calling thread: takes the queue and the event file, sends, and keeps
  // what failed in the file. Returns at once when another pass runs.
  void SendThread();

  // Aborts a running pass, joins the sender, and appends every event not sent to the event file
  // without network, so that the next start sends them. Idempotent.
  void Shutdown();

  bool reportingOn() const { return !options_.statisticsBase.empty(); }
  std::size_t queuedCount() const;
  SystemInfo systemInfo() const;  // empty until the first pass collected it

 private:
  // The events of the event file, at most as many as one pass takes besides `alreadyHeld`.
  struct FileEvents {
    std::vector<LogEvent> events;
    std::vector<std::string> unread;  // lines beyond this pass's share; they stay in the file
    bool read = false;                // false: the file exists but could not be read
    bool existed = false;
    bool badLines = false;
  };

  void Run();
  // Appends to the queue, or after Shutdown() straight to the event file.
  void Queue(LogEvent event);
  // One GET with the reporter's time-outs, redirects followed and the exit's abort hook; a
  // failed transfer is logged and clears g_bOnline.
  http::Response SendGetRequest(std::string url) const;
  std::string GetPublicIp() const;  // kUnknownIp when the lookup fails
  FileEvents ReadEventFile(std::size_t alreadyHeld) const;
  void CollectSystemInfo();  // once, on the first pass
  std::vector<LogEvent> TakeQueue();
  void Requeue(std::vector<LogEvent> events);
  bool AppendToEventFile(const std::vector<std::string>& lines) const;
  // Replaces the event file (0600) with `lines`, the newest maxEventsInFile of them.
  bool WriteEventFile(std::vector<std::string> lines) const;
  // Sends one event; true when the endpoint took it. A failed transfer clears g_bOnline.
  bool SendEvent(const LogEvent& event, const SystemInfo& info);
  bool Aborted() const { return abort_.load(); }

  const Options options_;

  mutable std::mutex queueMutex_;
  std::vector<LogEvent> queue_;
  bool shutDown_ = false;  // guarded by queueMutex_

  mutable std::mutex infoMutex_;
  bool infoReady_ = false;
  SystemInfo info_;
  int screenWidth_ = 0;
  int screenHeight_ = 0;

  std::atomic<bool> sending_{false};
  std::atomic<bool> abort_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by wakeMutex_
  std::thread worker_;
};
