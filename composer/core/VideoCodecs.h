// Whether a chosen video can go into a course as it is: the browsers play H.264 video with AAC
// sound, and nothing is converted.
#pragma once

#include <string>

namespace composer {

// True when the file opens, holds a video and an audio stream, every video stream is H.264
// and every audio stream is AAC (attached pictures, such as a cover, aside). Otherwise false,
// with the red text the dialog shows in `warning`; it is emptied on success.
bool CheckVideoCodecs(const std::wstring& path, std::wstring* warning);

// The file's length in whole seconds (the container's duration), -1 when it cannot be read.
long long VideoDurationSeconds(const std::wstring& path);

}  // namespace composer
