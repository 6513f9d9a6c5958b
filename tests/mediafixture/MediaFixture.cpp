/*
 * Makes test clips with the ffmpeg tool and measures what comes out when they are decoded.
 * MakeClip turns a ClipSpec into a command line; DecodeAll reads a file back into a Decoded, the
 * one value the measuring functions work on. Flashes and ToneOnsets reduce it to times, and
 * FlashToneOffsets pairs those to show how far sound and picture are apart.
 */
#include "MediaFixture.h"

#include <algorithm>
#include <cmath>

#include "media/FfmpegHandles.h"
#include "platform/process.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mediafixture {

std::vector<std::string> ClipSpec::RecorderCamera() {
  return {"-preset", "ultrafast", "-tune", "zerolatency", "-bf", "2", "-b:v", "600k", "-minrate", "200k",
          "-maxrate", "800k", "-bufsize", "800k", "-threads", "4"};
}

std::vector<std::string> ClipSpec::RecorderScreen() {
  return {"-preset", "ultrafast", "-tune", "zerolatency", "-bf", "2", "-b:v", "600k", "-minrate", "200k",
          "-maxrate", "2000k", "-bufsize", "2000k", "-threads", "4"};
}

std::string MakeClip(const std::string& path, const ClipSpec& spec) {
  const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
  const std::string fps = std::to_string(spec.fps);
  std::string video = "testsrc2=s=" + size + ":r=" + fps;
  // White while the time within the second is below 0.04 s. At 25 fps pictures are 0.04 s apart,
  // so this marks the one at the whole second; at 5 fps the next comes at 0.2 s. Quotes and
  // backslashes keep the commas inside the expression instead of splitting the filter graph.
  if (spec.syncMarks) video += ",drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.04)'";
  std::vector<std::string> args = {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video};
  if (spec.sound) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             spec.syncMarks ? "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,0.5*sin(2*PI*1000*t)\\,0)':s=44100:c=stereo"
                                            : "sine=f=440:r=44100,pan=stereo|c0=c0|c1=c0"});
  }
  // The generated sources have no end, so -t sets the length. Both key frame limits equal the
  // frame rate, which gives one key frame a second (every 25 pictures at 25 fps).
  args.insert(args.end(), {"-t", std::to_string(spec.seconds), "-c:v", spec.videoCodec, "-g", fps, "-keyint_min", fps,
                           "-pix_fmt", "yuv420p"});
  args.insert(args.end(), spec.videoOptions.begin(), spec.videoOptions.end());
  if (spec.sound) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-ac", "2"});
  args.insert(args.end(), {"-movflags", "+faststart", path});
  platform::ChildProcess tool = platform::ChildProcess::Start("ffmpeg", args);
  if (!tool.started()) return "ffmpeg does not start";
  const auto code = tool.Wait(std::chrono::minutes(5));
  // A missing exit code counts as failure, just as a non-zero one does.
  if (!code || *code != 0) return "ffmpeg failed for " + path;
  return {};
}

std::string MakeCourseRecordings(const std::string& dataFolder, double seconds) {
  ClipSpec camera;
  camera.seconds = seconds;
  // Copied after the length is set, so both recordings last equally long and keep their marks at
  // the same whole seconds.
  ClipSpec screen = camera;
  screen.fps = 5;
  screen.sound = false;
  screen.videoOptions = ClipSpec::RecorderScreen();
  const std::string error = MakeClip(dataFolder + "/video.mp4", camera);
  return error.empty() ? MakeClip(dataFolder + "/screen.mp4", screen) : error;
}

