// What the upload worker posts to the window that owns the task. It only posts (never sends,
// never shows a message box); each record is made on the heap and the receiver owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using UploadPostFn =
    std::function<void(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

// WM_USER + 4099, wParam a new UploadProgress: the progress in 1/10000 grew, or the notice
// changed.
inline constexpr std::uint32_t kUploadProgressMessage = 0x1403;
// WM_USER + 4100, wParam a new UploadCompletion: the run ended; exactly once per run.
inline constexpr std::uint32_t kUploadCompleteMessage = 0x1404;

// The task's states; the numbers are what the main window compares. Nothing pauses or resumes
// a task, so TS_RESUMED and TS_PAUSED are never entered.
enum TaskState : int {
  TS_STOPPING = 0,
  TS_STOPPED = 1,
  TS_READY = 2,
  TS_RUNNING = 3,
  TS_RESUMED = 4,
  TS_PAUSED = 5,
  TS_DONE = 6,
  TS_FAILED = 7,
};

// Also posted, with the fraction so far, when what the row says besides it changes.
struct UploadProgress {
  std::uint64_t runId = 0;
  double fraction = 0;  // bytes counted / total, at most 0.9999
  std::wstring coursePath;
  // While a file waits or retries: a short word in place of the percentage ("等待网络",
  // "重试中"); empty: the percentage.
  std::wstring notice;
  std::wstring reason;  // the sentence behind it, for the row's tip; empty: nothing to tell
};

struct UploadCompletion {
  std::uint64_t runId = 0;  // compare with CUploadTask::runId(): an older run's end is stale
  int state = TS_FAILED;    // TS_DONE, TS_FAILED or TS_STOPPING
  std::wstring localPath;
  std::wstring shareUrl;   // with TS_DONE
  std::wstring errorText;  // why the share step failed, else empty
};
