/*
 * Decides when a failing input is given up, and turns a capture or write failure into one log line
 * and one posted message. The watch holds only the start of the current run of failures; read
 * results and times come from its caller. The posting functions stop nothing themselves, so the
 * calling thread has to leave its own loop.
 */
#include "CaptureFailure.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include "media/FfmpegLog.h"
#include "media/RecordError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace recording {

bool CaptureFailureWatch::Failed(int readResult, std::chrono::steady_clock::time_point now) {
  if (readResult >= 0) {
    failing_ = false;
    return false;
  }
  if (readResult == AVERROR(EAGAIN)) return false;
  // An input at its end, or a device unplugged, gives nothing more however often it is read.
  if (readResult == AVERROR_EOF || readResult == AVERROR(ENODEV)) return true;
  if (!failing_) {
    failing_ = true;
    firstFailure_ = now;
  }
  // With the 2000 ms bound, failures at 0, 900 and 1999 ms return false and one at 2000 ms returns
  // true.
  return now - firstFailure_ >= bound_;
}

void PostCaptureFailure(const PostMessageFn& post, int code, const std::string& inputName,
                        int readResult) {
  LOG(WARNING) << "CODE:" << code << ", " << inputName << " is read no more: "
               << FfmpegErrorText(readResult);
  if (post) post(kCaptureErrorMessage, static_cast<std::uintptr_t>(code), 0);
}

// Expects a positive errno value; FFmpeg's negated form of ENOSPC would match neither test and
// come out as kOutputWriteFailed.
int WriteFailureCode(int error) {
  return error == ENOSPC || error == EDQUOT ? kDiskFull : kOutputWriteFailed;
}

void PostWriteFailure(const PostMessageFn& post, const std::string& path, int error) {
  const int code = WriteFailureCode(error);
  LOG(ERROR) << "CODE:" << code << ", " << path << " cannot be written: " << std::strerror(error);
  if (post) post(kCaptureErrorMessage, static_cast<std::uintptr_t>(code), 0);
}

}  // namespace recording
