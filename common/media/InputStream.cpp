/*
 * Opens a capture input through FFmpeg, picks its first video or audio stream, opens a decoder for
 * it and then hands out that stream's packets. Open closes what was open before and returns 0 or
 * one of the recording error codes. The context, stream and decoder are all set only after a 0,
 * and Read depends on that because it uses the context and stream unchecked.
 */
#include "media/InputStream.h"

#include <glog/logging.h>

#include "media/FfmpegLog.h"
#include "media/RecordError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {

int InputStream::OpenVideo(const CaptureInput& input) { return Open(input, false); }
int InputStream::OpenAudio(const CaptureInput& input) { return Open(input, true); }

int InputStream::Open(const CaptureInput& input, bool audio) {
  Close();
  InitFFmpeg();
  name_ = input.format + ":" + input.url;
  const AVInputFormat* format = av_find_input_format(input.format.c_str());
  if (!format) {
    LogFFmpegError(name_, AVERROR_DEMUXER_NOT_FOUND);
    return audio ? kAudioDeviceError : kVideoDeviceError;
  }
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return audio ? kAudioDeviceError : kVideoDeviceError;
  // Asks the demuxer not to wait for data, so Read may return AVERROR(EAGAIN) when the device has
  // nothing yet.
  context->flags |= AVFMT_FLAG_NONBLOCK;
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : input.options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  int ret = avformat_open_input(&context, input.url.c_str(), format, &options);  // frees it on failure
  // FFmpeg leaves the options it did not use in the dictionary, which still has to be freed on
  // success and on failure.
  av_dict_free(&options);
  if (ret < 0) {
    LogFFmpegError(name_, ret);
    return audio ? kAudioDeviceError : kVideoDeviceError;
  }
  // Ownership is taken only now, since a failed open has already freed the context.
  context_.reset(context);
  if (audio) {
    // Set before avformat_find_stream_info, which obeys them: it reads about 100 KB or 5 seconds
    // of audio at most.
    context_->probesize = 102400;
    context_->max_analyze_duration = 5000000;
  }
  if (avformat_find_stream_info(context_.get(), nullptr) < 0) {
    LOG(INFO) << "CODE:" << kNoStreamFound << (audio ? ", No Audio Stream found." : ", No Stream found.");
    Close();
    return kNoStreamFound;
  }
  const AVMediaType type = audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    if (context_->streams[i]->codecpar->codec_type == type) {
      stream_ = context_->streams[i];
      break;
    }
  }
  if (!stream_) {
    LOG(INFO) << "CODE:" << (audio ? kNoAudioStream : kNoVideoStream)
              << (audio ? ", No Audio Stream found." : ", No video Stream found.");
    Close();
    return audio ? kNoAudioStream : kNoVideoStream;
  }
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!codec) {
    LOG(INFO) << "CODE:" << (audio ? kAudioDecoderNotFound : kVideoDecoderNotFound)
              << (audio ? ", No Audio decoder found." : ", No video decoder found.");
    Close();
    return audio ? kAudioDecoderNotFound : kVideoDecoderNotFound;
  }
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  // A failed allocation becomes an error code too, so one branch below handles each way the
  // decoder can fail.
  ret = decoder ? avcodec_parameters_to_context(decoder.get(), stream_->codecpar) : AVERROR(ENOMEM);
  if (ret >= 0) {
    // parameters_to_context leaves the time base empty; filters and rescales need it.
    decoder->time_base = audio ? AVRational{1, decoder->sample_rate > 0 ? decoder->sample_rate : 1}
                               : stream_->time_base;
    // Packets are stamped in the stream's units, which for audio can differ from the per-sample
    // time base above.
    decoder->pkt_timebase = stream_->time_base;
    ret = avcodec_open2(decoder.get(), codec, nullptr);
  }
  if (ret < 0) {
    if (audio) {
      LOG(INFO) << "CODE:" << kAudioDecoderOpenFailed << "Audio decoder initialize failed";
    } else {
      LOG(INFO) << "CODE:" << kVideoDecoderOpenFailed << ", Video decoder initialize failed.";
    }
    Close();
    return audio ? kAudioDecoderOpenFailed : kVideoDecoderOpenFailed;
  }
  // Kept local until it is open, so a failed decoder is freed on return and decoder_ stays empty.
  decoder_ = std::move(decoder);
  return 0;
}

void InputStream::Close() {
  decoder_.reset();
  // The stream belongs to the context, so the pointer is dropped before the context is freed.
  stream_ = nullptr;
  context_.reset();
}

int InputStream::Read(AVPacket* packet) {
  for (;;) {
    // On success the packet holds data that the caller must unref; errors and the end of input are
    // passed on as FFmpeg's negative codes.
    const int ret = av_read_frame(context_.get(), packet);
    if (ret < 0) return ret;
    if (packet->stream_index == stream_->index) return 0;
    av_packet_unref(packet);  // another stream of the same input
  }
}

}  // namespace recording
