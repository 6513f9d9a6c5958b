// avcut -p PROFILE -i IN -o OUT N1 N2 … -
// Keeps [0, N1), drops [N1, N2), keeps [N2, N3), … of IN and writes the result to OUT, which
// appears (by a rename) only when the whole cut succeeded.
// Exit codes: 0 done; 1 bad arguments, list or profile, or nothing kept; 2 the input cannot be
// read or decoded; 3 the output cannot be written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "AudioCut.h"
#include "CutList.h"
#include "Profile.h"
#include "VideoCut.h"
#include "media/FfmpegHandles.h"
#include "media/FfmpegLog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// Both helpers below hand these codes back as plain ints, and main returns them unchanged as the
// process's exit status.
constexpr int kBadArguments = 1, kBadInput = 2, kBadOutput = 3;

struct Arguments {
  std::string profile, input, output;
  std::vector<std::string> numbers;
};

bool ParseArguments(int argc, char** argv, Arguments& a) {
  int i = 1;
  // Options are taken in pairs up to the first argument that does not start with '-' or is a lone
  // "-". For `-p P -i A -o B 2 4 -` the loop stops at i = 7, the "2". A negative point such as
  // "-1" is taken for an option here and refused as an unknown one.
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i += 2) {
    const std::string option = argv[i];
    if (option == "-p") a.profile = argv[i + 1];
    else if (option == "-i") a.input = argv[i + 1];
    else if (option == "-o") a.output = argv[i + 1];
    else return false;
  }
  // When the options use up every argument, i equals argc. Without the last test the final
  // option's value could pass for the closing "-", and the assign below would get a reversed
  // range.
  if (a.profile.empty() || a.input.empty() || a.output.empty() || argc <= i) return false;
  if (std::string(argv[argc - 1]) != "-") return false;
  // May be empty: with nothing between the options and the "-", CutList gets no points and keeps
  // the whole source.
  a.numbers.assign(argv + i, argv + argc - 1);
  return true;
}

int Fail(int code, const std::string& text) {
  std::fprintf(stderr, "avcut: %s\n", text.c_str());
  return code;
}

// Every call opens a demuxer of its own with its own read position; main calls it twice on the
// same path. The result is empty when opening or probing fails.
recording::InputContextPtr OpenInput(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return {};
  recording::InputContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return {};
  return input;
}

