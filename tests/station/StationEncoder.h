// The test station's screen: lavfi testsrc2 encoded with libx264 with the station's own settings
// (5 frames a second, one key frame a second, ultrafast/zerolatency and at most two B-frames,
// which FFmpeg's x264 wrapper applies over the tune, so the stream does carry B-frames), giving
// the codec record and the packet messages a real station sends.
#pragma once

#include <cstdint>
#include <vector>

#include "teacherlink/LinkWire.h"

struct AVCodecContext;
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVPacket;

namespace station {

struct EncoderOptions {
  int width = 320;
  int height = 240;
  int fps = 5;
  int gop = 0;  // pictures from key frame to key frame; 0: fps (one a second)
  int bFrames = 2;  // a peer may send none
  bool timeCode = false;  // each picture shows when it was taken (see ReadTimeCode)
};

// The time code of a picture made with `timeCode`: milliseconds of the steady clock (modulo
// 2^24) when it was taken, as 24 black and white bars along its top; -1 when none is there.
std::int64_t ReadTimeCode(const AVFrame* picture);

class StationEncoder {
 public:
  explicit StationEncoder(EncoderOptions options = {});
  ~StationEncoder();
  StationEncoder(const StationEncoder&) = delete;
  StationEncoder& operator=(const StationEncoder&) = delete;

  bool ok() const { return encoder_ != nullptr; }
  // The 'c' message's record: the encoder context with the stream time base 1/fps.
  teacherlink::CodecRecord Record() const;
  const std::vector<std::uint8_t>& Extradata() const { return extradata_; }
  // Encodes the next picture; appends the 'p' messages that came out (none while x264 delays).
  bool NextMessages(std::vector<std::vector<std::uint8_t>>* messages);

 private:
  EncoderOptions options_;
  AVCodecContext* encoder_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::int64_t frameCounter_ = 0;
  std::vector<std::uint8_t> extradata_;
};

}  // namespace station
