/*
 * Measures a media file by reading it to the end and decoding it: atom order, stream parameters,
 * packet and frame counts, errors, gaps and duration. CheckMedia lists the atoms with plain file
 * reads first, so that list can be filled even when FFmpeg cannot open the file. It then feeds
 * each audio or video packet to its stream's decoder and drains the decoders at the end. Vectors
 * indexed by stream number hold the running state, while streams of the same kind add to one
 * StreamCheck. VideoSeconds takes the length from packet timestamps alone.
 */
#include "media/MediaCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

std::vector<std::string> TopLevelAtoms(const std::string& path) {
  std::vector<std::string> atoms;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return atoms;
  for (int64_t at = 0;;) {
    unsigned char h[16];
    if (fseeko(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) break;
    // The top byte is widened first, since shifted by 24 as an int it could reach the sign bit.
    uint64_t size = (uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    // A size of 1 means that the real size follows the type as a 64-bit number.
    if (size == 1) {
      if (std::fread(h + 8, 1, 8, f) != 8) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | h[i];
    }
    atoms.emplace_back(reinterpret_cast<char*>(h + 4), 4);
    // The type is already stored, so an atom of size 0, which runs to the end of the file, is
    // listed as the last one. Going on with such a size would read the same place forever.
    if (size < 8) break;
    at += int64_t(size);
  }
  std::fclose(f);
  return atoms;
}

}  // namespace

MediaCheck CheckMedia(const std::string& path) {
  MediaCheck check;
  check.topLevelAtoms = TopLevelAtoms(path);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return check;
  const recording::InputContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return check;
  check.opened = true;
  check.streams = int(input->nb_streams);
  std::vector<recording::CodecContextPtr> decoders(input->nb_streams);
  // Null marks a stream that is neither audio nor video; its packets are skipped.
  std::vector<StreamCheck*> checks(input->nb_streams, nullptr);
  std::vector<int64_t> firstPts(input->nb_streams, AV_NOPTS_VALUE), nextPts(input->nb_streams, AV_NOPTS_VALUE),
      endPts(input->nb_streams, 0);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    StreamCheck* s = par->codec_type == AVMEDIA_TYPE_VIDEO   ? &check.video
                     : par->codec_type == AVMEDIA_TYPE_AUDIO ? &check.audio
                                                              : nullptr;
    if (!s) continue;
    checks[i] = s;
    s->codec = avcodec_get_name(par->codec_id);
    s->width = par->width;
    s->height = par->height;
    s->sampleRate = par->sample_rate;
    s->channels = par->ch_layout.nb_channels;
    s->frameSize = par->frame_size;
    s->frameRate = av_q2d(input->streams[i]->avg_frame_rate);
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoders[i].reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoders[i].get(), par);
    decoders[i]->pkt_timebase = input->streams[i]->time_base;
    avcodec_open2(decoders[i].get(), codec, nullptr);
  }
  const recording::PacketPtr packet = recording::MakePacket();
  const recording::FramePtr frame = recording::MakeFrame();
  const auto receive = [&](unsigned i) {
    // Stops when the decoder wants more input, is at its end or reports an error.
    while (avcodec_receive_frame(decoders[i].get(), frame.get()) == 0) {
      checks[i]->decodedFrames++;
      checks[i]->decodedSamples += frame->nb_samples;
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const unsigned i = unsigned(packet->stream_index);
    if (i < checks.size() && checks[i]) {
      StreamCheck* s = checks[i];
      s->packets++;
      // Audio packets come in order; video may be reordered, so it is checked by pts later.
      const int64_t pts = packet->pts;
      // The smallest pts is kept because the first packet read need not be the first one shown.
      if (firstPts[i] == AV_NOPTS_VALUE || pts < firstPts[i]) firstPts[i] = pts;
      // An audio packet at 2048 lasting 1024 makes 3072 the next expected pts; one at 4096 counts
      // as a discontinuity, and so does an overlap.
      if (s == &check.audio && nextPts[i] != AV_NOPTS_VALUE && pts != nextPts[i]) s->discontinuities++;
      nextPts[i] = pts + packet->duration;
      if (pts + packet->duration > endPts[i]) endPts[i] = pts + packet->duration;
      if (avcodec_send_packet(decoders[i].get(), packet.get()) < 0) s->decodeErrors++;
      // Emptied after each packet, so the decoder has room for the next one.
      receive(i);
    }
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < checks.size(); ++i) {
    if (!checks[i]) continue;
    // A null packet makes the decoder give out the frames it still holds for delay or reordering;
    // without it the counts would fall short.
    avcodec_send_packet(decoders[i].get(), nullptr);
    receive(i);
    // Packets before 0 (the AAC encoder's priming) are cut by the edit list: not played.
    const int64_t start = std::max<int64_t>(firstPts[i] == AV_NOPTS_VALUE ? 0 : firstPts[i], 0);
    // With a time base of 1/48000, packets from -1024 to 48000 count from 0 and give 1.0 second.
    checks[i]->durationSeconds = double(endPts[i] - start) * av_q2d(input->streams[i]->time_base);
  }
  // Video: every frame's duration is one frame at the stream's rate when nothing is missing.
  if (check.video.frameRate > 0 && check.video.decodedFrames > 0) {
    const double expected = check.video.decodedFrames / check.video.frameRate;
    // Half a frame leaves room for rounding. At 30 fps, 299 frames make 9.967 seconds; if the
    // timestamps span 10, the difference of 0.033 exceeds 0.017 and counts as one discontinuity,
    // however many frames are missing.
    if (std::abs(expected - check.video.durationSeconds) > 0.5 / check.video.frameRate) {
      check.video.discontinuities++;
    }
  }
  return check;
}

// Returns -1 when the file cannot be opened or has no video stream, and 0 when that stream has no
// packets.
double VideoSeconds(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return -1;
  const recording::InputContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return -1;
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return -1;
  // Lets the demuxer drop the other streams' packets early; the loop still checks the index.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (int(i) != video) input->streams[i]->discard = AVDISCARD_ALL;
  int64_t first = AV_NOPTS_VALUE, end = 0;
  const recording::PacketPtr packet = recording::MakePacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video) {
      if (first == AV_NOPTS_VALUE || packet->pts < first) first = packet->pts;
      // The maximum is taken because the packet read last need not end last.
      end = std::max(end, packet->pts + packet->duration);
    }
    av_packet_unref(packet.get());
  }
  const int64_t start = std::max<int64_t>(first == AV_NOPTS_VALUE ? 0 : first, 0);
  return double(end - start) * av_q2d(input->streams[video]->time_base);
}