// Writes both streams in time order into `path`.
int WriteOutput(const std::string& path, avcut::VideoCut& video, avcut::AudioCut* audio) {
  AVFormatContext* allocated = nullptr;
  if (avformat_alloc_output_context2(&allocated, nullptr, "mp4", path.c_str()) < 0) {
    return Fail(kBadOutput, "no MP4 muxer");
  }
  recording::OutputContextPtr output(allocated);
  AVStream* vs = avformat_new_stream(output.get(), nullptr);
  avcodec_parameters_copy(vs->codecpar, video.Parameters());
  vs->time_base = video.TimeBase();
  AVStream* as = nullptr;
  if (audio) {
    as = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_copy(as->codecpar, audio->Parameters());
    // The tag comes from the source's container and may not be valid in MP4; zero lets the muxer
    // choose one.
    as->codecpar->codec_tag = 0;
    as->time_base = audio->TimeBase();
  }
  if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    return Fail(kBadOutput, "the output cannot be written: " + path);
  }
  if (avformat_write_header(output.get(), nullptr) < 0) return Fail(kBadOutput, "the output's header");
  // Writing the header may change a stream's time base, so the muxer's bases are read only after
  // it. The 1/1 stands in when there is no sound and is then not used.
  const AVRational videoBase = vs->time_base, audioBase = as ? as->time_base : AVRational{1, 1};
  recording::PacketPtr v = video.Next(), a = audio ? audio->Next() : recording::PacketPtr();
  while (v || a) {
    // A merge of two sequences with one packet of each in hand: the earlier decoding time goes
    // first and a tie goes to the picture. 512 ticks of 1/12800 s and 1764 ticks of 1/44100 s are
    // both 0.04 s, so the video packet is written.
    const bool takeVideo = v && (!a || av_compare_ts(v->dts, video.TimeBase(), a->dts, audio->TimeBase()) <= 0);
    recording::PacketPtr& p = takeVideo ? v : a;
    p->stream_index = takeVideo ? vs->index : as->index;
    av_packet_rescale_ts(p.get(), takeVideo ? video.TimeBase() : audio->TimeBase(), takeVideo ? videoBase : audioBase);
    if (const int ret = av_interleaved_write_frame(output.get(), p.get()); ret < 0) {
      return Fail(kBadOutput, "writing the output: " + recording::FfmpegErrorText(ret));
    }
    // `p` refers to `v` or `a`, so this refills the one just written while the other keeps
    // waiting.
    p = takeVideo ? video.Next() : audio->Next();
  }
  // An empty packet means the end or an error, so the loop also ends when decoding breaks off.
  // This has to be asked before the trailer makes the file look complete.
  if (video.Failed()) return Fail(kBadInput, video.Error());
  if (audio && audio->Failed()) return Fail(kBadInput, audio->Error());
  if (av_write_trailer(output.get()) < 0) return Fail(kBadOutput, "the output's index");
  // Closing flushes the last buffered bytes, so a full disk may show up only here.
  if (avio_closep(&output->pb) < 0) return Fail(kBadOutput, "closing the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    return Fail(kBadArguments, "usage: avcut -p PROFILE -i IN -o OUT N1 N2 ... -");
  }
  const auto profile = avcut::ReadProfile(args.profile);
  if (!profile) return Fail(kBadArguments, "the profile cannot be read: " + args.profile);
  const auto list = avcut::CutList::Parse(args.numbers);
  if (!list) return Fail(kBadArguments, "the cut points must be non-decreasing numbers");

  recording::InputContextPtr videoInput = OpenInput(args.input);
  if (!videoInput) return Fail(kBadInput, "the input cannot be opened: " + args.input);
  const int videoIndex = av_find_best_stream(videoInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex < 0) return Fail(kBadInput, "the input holds no video");
  const AVStream* stream = videoInput->streams[videoIndex];
  // An unknown stream duration is negative and falls through to the container's, which counts in
  // AV_TIME_BASE units. 102400 ticks of 1/12800 s give 8 s.
  const double duration = stream->duration > 0 ? double(stream->duration) * av_q2d(stream->time_base)
                                               : double(videoInput->duration) / AV_TIME_BASE;
  const std::vector<avcut::KeptRange> ranges = list->Kept(duration);
  if (ranges.empty()) return Fail(kBadArguments, "the cut keeps nothing");

  avcut::VideoCut video;
  std::string error;
  if (!video.Open(videoInput.get(), videoIndex, ranges, *profile, error)) return Fail(kBadInput, error);
  recording::InputContextPtr audioInput;
  avcut::AudioCut audio;
  // The index is looked up in the video's context but used on the second one; both come from the
  // same file, so the stream numbers agree.
  const int audioIndex = av_find_best_stream(videoInput.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioIndex >= 0) {
    audioInput = OpenInput(args.input);
    if (!audioInput) return Fail(kBadInput, "the input cannot be opened: " + args.input);
    if (!audio.Open(audioInput.get(), audioIndex, ranges, profile->audioOptions, error)) return Fail(kBadInput, error);
  }

  // Written beside the output and renamed onto it: a failed or killed run leaves no output.
  const std::string part = args.output + ".part";
  const int ret = WriteOutput(part, video, audioIndex >= 0 ? &audio : nullptr);
  std::error_code ec;
  if (ret != 0) {
    std::filesystem::remove(part, ec);
    return ret;
  }
  std::filesystem::rename(part, args.output, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return Fail(kBadOutput, "the output cannot be renamed: " + args.output);
  }
  return 0;
}
