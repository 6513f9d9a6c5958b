// A chapter's recordings made the way the console makes them in mode 0: its recording session
// drives a camera recorder (generated camera and microphone, a white picture and a 40 ms tone
// at each whole second) and a screen recorder of $DISPLAY at 5 fps, each started and stopped
// by its own call, in real time. The two files therefore differ in length, as they do in class.
#pragma once

#include <string>

namespace recordedfixture {

// Points the recorders' generated camera and microphone at the flash and tone above.
void UseFlashAndToneDevices();

// "<chapterFolder>/data/video.mp4" and "<chapterFolder>/data/screen.mp4", about `seconds` long.
// The first error, empty on success. Needs an X display for the screen.
std::string RecordCourse(const std::string& chapterFolder, double seconds);

}  // namespace recordedfixture
