// The microphone level: the peak of a decoded sound frame, scaled to 0 … 32767 whatever its
// sample format (negative samples count by their size).
#pragma once

extern "C" {
struct AVFrame;
}

namespace recording {

int PeakLevel(const AVFrame* frame);

}  // namespace recording
