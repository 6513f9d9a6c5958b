// Publishing courses: command 3 (publish, cancel, share by Status), the publish queue and the
// one upload task the main window keeps for its whole life. The head of the queue is the
// course being uploaded; every end of an upload starts the next head. Effects outside the
// queue (message boxes, the share dialog, the QR picture, usage events, saving the list) are
// hooks, so tests drive it without a window or a network.
//
// Threads: everything runs on the main window's thread. The task's worker only posts its
// progress and its end, which the window hands to OnUploadPercentChange / OnUploadComplete.
#pragma once

#include "TavixYunApi.h"
#include "UploadMessages.h"

#include "course/CourseList.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

struct UsageEvent;

// The upload task as the queue drives it: CUploadTask in the console, a stand-in in tests.
class UploadPort {
 public:
  virtual ~UploadPort() = default;
  virtual void Init(std::shared_ptr<TavixYunApi> api, std::wstring localPath,
                    std::wstring remotePath, UploadPostFn owner) = 0;
  virtual int start() = 0;  // 1 started
  virtual int stop() = 0;   // returns once the worker has ended
  virtual bool IsIdle() const = 0;
  virtual bool IsRunning() const = 0;
  virtual std::uint64_t runId() const = 0;
};

// CUploadTask behind the port.
std::unique_ptr<UploadPort> MakeCourseUploadTask();

// The course folder of a path inside a course: cut before "/001/TavixFlash/data" or
// "/001/data"; anything else as it is.
std::wstring GetCourseFolderFromPath(const std::wstring& path);

class Publisher {
 public:
  struct UploadEntry {
    std::wstring path;
    std::wstring name;
  };

  struct Effects {
    std::function<std::shared_ptr<TavixYunApi>()> client;  // the logged-in client, or null
    std::function<bool()> ensureLogin;  // the login dialog when nobody is logged in; true: logged in
    std::function<bool()> recording;    // a recording runs (no dialogs then)
    std::function<void(const wchar_t* text, const wchar_t* caption, bool overMain)> message;
    std::function<int()> askRetry;      // the failure's question: 1 upload again
    std::function<void(const CourseRecord&)> showShare;  // the share dialog, modal
    std::function<void(const UsageEvent&, const std::wstring& course)> recordEvent;
    std::function<void(const std::wstring& course)> uploadEvent;
    std::function<int(const std::string& link, const std::string& path)> writeQr;
    std::function<void()> listChanged;
    std::function<void()> saveList;
    UploadPostFn post;  // where the task's worker posts
  };

  Publisher(CourseList& list, std::unique_ptr<UploadPort> task, Effects effects);

  // Command 3 for a copy of a record of the list.
  void Command(const CourseRecord& course);

  void AddCourseUpload(const CourseRecord& course);
  // 0 started (or nothing to do), -1 the course is not in the list, or nobody is logged in (then
  // every queued course is broken off, Status 2, and the queue empty).
  int StartUpload();
  void StopUpload(const std::wstring& coursePath);
  // Every course of the queue cancelled as the publish button cancels one (Status 0), the
  // upload under way stopped: on return none of them sends a request any more.
  void CancelAll();
  void StopAllUploads();
  int OnUploadPercentChange(std::unique_ptr<UploadProgress> progress);
  int OnUploadComplete(std::unique_ptr<UploadCompletion> completion);

  const std::deque<UploadEntry>& Queue() const { return queue_; }

 private:
  CourseRecord* Find(const std::wstring& path) const;
  void Publish(CourseRecord& course);
  void Share(const CourseRecord& course);
  void Event(const UsageEvent& event, const std::wstring& course);

  CourseList& list_;
  std::unique_ptr<UploadPort> task_;
  Effects effects_;
  std::deque<UploadEntry> queue_;
};

// What a failed upload tells when its course folder went meanwhile (deleted or renamed).
extern const wchar_t* const kCourseFolderGoneMessage;

// The text the publish command shows for a name that may not become a folder name.
extern const wchar_t* const kSpecialCharacterMessage;
