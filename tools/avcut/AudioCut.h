// The sound of a cut. Frames are copied: output frame j is the source frame whose start is
// nearest to the source time of j's start, so the sound never drifts from the pictures by more
// than half a frame. The frames around each junction are encoded again from decoded samples,
// the two sides cross-faded, so a cut does not click.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "CutList.h"
#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

namespace avcut {

class AudioCut {
 public:
  // Checks every packet of stream `streamIndex` of the opened `input` (a second opening of the
  // file, so the pictures can be read meanwhile), keeping only each one's time; packets are read
  // again as they are needed, so memory does not grow with the length. False (with `error`) on a
  // damaged or unsupported stream.
  bool Open(AVFormatContext* input, int streamIndex, const std::vector<KeptRange>& ranges,
            const std::string& encoderOptions, std::string& error);

  const AVCodecParameters* Parameters() const;
  AVRational TimeBase() const { return AVRational{1, sampleRate_}; }

  // The next packet (time stamps in TimeBase()); empty at the end or on an error.
  recording::PacketPtr Next();
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  struct Window {
    int64_t first, end;  // output frames [first, end)
  };

  int64_t Chosen(int64_t outFrame) const;
  int64_t Nearest(double sourceSample) const;
  void EncodeWindow(const Window& w);
  bool DecodeSpan(int64_t from, int64_t count, std::vector<std::vector<float>>& out);
  const AVPacket* Packet(int64_t index);
  bool ReadHeld();
  void Fail(const std::string& text);

  AVFormatContext* input_ = nullptr;
  AVStream* stream_ = nullptr;
  int sampleRate_ = 44100;
  int frameSize_ = 1024;
  int channels_ = 2;
  std::vector<KeptRange> ranges_;
  std::string encoderOptions_;
  std::vector<int64_t> starts_;  // each packet's first sample
  std::deque<recording::PacketPtr> held_;  // the packets read last, from index heldFirst_ on
  int64_t heldFirst_ = 0;
  recording::CodecContextPtr decoder_;
  bool reencode_ = true;  // false when our encoder's configuration differs from the source's
  int64_t frames_ = 0;    // output frames
  int64_t next_ = -1;     // the next output frame; -1 is the priming frame before 0
  std::vector<Window> windows_;
  size_t window_ = 0;
  std::vector<recording::PacketPtr> encoded_;  // packets of the current window
  std::string error_;
};

}  // namespace avcut
