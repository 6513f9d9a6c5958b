// The end of a recording on disk: which recordings a mode leaves, the version file, the
// mobile copy that ffmpeg muxes from the two recordings of mode 0, and the check that every
// recording the mode expects is there and plays.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "course/MobileVideo.h"

namespace recordwindow {

// The course list's type of a recording: 1 camera and screen, 5 camera only, 4 screen only.
int CourseTypeOfMode(int recordModel);

// The recordings a mode writes into the data folder ("<data>/video.mp4", "<data>/screen.mp4").
std::vector<std::string> ExpectedRecordings(int recordModel, const std::string& dataFolder);

// True when the file opens, holds an H.264 stream, its first video packet decodes and the
// last sample of every stream its index names lies inside the file.
bool RecordingPlays(const std::string& path);

// True when the recording is no longer fragments and has no marker beside it: its finish
// was done.
bool RecordingFinished(const std::string& path);

// True when the disk of the recording at `path` has less room than a copy of it, which its
// finish may need.
bool LacksRoomToFinish(const std::string& path);

// The expected recordings that are missing or do not play, by file name.
std::vector<std::string> UnplayableRecordings(int recordModel, const std::string& dataFolder);

// "<folder>/version.xml": record/recordVersion (the four-field version) and an empty
// record/clipVersion. False when it could not be written.
bool SaveVersionXml(const std::string& folder, const std::wstring& version);

// The mobile copy "<data>/screen_mobile.mp4" of mode 0 (`MuxMobileVideo`), muxed into
// "screen_mobile.mp4tmp" and renamed once it is on the disk whole: a failed copy leaves no
// file. Modes other than 0 start nothing and succeed.
MuxResult CreateMobileVideo(int recordModel, const std::string& ffmpeg,
                            const std::string& dataFolder, std::chrono::seconds timeout);

}  // namespace recordwindow
