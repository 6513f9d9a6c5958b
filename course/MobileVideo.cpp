/*
 * Runs ffmpeg as a child process to combine two recordings into one MP4 and turns each kind of
 * failure into a message.
 */
#include "course/MobileVideo.h"

#include <glog/logging.h>

#include "platform/process.h"
#include "platform/text.h"

std::vector<std::string> MobileMuxArguments(const std::string& dataFolder, const std::string& output) {
  // Order matters, as ffmpeg applies an option to the file named next. The streams are copied
  // without re-encoding, faststart puts the index at the front for early playback, and -y
  // overwrites without asking.
  return {"-i", dataFolder + "/video.mp4", "-vn", "-i", dataFolder + "/screen.mp4",
          "-c:v", "copy", "-c:a", "copy", "-f", "mp4", "-movflags", "faststart", "-y", output};
}

MuxResult MuxMobileVideo(const std::string& ffmpeg, const std::string& dataFolder,
                         const std::string& output, std::chrono::seconds timeout) {
  MuxResult result;
  platform::ChildProcess child = platform::ChildProcess::Start(ffmpeg, MobileMuxArguments(dataFolder, output));
  if (!child.started()) {
    result.problem = platform::FromUtf8(ffmpeg) + L" 无法启动";
    LOG(ERROR) << "mobile copy: " << ffmpeg << " could not be started";
  } else if (std::optional<int> code = child.Wait(timeout); !code) {
    // After a timeout the child is still running and has to be ended here.
    child.Terminate();
    result.problem = platform::FromUtf8(ffmpeg) + L" 超时";
    LOG(ERROR) << "mobile copy: " << ffmpeg << " ran over " << timeout.count() << " s and was ended";
  } else if (*code != 0) {
    result.problem = platform::FromUtf8(ffmpeg) + L" 失败";
    LOG(ERROR) << "mobile copy: " << ffmpeg << " exited with " << *code;
  } else {
    result.ok = true;
  }
  return result;
}
