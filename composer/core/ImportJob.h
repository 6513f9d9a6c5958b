// ImportJob: the import of a new course's material. Two workers run at once: the video is
// copied into "001/data/video.mp4" (rewritten with its index first when it is not so), and the
// presentation is exported to "001/images" and "001/thumb" through a SlideExporter. Half the
// progress is the slides', half the video's. Workers report; the owner (the import dialog)
// polls Percent(), asks the questions and ends.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComposerState.h"
#include "SlideExporter.h"

namespace composer {

enum class VideoCopy { Running, Copied, Failed, Stopped };

struct ImportOptions {
  std::wstring presentation;
  std::wstring video;
  std::wstring courseFolder;
  SlideExporter* exporter = nullptr;
  // From the export worker: the presentation could not be opened and another try is left.
  // The owner answers with RetryExport or GiveUpExport.
  std::function<void()> openFailed;
  // From the video worker, once, when the copy failed (not when it was stopped).
  std::function<void()> copyFailed;
  // Once, from a worker, when both jobs are over: 1 when the slides were exported and the
  // video copied, else 2. Not called after Cancel.
  std::function<void(int)> finished;
  int exportTries = 3;
  // Tests: runs on the video worker after each copied chunk.
  std::function<void()> afterCopyStep;
};

class ImportJob {
 public:
  explicit ImportJob(ImportOptions options);
  ~ImportJob();  // cancels and joins
  ImportJob(const ImportJob&) = delete;
  ImportJob& operator=(const ImportJob&) = delete;

  void Start();
  // Stops both jobs and joins every worker; late slide reports are dropped. The owner removes
  // the course folder afterwards.
  void Cancel();
  // The owner's answer to openFailed. Giving up, like any export that does not begin, also
  // stops the video copy.
  void RetryExport();
  void GiveUpExport();

  int Percent() const;             // 0 .. 100
  bool Copying() const { return copying_; }
  VideoCopy Video() const { return video_; }
  // The exported slides in order; slide 1 starts at 00:00:00.
  std::vector<TimeNode> Slides() const;

  static std::wstring TargetVideo(const std::wstring& courseFolder);

 private:
  static void OnSlide(int index, int count, const wchar_t* path, int code, void* user);
  void CopyVideo();
  void ExportSlides();
  void EndExport(bool ok);
  void WorkerDone();

  const ImportOptions options_;
  std::atomic<bool> copying_{false};
  std::atomic<VideoCopy> video_{VideoCopy::Running};
  std::atomic<int> videoProgress_{0};
  std::atomic<int> slideProgress_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<int> workersLeft_{2};
  std::atomic<int> tries_{0};

  mutable std::mutex mutex_;  // the slides, the export's end and the report flag
  bool accepting_ = true;        // slide reports are taken
  bool slidesComplete_ = false;  // the last slide was reported
  bool exportFailed_ = false;    // a failure was reported
  bool reported_ = false;        // the export's outcome is counted
  double accumulated_ = 0;
  std::vector<TimeNode> slides_;

  std::thread copyThread_;
  std::thread exportThread_;
  std::thread exporterWorker_;  // the exporter's own, joined by the export thread
};

}  // namespace composer
