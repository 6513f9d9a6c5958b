// When a capture thread gives its input up: the input ended (AVERROR_EOF, or the device is
// gone) or every read failed for a bound (2 s), with no packet between. Until then a failed
// read is retried; the thread then tells its owner once and reads that input no more.
#pragma once

#include <chrono>
#include <string>

#include "WindowPost.h"

namespace recording {

inline constexpr std::chrono::milliseconds kCaptureFailureBound{2000};

class CaptureFailureWatch {
 public:
  explicit CaptureFailureWatch(std::chrono::milliseconds bound = kCaptureFailureBound)
      : bound_(bound) {}

  // Notes the result of one read at `now`: true when the input counts as failed for good.
  // AVERROR(EAGAIN) (nothing yet) neither fails nor ends a run of failures; a packet does.
  bool Failed(int readResult, std::chrono::steady_clock::time_point now);

 private:
  std::chrono::milliseconds bound_;
  bool failing_ = false;
  std::chrono::steady_clock::time_point firstFailure_;
};

// Logs that a capture thread gave `inputName` up after `readResult` and posts
// kCaptureErrorMessage with `code` to the owner, when there is one.
void PostCaptureFailure(const PostMessageFn& post, int code, const std::string& inputName,
                        int readResult);

// The code of a failed write to a recording's file: kDiskFull when the disk (or the user's
// quota) is full, else kOutputWriteFailed.
int WriteFailureCode(int error);
// Logs that writing `path` failed with `error` and posts kCaptureErrorMessage with its code:
// the recording can go on no further.
void PostWriteFailure(const PostMessageFn& post, const std::string& path, int error);

}  // namespace recording
