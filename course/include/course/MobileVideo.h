// The mobile copy of a course: the screen's picture with the camera's sound in one fast-start
// file, muxed by ffmpeg from "<data>/video.mp4" and "<data>/screen.mp4" without re-encoding.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// ffmpeg's arguments (without argv[0]) writing the copy to `output`.
std::vector<std::string> MobileMuxArguments(const std::string& dataFolder, const std::string& output);

struct MuxResult {
  bool ok = false;
  std::wstring problem;  // for the warning and the log when not ok
  bool lacksRoom = false;  // not ok, and the disk has less room than the copy needs
};

// Runs `ffmpeg` on those arguments and waits at most `timeout`; an overrunning child is ended.
MuxResult MuxMobileVideo(const std::string& ffmpeg, const std::string& dataFolder,
                         const std::string& output, std::chrono::seconds timeout);
