// One opened capture input with its first video or audio stream and an open decoder. Shared by
// the local capture recorder and the teacher-stream recorder (its microphone).
#pragma once

#include <string>

#include "media/CaptureInput.h"
#include "media/FfmpegHandles.h"

extern "C" {
struct AVPacket;
struct AVStream;
}

namespace recording {

class InputStream {
 public:
  InputStream() = default;
  ~InputStream() { Close(); }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens the input non-blocking (capture devices ignore FFmpeg's interrupt callback) and its
  // decoder, whose time base is set: video the stream's, audio 1/sample rate. Returns 0 or a
  // recorder error code: video 10003, 10004, 10005, 10007, 10008; audio 10014, 10004, 10006,
  // 10009, 10010.
  int OpenVideo(const CaptureInput& input);
  int OpenAudio(const CaptureInput& input);
  void Close();

  // Reads the next packet of the stream: 0 with a packet, AVERROR(EAGAIN) when the device has
  // nothing yet (sleep a few milliseconds and read again), another negative code on failure.
  int Read(AVPacket* packet);

  bool IsOpen() const { return decoder_ != nullptr; }
  AVCodecContext* Decoder() const { return decoder_.get(); }
  AVStream* Stream() const { return stream_; }
  const std::string& Name() const { return name_; }

 private:
  int Open(const CaptureInput& input, bool audio);

  InputContextPtr context_;
  AVStream* stream_ = nullptr;  // of context_
  CodecContextPtr decoder_;
  std::string name_;
};

}  // namespace recording
