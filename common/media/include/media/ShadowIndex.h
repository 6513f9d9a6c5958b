// A regular MP4 muxer that writes no file: it is given every packet the recording's file gets
// and, at its trailer, keeps the two atoms it would have written around the media data: its
// ftyp and its moov. They describe the recording exactly as a file written the regular way
// would; only the chunk tables refer to its own (never written) layout.
#pragma once

#include <cstdint>
#include <vector>

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavutil/rational.h>
struct AVCodecParameters;
struct AVIOContext;
struct AVPacket;
}

namespace recording {

class ShadowIndex {
 public:
  ShadowIndex();
  ~ShadowIndex();
  ShadowIndex(const ShadowIndex&) = delete;
  ShadowIndex& operator=(const ShadowIndex&) = delete;

  // Before Start, one stream per stream of the file, in the same order.
  bool AddStream(const AVCodecParameters* parameters, AVRational timeBase, AVRational frameRate);
  int Start();  // 0 or a negative FFmpeg code
  // A packet of stream `index` whose time stamps are in `timeBase`. The packet stays the
  // caller's, unchanged.
  int Write(const AVPacket* packet, int index, AVRational timeBase);
  // Writes the trailer; then Ftyp and Moov hold the atoms. False when they could not be had.
  bool Finish();

  const std::vector<uint8_t>& Ftyp() const { return ftyp_; }
  const std::vector<uint8_t>& Moov() const { return moov_; }

 private:
  struct Sink;
  static int WriteBytes(void* opaque, uint8_t* data, int size);  // FFmpeg 5.1 passes no const
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  std::unique_ptr<Sink> sink_;
  OutputContextPtr context_;
  PacketPtr copy_;
  std::vector<uint8_t> ftyp_, moov_;
};

}  // namespace recording
