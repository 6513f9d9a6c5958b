// One course's publication on the cloud service: a worker thread walks the course folder (or
// takes the one file), stores every file by hash or in parts through the shared client, asks
// for a share and keeps the link. Videos go first, so the descriptions uploaded after them
// already hold the videos' cloud paths. Progress and the end reach the owner as posted
// messages (UploadMessages.h).
//
// Threads: the owner's thread calls Init, start, stop and the state getters; the worker runs
// the upload. `stopping` and the state are atomics. A stop is cooperative: every request's
// progress hook, the part reader, the hashing and the wait between attempts notice it, and
// stop() joins the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "TavixYunApi.h"
#include "UploadBlocks.h"
#include "UploadMessages.h"

class CLogCollect;

class CUploadTask : private PartReaderHost {
 public:
  struct Options {
    int retryCount = 1000;  // further attempts per file after a failed one
    std::chrono::milliseconds retryDelay{2000};
    CLogCollect* usage = nullptr;  // null: the process-wide reporter
  };

  CUploadTask() : CUploadTask(Options{}) {}
  explicit CUploadTask(Options options);
  ~CUploadTask();  // a running worker is stopped and joined
  CUploadTask(const CUploadTask&) = delete;
  CUploadTask& operator=(const CUploadTask&) = delete;

  // Prepares the task for one course (TS_READY) and starts a new run id. A worker still
  // running is stopped and joined first; its completion carries the old run id.
  void Init(std::shared_ptr<TavixYunApi> api, std::wstring localPath, std::wstring remotePath,
            UploadPostFn owner);
  // 1: the worker started, or the task is TS_DONE already; 0: no logged-in client, or a worker
  // of this run exists (a failed run may be started again).
  int start();
  // Asks the worker to stop and waits until it has ended (TS_STOPPED). Always 1.
  int stop();

  bool IsRunning() const;
  bool IsIdle() const;
  int state() const { return m_state; }
  std::uint64_t runId() const { return runId_; }

 private:
  struct RunEnd {
    int state = TS_FAILED;
    std::wstring shareUrl;
    std::wstring errorText;
  };
  struct Attempt;
  // The multi-part upload under way for a file, kept across its attempts so that a new attempt
  // goes on with the parts the service holds.
  struct OpenUpload {
    UploadTicket ticket;
    Sha1Digest hash{};
    std::uint64_t size = 0;
  };

  void StopWorker();  // asks the worker to stop and joins it
  void upload_thread();
  RunEnd UploadCourse();
  // The share of the course (its config.xml then takes the link) or of the single file (no
  // config path).
  RunEnd Share(const std::string& basenames, const std::string& duration,
               const std::string& size, const std::wstring& configPath);
  bool CheckStopping() const;
  void PostCompleteMessage(const RunEnd& end);
  void WaitBeforeRetry();
  CLogCollect& usage() const;

  // One file: 0 stored, 1 a stop was noticed, -1 failed (UploadFile.cpp).
  int UploadFile(const std::string& localFile, const std::string& remotePath);
  Attempt TryUpload(const std::string& localFile, const std::string& remotePath,
                    FileBlocks& blocks, bool& hashed, std::optional<OpenUpload>& open);
  Attempt SendParts(const std::string& localFile, const std::string& remotePath,
                    const FileBlocks& blocks, std::optional<OpenUpload>& open);
  // Tells the owner what the row says besides the percentage (posted only when it changes).
  void Tell(std::wstring notice, std::wstring reason);
  void TellFailure(const Attempt& attempt, int failures);
  bool OpenUploadFile(const std::string& localFile);

  // PartReaderHost, also used by the requests' progress hooks.
  bool Stopping() const override { return stopping; }
  void ReportProgress(std::uint64_t bytes) override;
  TavixYunApi::StopCheck StopHook() const {
    return [this] { return stopping.load(); };
  }

  const Options options_;
  std::shared_ptr<TavixYunApi> m_api;
  std::atomic<int> m_state{TS_READY};
  std::atomic<bool> stopping{false};
  std::FILE* m_file = nullptr;  // worker only while it runs
  UploadPostFn m_owner;
  std::wstring m_remote_path;  // the course name: the cloud folder of its files
  std::wstring m_local_path;
  std::uint64_t runId_ = 0;
  // Worker only while it runs.
  std::uint64_t m_uploadsize = 0;
  std::uint64_t m_committed_size = 0;  // m_uploadsize after the last stored file
  std::uint64_t m_totle_size = 0;
  unsigned m_last_percent = 0;  // in 1/10000
  std::wstring m_notice;        // what the row says besides the percentage
  std::wstring m_reason;

  std::mutex waitMutex_;
  std::condition_variable wake_;  // ends the wait between attempts on a stop
  std::thread make_upload_thread;
};
