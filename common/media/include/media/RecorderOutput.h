// The MP4 file of one recording: an H.264 video stream (encoded here by libx264, or already
// encoded elsewhere and copied) and an AAC audio stream, their encoders, the interleaved
// writing of packets from the capture threads, and at the end the flush, the trailer and the
// finish into a regular fast-start file. Shared by the local capture recorder and the
// teacher-stream recorder.
//
// While recording, the file is written as MP4 fragments that survive a crash or a power cut
// (RecordingFile.h); every packet also goes to a muxer that writes nothing but the regular
// index (ShadowIndex.h), which Finish puts in front of the media data in place.
//
// Order of use: AddVideoStream or AddCopiedVideoStream and/or AddAudioStream, Start, then from
// any thread EncodeVideoFrame / EncodeAudioFrame / WritePacket, then Finish. Destroyed before
// Start succeeded, it removes the file it opened (one it never opened stays as it was); after
// that the file stays, finished or (with its marker, for FinishInterruptedRecordings) not.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "media/FfmpegHandles.h"
#include "media/RecordingFile.h"
#include "media/ShadowIndex.h"

extern "C" {
#include <libavutil/rational.h>
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace recording {

struct VideoOutputSettings {
  int width = 640;  // made even
  int height = 480;
  AVRational sampleAspect{0, 1};
  int frameRate = 15;
  int bitRate = 400000;
  int minBitRate = 200000;
  int maxBitRate = 600000;
};

// The H.264 encoder's threads for pictures of w × h at `frameRate`: zerolatency encodes each
// picture in slices, one thread each, and wakes every thread for every picture, so a thread
// more is taken only where one would be busy for much of each picture's time.
int EncoderThreads(int width, int height, int frameRate);

class RecorderOutput {
 public:
  // The audio stream's fixed format: AAC at 44100 Hz, stereo, 64 kbit/s.
  static constexpr int kAudioSampleRate = 44100;
  static constexpr int kAudioChannels = 2;

  explicit RecorderOutput(std::string path);
  ~RecorderOutput();
  RecorderOutput(const RecorderOutput&) = delete;
  RecorderOutput& operator=(const RecorderOutput&) = delete;

  // Each returns 0 or a recorder error code (20001 … 20007).
  int AddVideoStream(const VideoOutputSettings& settings);
  // A video stream without an encoder, for pictures encoded elsewhere and written with
  // WritePacket: it takes `parameters` (extradata included) and `timeBase`, the time base of
  // those pictures' time stamps, which is also their frame duration.
  int AddCopiedVideoStream(const AVCodecParameters* parameters, AVRational timeBase);
  int AddAudioStream();
  int Start();  // opens the file and writes the header

  // Open encoders (for filter graphs); nullptr when the stream was not added or is copied.
  AVCodecContext* VideoEncoder() const { return video_.encoder.get(); }
  AVCodecContext* AudioEncoder() const { return audio_.encoder.get(); }
  AVStream* VideoStream() const { return video_.stream; }

  // Encode one frame whose time stamp is in the encoder's time base and write what comes out.
  // A frame without a time stamp gets the next one in line. 0, or a negative FFmpeg code (the
  // frame is then lost; recording goes on).
  int EncodeVideoFrame(AVFrame* frame);
  int EncodeAudioFrame(AVFrame* frame);

  // Writes an already encoded packet of `streamIndex` whose time stamps are in `timeBase`.
  int WritePacket(AVPacket* packet, int streamIndex, AVRational timeBase);

  // Hands what the muxer holds to the file as a fragment of its own now (a pause), so that a
  // crash keeps it. The first fragment is cut so once the recording has kFirstFragmentSeconds.
  void CutFragment();
  static constexpr double kFirstFragmentSeconds = 0.5;

  // Flushes the encoders, writes the trailer and finishes the file into a regular fast-start
  // MP4. 0 when the file is complete (fast start or, if that failed, still playable as
  // fragments, its marker left for the next start). After a failed write (a full disk) the
  // file keeps its whole fragments and is finished from them.
  int Finish();

  // Runs once, on the thread that wrote, when a write to the file fails (its errno): the
  // recording can go on no further. Set before Start.
  void OnWriteFailed(std::function<void(int error)> handler) { file_.OnWriteFailed(std::move(handler)); }

  // The setting that sizes the room kept for the final index: the seconds of recording it
  // holds at the streams' rates (a longer recording is finished by one copy).
  static constexpr const char* kIndexRoomSetting = "recorder.index_room_seconds";
  static constexpr int kIndexRoomSeconds = 3 * 3600;

  const std::string& Path() const { return path_; }
  int64_t VideoFramesEncoded() const;
  int64_t AudioSamplesEncoded() const;

 private:
  struct Stream {
    AVStream* stream = nullptr;
    CodecContextPtr encoder;
    int index = -1;
    int64_t nextPts = 0;    // for frames that come without a time stamp
    int64_t unitsIn = 0;    // pictures or samples handed to the encoder
  };

  int Encode(Stream& s, AVFrame* frame);  // caller holds writeMutex_
  int WriteLocked(AVPacket* packet, int streamIndex, AVRational timeBase);
  void CutFragmentLocked();
  int Allocate();
  uint64_t IndexRoom() const;
  int FinishAfterWriteFailure();
  void Close();

  std::string path_;
  RecordingFile file_;   // before context_: the muxer writes into its AVIO
  ShadowIndex shadow_;
  OutputContextPtr context_;
  Stream video_;
  Stream audio_;
  bool createdFile_ = false;  // Start opened (and so emptied) the file at path_
  bool headerWritten_ = false;
  bool finished_ = false;
  bool firstFragmentCut_ = false;
  mutable std::mutex writeMutex_;  // the output-write lock: one muxer, two capture threads
};

}  // namespace recording
