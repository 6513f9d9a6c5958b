// Decodes a recorded file and reports what a player would find in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StreamCheck {
  std::string codec;
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0, frameSize = 0;
  double frameRate = 0;
  int64_t packets = 0;
  int64_t decodedFrames = 0;
  int64_t decodedSamples = 0;
  int64_t decodeErrors = 0;
  double durationSeconds = 0;  // last packet's end, from the first packet's start
  // Packets whose start is not the previous packet's end (holes or overlaps), in stream order.
  int64_t discontinuities = 0;
};

struct MediaCheck {
  bool opened = false;
  std::vector<std::string> topLevelAtoms;  // in file order
  StreamCheck video;
  StreamCheck audio;
  int streams = 0;
};

MediaCheck CheckMedia(const std::string& path);

// The video stream's length as CheckMedia counts it, from the packets alone (nothing decoded);
// -1 when the file does not open or has no video.
double VideoSeconds(const std::string& path);