Decoded DecodeAll(const std::string& path) {
  Decoded d;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return d;
  // Wrapped only after a successful open: on failure avformat_open_input frees the context itself.
  const recording::InputContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return d;
  d.opened = true;
  const int v = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Indexed by stream number; only the chosen video and audio entries get a decoder, so packets of
  // other streams must be skipped below.
  std::vector<recording::CodecContextPtr> decoders(input->nb_streams);
  for (const int i : {v, a}) {
    if (i < 0) continue;
    const AVCodecParameters* par = input->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoders[size_t(i)].reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoders[size_t(i)].get(), par);
    // Lets the decoder correct a frame's timestamp when it drops priming samples from its start.
    decoders[size_t(i)]->pkt_timebase = input->streams[i]->time_base;
    avcodec_open2(decoders[size_t(i)].get(), codec, nullptr);
  }
  if (a >= 0) d.sampleRate = input->streams[a]->codecpar->sample_rate;
  bool soundStarted = false;
  const recording::FramePtr frame = recording::MakeFrame();
  // Takes out every frame that is ready. One packet may yield none, since B-frames make the
  // decoder hold pictures back, or several.
  const auto receive = [&](int i) {
    while (avcodec_receive_frame(decoders[size_t(i)].get(), frame.get()) == 0) {
      const double t = double(frame->best_effort_timestamp) * av_q2d(input->streams[i]->time_base);
      if (i == v) {
        double sum = 0;
        for (int y = 0; y < frame->height; ++y) {
          // Rows are linesize bytes apart, which may be more than the width because of padding.
          const uint8_t* row = frame->data[0] + y * frame->linesize[0];
          for (int x = 0; x < frame->width; ++x) sum += row[x];
        }
        d.pictures.push_back({t, sum / (double(frame->width) * frame->height)});
      } else {
        if (!soundStarted) d.soundStart = t;
        soundStarted = true;
        // Noted before the samples are appended, so the current size is the index of this piece's
        // first sample.
        d.soundPieces.push_back({d.sound.size(), t});
        // Relies on planar float samples, as FFmpeg's AAC decoder delivers them: plane 0 is then
        // the first channel alone.
        const float* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
        d.sound.insert(d.sound.end(), samples, samples + frame->nb_samples);
      }
      av_frame_unref(frame.get());
    }
  };
  const recording::PacketPtr packet = recording::MakePacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const int i = packet->stream_index;
    if (i == v || i == a) {
      if (avcodec_send_packet(decoders[size_t(i)].get(), packet.get()) < 0) d.decodeErrors++;
      receive(i);
    }
    av_packet_unref(packet.get());
  }
  for (const int i : {v, a}) {
    if (i < 0) continue;
    // A null packet puts the decoder into draining; without it the last delayed frames would be
    // lost.
    avcodec_send_packet(decoders[size_t(i)].get(), nullptr);
    receive(i);
  }
  std::sort(d.pictures.begin(), d.pictures.end(), [](const Picture& x, const Picture& y) { return x.time < y.time; });
  return d;
}

std::vector<double> Flashes(const Decoded& d) {
  // A low bit rate may leave the picture after a flash still bright: a run counts once.
  std::vector<double> times;
  bool bright = false;
  for (const Picture& p : d.pictures) {
    // Mean lumas of 90, 235, 210, 95 give one time, that of the 235: the 210 continues the run and
    // the 95 ends it.
    if (p.luma > 200 && !bright) times.push_back(p.time);
    bright = p.luma > 200;
  }
  return times;
}

std::vector<double> ToneOnsets(const Decoded& d, float level) {
  std::vector<double> times;
  if (d.sampleRate <= 0) return times;
  bool any = false;
  double lastLoud = 0;
  for (size_t p = 0; p < d.soundPieces.size(); ++p) {
    const SoundPiece& piece = d.soundPieces[p];
    // A piece ends where the next begins, the last one at the end of the sound.
    const size_t end = p + 1 < d.soundPieces.size() ? d.soundPieces[p + 1].first : d.sound.size();
    for (size_t n = piece.first; n < end; ++n) {
      if (std::abs(d.sound[n]) <= level) continue;
      // Counted from the piece's own time: sample 1500 in a piece starting at sample 1000 and 2.0
      // s, at 1000 samples a second, lies at 2.5 s.
      const double t = piece.time + double(n - piece.first) / d.sampleRate;
      // A tone swings through zero, so quiet samples occur within it; the 0.3 s gap keeps those
      // from counting as new onsets. The first loud sample counts whatever its time.
      if (!any || t - lastLoud >= 0.3) times.push_back(t);
      any = true;
      lastLoud = t;
    }
  }
  return times;
}

std::vector<std::pair<double, double>> FlashToneOffsets(const Decoded& d) {
  const std::vector<double> tones = ToneOnsets(d);
  std::vector<std::pair<double, double>> offsets;
  for (const double f : Flashes(d)) {
    // Stays this large when there are no tones, so the check below drops the flash.
    double best = 1e9;
    // Compares distances but keeps the sign: a flash at 1.0 with tones at 0.02 and 1.03 gives
    // 0.03, the tone being late.
    for (const double t : tones) best = std::abs(t - f) < std::abs(best) ? t - f : best;
    if (std::abs(best) < 0.3) offsets.emplace_back(f, best);
  }
  return offsets;
}

float LargestStep(const Decoded& d) {
  float step = 0;
  // Steps across the joint of two pieces count too; fewer than two samples give 0.
  for (size_t n = 1; n < d.sound.size(); ++n) step = std::max(step, std::abs(d.sound[n] - d.sound[n - 1]));
  return step;
}

}  // namespace mediafixture
