// FFmpeg set-up shared by every recorder of the process: device registration and the one
// bridge from FFmpeg's log to glog.
#pragma once

#include <string>

namespace recording {

// Registers the capture devices and routes FFmpeg's messages of warning level and above to
// glog (warnings as WARNING, errors as ERROR), one glog line per FFmpeg line. Safe to call from
// any thread, any number of times; the work is done once per process.
void InitFFmpeg();

// FFmpeg's text for an error code, or the C library's for the negated code.
std::string FfmpegErrorText(int code);

// One log line: text, ": ", the error text, "Code:" and the code.
void LogFFmpegError(const std::string& text, int code);

}  // namespace recording
