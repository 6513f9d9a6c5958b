/*
 * Opens a media file with libavformat, either to judge its streams or to measure its length. Both
 * functions initialise FFmpeg, open the file and read the stream information before they trust any
 * field of the context. The check collects facts over the streams first and picks a single refusal
 * afterwards, so the order of the streams does not affect the message.
 */
#include "VideoCodecs.h"

#include <glog/logging.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"
#include "platform/text.h"

namespace composer {

bool CheckVideoCodecs(const std::wstring& path, std::wstring* warning) {
  recording::InitFFmpeg();
  const std::string file = platform::ToUtf8(path);
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
    LOG(WARNING) << "Couldn't open input stream. " << file;
    *warning = L"*打开输入流失败";
    return false;
  }
  // Wrapped only after a successful open, since avformat_open_input frees the context itself when
  // it fails.
  recording::InputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    LOG(WARNING) << "couldn't find stream information " << file;
    *warning = L"*打开流信息失败";
    return false;
  }
  // The codec flags start true and one mismatch makes them false for good: an H.264 stream after
  // an HEVC one does not restore videoH264.
  bool video = false, audio = false, videoH264 = true, audioAac = true;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    // FFmpeg lists cover art as a video stream; counted here, a JPEG cover would fail the H.264
    // test or pass for the video of a sound file.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    const AVCodecParameters* codec = stream->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
      video = true;
      videoH264 = videoH264 && codec->codec_id == AV_CODEC_ID_H264;
    } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      audio = true;
      audioAac = audioAac && codec->codec_id == AV_CODEC_ID_AAC;
    }
  }
  // Missing streams are tested first, because the codec flags are still true when no such stream
  // was seen.
  const wchar_t* refusal = !video || !audio ? L"*没有发现音视频流"
                           : !videoH264     ? L"*视频不是h264"
                           : !audioAac      ? L"*音频不是aac"
                                            : nullptr;
  if (refusal) {
    // The + 1 leaves the leading "*" out of the log.
    LOG(WARNING) << platform::ToUtf8(refusal + 1) << " " << file;
    *warning = refusal;
    return false;
  }
  warning->clear();
  return true;
}

long long VideoDurationSeconds(const std::wstring& path) {
  recording::InitFFmpeg();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, platform::ToUtf8(path).c_str(), nullptr, nullptr) < 0) return -1;
  recording::InputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->duration == AV_NOPTS_VALUE) {
    return -1;
  }
  // FFmpeg counts the duration in AV_TIME_BASE units per second, and the division drops the
  // fraction: 12.9 seconds give 12.
  return input->duration / AV_TIME_BASE;
}

}  // namespace composer
