#include "media/FfmpegLog.h"

#include <glog/logging.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace recording {
namespace {

// FFmpeg hands a line over in pieces; each thread collects its own until the line feed.
void LogBridge(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_WARNING) return;
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char line[1024];
  const int length = av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &printPrefix);
  if (length < 0) return;
  pending += line;
  // A message longer than the buffer comes cut off, without its line feed: it ends here, so
  // the next one is not glued to it.
  const bool cut = length >= int(sizeof line);
  if (cut) printPrefix = 1;
  if (pending.empty() || (!cut && pending.back() != '\n')) return;
  if (pending.back() == '\n') pending.pop_back();
  if (level <= AV_LOG_ERROR) {
    LOG(ERROR) << "ffmpeg: " << pending;
  } else {
    LOG(WARNING) << "ffmpeg: " << pending;
  }
  pending.clear();
}

}  // namespace

void InitFFmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    avdevice_register_all();
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(LogBridge);
  });
}

std::string FfmpegErrorText(int code) {
  char text[128] = {};
  if (av_strerror(code, text, sizeof text) < 0) return std::strerror(-code);
  return text;
}

void LogFFmpegError(const std::string& text, int code) {
  LOG(INFO) << text << ": " << FfmpegErrorText(code) << "Code:" << code;
}

}  // namespace recording
