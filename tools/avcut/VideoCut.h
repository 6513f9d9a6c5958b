// The pictures of a cut. Key-frame groups wholly inside a kept range are copied packet for
// packet; the pictures of a group that a range edge passes through are decoded and encoded
// again as a closed piece of their own. When the encoder's parameter sets differ from the
// source's, or the source is not H.264, every kept picture is encoded again in one run.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "CutList.h"
#include "Profile.h"
#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

namespace avcut {

class VideoCut {
 public:
  // `input` is read from here on for the stream `streamIndex` only. False (with `error`) when
  // the stream cannot be decoded or no setting of the profile opens an encoder.
  bool Open(AVFormatContext* input, int streamIndex, const std::vector<KeptRange>& ranges,
            const Profile& profile, std::string& error);

  // The output stream's parameters and time base (holding both the source's times and the
  // 1/25 s grid).
  const AVCodecParameters* Parameters() const { return parameters_.get(); }
  AVRational TimeBase() const { return outBase_; }
  bool Copies() const { return copy_; }

  // The next packet (time stamps in TimeBase()); empty at the end or on an error (see Failed).
  recording::PacketPtr Next();
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  struct Range {
    int64_t start, end;  // source ticks
    int64_t outStart;    // output ticks
  };
  struct Fed {
    int64_t outPts, outEnd;
  };

  bool ReadGroup();
  void ProcessGroup(int64_t groupEnd);
  void DecodeGroup(int64_t groupEnd);
  void DecodeOn(int64_t groupEnd, bool last);
  void ReceiveFrames(std::vector<recording::FramePtr>& frames);
  void Keep(AVFrame* frame, int64_t from, int64_t to);
  bool OpenEncoder();
  void Encode(AVFrame* frame, int64_t outPts, int64_t outEnd);
  void ClosePiece();
  void TakeEncoded();
  void Emit(recording::PacketPtr packet);
  int64_t ToOut(int64_t sourceTicks, const Range& r) const;
  void Fail(const std::string& text);

  AVFormatContext* input_ = nullptr;
  AVStream* stream_ = nullptr;
  AVRational outBase_{1, 12800};
  int fps_ = 25;
  std::vector<Range> ranges_;
  const Profile* profile_ = nullptr;
  std::string options_;
  bool copy_ = false;
  int lengthSize_ = 4;  // bytes of each unit's length in copied packets
  recording::CodecParametersPtr parameters_;
  recording::CodecContextPtr decoder_, encoder_;
  std::vector<recording::PacketPtr> group_;
  recording::PacketPtr lookahead_;  // the key packet that starts the next group
  bool inputDone_ = false;
  int64_t packetsRead_ = 0;
  std::vector<recording::FramePtr> held_;  // decoded, waiting for the next picture's time
  int64_t decodedFrames_ = 0;
  std::vector<Fed> fed_;  // by encoder picture number
  std::deque<recording::PacketPtr> ready_;
  int64_t lastDts_ = INT64_MIN;
  std::string error_;
};

}  // namespace avcut
