/*
 * Runs FFmpeg's MP4 muxer over a recording's packets to obtain the index it builds, while the
 * output goes to a sink that keeps the first 4096 bytes and the trailer and drops the media
 * between. Streams are added first, then Start writes the header, Write feeds packets, and Finish
 * cuts ftyp and moov out of the kept bytes. WriteBytes and Seek are the muxer's I/O callbacks and
 * share the sink's position.
 */
#include "media/ShadowIndex.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "faststart/Atoms.h"
#include "media/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {

// Where the muxer thinks it is, the first bytes it wrote (ftyp, and the mdat's header, whose
// size the trailer fills in) and, once the trailer starts, everything it writes from there on
// (the last packets, then the moov).
struct ShadowIndex::Sink {
  static constexpr int64_t kHeadBytes = 4096;
  int64_t position = 0;
  int64_t size = 0;
  std::vector<uint8_t> head;
  int64_t tailFrom = -1;  // -1 until the trailer
  std::vector<uint8_t> tail;
};

ShadowIndex::ShadowIndex() : sink_(std::make_unique<Sink>()), copy_(MakePacket()) {
  InitFFmpeg();
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr) >= 0) context_.reset(context);
}

ShadowIndex::~ShadowIndex() {
  // FFmpeg does not free a custom I/O context with the format context, so it goes here, while
  // context_ is still alive. The buffer is taken from pb because FFmpeg may have replaced the one
  // Start allocated.
  if (context_ && context_->pb) {
    av_freep(&context_->pb->buffer);
    avio_context_free(&context_->pb);
  }
}

int ShadowIndex::WriteBytes(void* opaque, uint8_t* data, int size) {
  Sink& s = *static_cast<Sink*>(opaque);
  if (s.position < Sink::kHeadBytes) {
    // Only the part inside the head is kept: 200 bytes at position 4000 store 96, and the position
    // still moves to 4200.
    const int64_t n = std::min<int64_t>(size, Sink::kHeadBytes - s.position);
    if (int64_t(s.head.size()) < s.position + n) s.head.resize(std::size_t(s.position + n));
    std::memcpy(s.head.data() + s.position, data, std::size_t(n));
  }
  // Writes behind tailFrom, such as the mdat size filled in after seeking back, reach the head
  // only.
  if (s.tailFrom >= 0 && s.position >= s.tailFrom) {
    const auto at = std::size_t(s.position - s.tailFrom);
    if (s.tail.size() < at + std::size_t(size)) s.tail.resize(at + std::size_t(size));
    std::memcpy(s.tail.data() + at, data, std::size_t(size));
  }
  s.position += size;
  s.size = std::max(s.size, s.position);
  return size;
}

int64_t ShadowIndex::Seek(void* opaque, int64_t offset, int whence) {
  Sink& s = *static_cast<Sink*>(opaque);
  // A size query, which must not move the position.
  if (whence == AVSEEK_SIZE) return s.size;
  whence &= ~AVSEEK_FORCE;
  const int64_t target = whence == SEEK_CUR ? s.position + offset : whence == SEEK_END ? s.size + offset : offset;
  if (target < 0) return AVERROR(EINVAL);
  s.position = target;
  return target;
}

bool ShadowIndex::AddStream(const AVCodecParameters* parameters, AVRational timeBase, AVRational frameRate) {
  AVStream* stream = context_ ? avformat_new_stream(context_.get(), nullptr) : nullptr;
  if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) return false;
  // A tag from another container may not be valid in MP4; with 0 the muxer picks its own.
  stream->codecpar->codec_tag = 0;
  stream->time_base = timeBase;
  stream->avg_frame_rate = frameRate;
  return true;
}

int ShadowIndex::Start() {
  // The constructor cannot report a failed allocation, so it surfaces here.
  if (!context_ || !copy_) return AVERROR(ENOMEM);
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (!buffer) return AVERROR(ENOMEM);
  context_->pb = avio_alloc_context(buffer, kBuffer, 1, sink_.get(), nullptr, &WriteBytes, &Seek);
  if (!context_->pb) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int ret = avformat_write_header(context_.get(), nullptr);
  if (ret < 0) LogFFmpegError("index header", ret);
  // avformat_write_header may return a positive value on success, which becomes 0 here.
  return ret < 0 ? ret : 0;
}

int ShadowIndex::Write(const AVPacket* packet, int index, AVRational timeBase) {
  if (av_packet_ref(copy_.get(), packet) < 0) return AVERROR(ENOMEM);
  // The muxer may have changed the stream's time base in Start, so the target is read from the
  // stream and not from what AddStream was given.
  av_packet_rescale_ts(copy_.get(), timeBase, context_->streams[index]->time_base);
  copy_->stream_index = index;
  return av_interleaved_write_frame(context_.get(), copy_.get());  // takes the reference
}

bool ShadowIndex::Finish() {
  using namespace mp4;
  // Bytes still buffered belong before the trailer; flushing them first keeps them out of the
  // tail.
  avio_flush(context_->pb);
  sink_->tailFrom = sink_->position;
  const int ret = av_write_trailer(context_.get());
  avio_flush(context_->pb);
  if (ret < 0) {
    LogFFmpegError("index trailer", ret);
    return false;
  }
  // The moov follows the media data: its place is the end of the mdat whose size the trailer
  // wrote into the header.
  const Sink& s = *sink_;
  Atom ftyp, atom, moov;
  bool found = ParseAtom(s.head.data(), 0, s.head.size(), &ftyp) && ftyp.type == Tag("ftyp");
  uint64_t at = found ? ftyp.End() : 0;
  for (; found; at = atom.End()) {
    const uint64_t avail = at < s.head.size() ? s.head.size() - at : 0;
    // The mdat usually runs far past the kept head, so only its header is parsed here, not the
    // whole atom.
    found = at < s.head.size() && ParseHeader(s.head.data() + at, avail, UINT64_MAX - at, &atom);
    // Parsing began at the atom itself; with its place in the output set, End() gives the next
    // atom's position there.
    atom.offset = at;
    if (found && atom.type == Tag("mdat")) break;
  }
  const uint64_t moovAt = found ? atom.End() : 0;
  // Turns an output position into one in the tail: with tailFrom 1000000 and moovAt 1040000 the
  // moov is read at 40000. The comparison comes first because the unsigned subtraction would wrap.
  if (!found || moovAt < uint64_t(s.tailFrom) ||
      !ParseAtom(s.tail.data(), moovAt - uint64_t(s.tailFrom), s.tail.size(), &moov) || moov.type != Tag("moov")) {
    LOG(WARNING) << "the regular index could not be taken from the muxer (moov at " << moovAt << ", trailer from "
                 << s.tailFrom << ", " << s.tail.size() << " bytes)";
    return false;
  }
  ftyp_.assign(s.head.begin(), s.head.begin() + int64_t(ftyp.size));
  // Here moov.offset counts from the start of the tail, not of the output.
  moov_.assign(s.tail.begin() + int64_t(moov.offset), s.tail.begin() + int64_t(moov.End()));
  return true;
}

}  // namespace recording
