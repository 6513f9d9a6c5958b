// bench/record --seconds N --out DIR [--camera NAME] [--camera-size WxH] [--microphone NAME]
//              [--no-screen] [--no-preview] [--compare [--pairs N] [--tool-threads own]] [--long-file]
// Records for N seconds through the real recorder classes, as the recording window does: the
// camera with the microphone into DIR/video.mp4 and the screen into DIR/screen.mp4, stopped in
// parallel, each drawing its preview into a pane placed and sized as the recording window's in
// mode 0 on this screen (camera and screen side by side), as the teacher sees them; with
// --no-preview, none. Without device names it uses the generated test camera (640×480, 25 fps) and
// microphone (48 kHz), or the test camera at --camera-size; the camera is recorded at 640×480
// either way; the screen is x11grab of $DISPLAY at 5 fps (an Xvfb started with -noreset: an X
// server whose last client has gone resets, and refuses connections meanwhile). Prints CPU seconds per
// recorded second, pictures and samples expected and written, the audio/video offset at the
// end and the time from stop to the final file.
// --compare: runs N pairs (5) of this recording, as a process of its own (previews included),
// and the same capture and encode by the ffmpeg tool (two processes, as the two recorders,
// scaling the camera to the same size; it draws no preview), taking turns at who goes first, and prints the median and range of the per-pair
// ratios of whole-process CPU (start, encoders, the file finished) with the goal. The tool's
// encoder gets the recorder's threads, or with --tool-threads own picks its own.
// --long-file: then writes an hour of recorded data (a 10-second clip the ffmpeg tool encodes
// once, repeated) through the recorder's output and prints the time from stop to the final
// file, next to the regular muxer plus the fast-start rewrite for the same packets.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "RecordWindowGeometry.h"
#include "faststart/FastStartRewrite.h"
#include "media/FfmpegHandles.h"
#include "media/MediaCheck.h"
#include "media/RecordError.h"
#include "media/RecorderOutput.h"
#include "media/RecordingFinish.h"
#include "pairs.h"
#include "platform/open_file.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/thread.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Xlib last: its macros (None, Status) would rewrite our headers.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

void Report(const char* what, const std::string& file, double seconds, int fps, bool audio,
            const CAVRecorder::RecordStats& stats) {
  const MediaCheck m = CheckMedia(file);
  if (!m.opened) {
    std::printf("%s: %s cannot be read\n", what, file.c_str());
    return;
  }
  std::printf("%s (%s): %dx%d, fast start %s, stop to final file %lld ms\n", what, file.c_str(),
              m.video.width, m.video.height,
              m.topLevelAtoms.size() > 1 && m.topLevelAtoms[1] == "moov" ? "yes" : "no",
              static_cast<long long>(stats.stopMs));
  std::printf("  recorded %.3f s\n", seconds);
  std::printf("  pictures: expected %.0f, encoded %lld, in the file %lld (%.2f s)\n", seconds * fps,
              static_cast<long long>(stats.videoFrames), static_cast<long long>(m.video.decodedFrames),
              m.video.durationSeconds);
  if (!audio) return;
  std::printf("  samples: expected %.0f, encoded %lld, in the file %lld (%.2f s)\n", seconds * 44100,
              static_cast<long long>(stats.audioSamples), static_cast<long long>(m.audio.decodedSamples),
              m.audio.durationSeconds);
  std::printf("  audio/video offset at the end: %.1f ms\n",
              std::abs(m.audio.durationSeconds - m.video.durationSeconds) * 1000);
}

// The recording window's two panes in mode 0, where and as large as it places them on this
// screen: plain windows of their own the recorders draw their previews into.
class PreviewPanes {
 public:
  bool Open() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    const recordwindow::Rect window =
        recordwindow::RecordWindowRect(0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    const recordwindow::PanePlacement p = recordwindow::PlacePanes(0, window.width, window.height);
    size_ = p.pane;
    camera_ = Pane(window, p.camera);
    screen_ = Pane(window, p.screen);
    XSync(display_, False);
    return true;
  }
  ~PreviewPanes() {
    if (display_) XCloseDisplay(display_);
  }
  void DrawInto(CAVRecorder& camera, CAVRecorder& screen) const {
    camera.SetPreviewWindow(camera_);
    camera.SetPreviewSize(size_.width, size_.height);
    screen.SetPreviewWindow(screen_);
    screen.SetPreviewSize(size_.width, size_.height);
  }
  recordwindow::PaneSize size() const { return size_; }

 private:
  Window Pane(const recordwindow::Rect& window, const recordwindow::Rect& pane) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const Window w = XCreateWindow(display_, DefaultRootWindow(display_), window.x + pane.x, window.y + pane.y,
                                   unsigned(pane.width), unsigned(pane.height), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(display_, w);
    return w;
  }
  Display* display_ = nullptr;
  Window camera_ = 0, screen_ = 0;
  recordwindow::PaneSize size_;
};

// Waits for a child; its exit code, and adds its CPU seconds.
int Reap(pid_t pid, double* cpu) {
  const bench::ChildRun run = bench::WaitChild(pid, Clock::now());
  *cpu += run.cpuSeconds;
  return run.exitCode;
}

// The camera recorder's picture size, whatever the camera gives.
constexpr int kCameraWidth = 640, kCameraHeight = 480;
// Ours / the ffmpeg tool: the camera alone, and with the screen.
constexpr double kCameraCpuGoal = 0.95, kCpuGoal = 0.85;

// The same capture and encode as the two recorders, by the ffmpeg tool with the recorder's
// encoder settings (threads too), the camera scaled to `cameraWidth` × `cameraHeight` as ours is. Its CPU seconds, -1 when it failed.
double ToolCpu(double seconds, const std::string& out, bool screen, int cameraWidth, int cameraHeight,
               bool ownThreads) {
  const std::string t = std::to_string(seconds);
  // 0: libx264's own choice, as the command a teacher would type leaves it.
  const auto threads = [ownThreads](int w, int h, int fps) {
    return std::to_string(ownThreads ? 0 : recording::EncoderThreads(w, h, fps));
  };
  auto& settings = platform::Settings::Instance();
  const std::string camera = settings.Get(recording::kTestCameraSetting, "testsrc2=size=640x480:rate=25");
  const std::string mic = settings.Get(recording::kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000");
  double cpu = 0;
  const pid_t cam = bench::SpawnChild({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", camera + ",realtime", "-f", "lavfi",
                           "-i", mic + ",arealtime", "-t", t, "-vf",
                           "scale=" + std::to_string(cameraWidth) + ":" + std::to_string(cameraHeight), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                           "zerolatency", "-b:v", "600k", "-minrate", "200k", "-maxrate", "800k", "-bufsize", "800k",
                           "-g", "25", "-keyint_min", "25", "-bf", "2", "-threads",
                           threads(cameraWidth, cameraHeight, 25), "-pix_fmt", "yuv420p", "-c:a", "aac",
                           "-b:a", "64k", "-ar", "44100", "-ac", "2", out + "/ffmpeg-video.mp4"});
  pid_t scr = -1;
  int w = 0, h = 0;
  if (screen && recording::ScreenSize(&w, &h)) {
    scr = bench::SpawnChild({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "5", "-video_size",
                 std::to_string(w) + "x" + std::to_string(h), "-i", std::getenv("DISPLAY"), "-t", t, "-c:v",
                 "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", "600k", "-minrate", "200k",
                 "-maxrate", "2000k", "-bufsize", "2000k", "-g", "5", "-keyint_min", "5", "-bf", "2", "-threads",
                 threads(w, h, 5), "-pix_fmt",
                 "yuv420p", out + "/ffmpeg-screen.mp4"});
  }
  const int camExit = Reap(cam, &cpu);
  const int scrExit = scr > 0 ? Reap(scr, &cpu) : 0;
  if (camExit != 0 || scrExit != 0) {
    std::printf("ffmpeg tool: exit %d / %d\n", camExit, scrExit);
    return -1;
  }
  return cpu;
}

// The camera's picture size as the recorder makes it, from the camera's own.
bool CameraOutputSize(const std::string& camera, int* width, int* height) {
  CAVRecorder probe;
  probe.SetVideoDevice(camera, 0);
  if (probe.StartPreview() != 0) return false;
  FitOutputSize(kCameraWidth, kCameraHeight, probe.InputWidth(), probe.InputHeight(), width, height);
  probe.StopPreview();
  return true;
}

// Pairs of whole processes: the recording by `recordArgs` and the tool's, turn about.
bool ComparePairs(std::vector<std::string> recordArgs, double seconds, const std::string& out, bool screen,
                  const std::string& camera, int pairs, bool toolOwnThreads) {
  int cameraWidth = 0, cameraHeight = 0;
  if (!CameraOutputSize(camera, &cameraWidth, &cameraHeight)) {
    std::fprintf(stderr, "the camera does not open\n");
    return false;
  }
  const std::string ours = out + "/ours";
  recordArgs.insert(recordArgs.end(), {"--out", ours, "--recording-only"});
  std::vector<double> ratios;
  for (int p = 0; p < pairs; ++p) {
    double cpu[2] = {0, 0};  // ours, the tool
    bool ok = true;
    for (int turn = 0; turn < 2; ++turn) {
      if ((p + turn) % 2 == 0) {
        const bench::ChildRun run = bench::RunChild(recordArgs);
        ok = ok && run.exitCode == 0;
        cpu[0] = run.cpuSeconds;
      } else {
        cpu[1] = ToolCpu(seconds, out, screen, cameraWidth, cameraHeight, toolOwnThreads);
        ok = ok && cpu[1] > 0;
      }
    }
    if (!ok) {
      std::printf("pair %d failed, left out\n", p + 1);
      continue;
    }
    ratios.push_back(cpu[0] / cpu[1]);
    std::printf("pair %d: whole-process CPU ours %.3f s, tool %.3f s, ratio %.3f\n", p + 1, cpu[0], cpu[1],
                ratios.back());
  }
  if (ratios.empty()) return false;
  for (const std::string& file : {ours + "/video.mp4", out + "/ffmpeg-video.mp4"}) {
    const MediaCheck m = CheckMedia(file);
    std::printf("  %s: %dx%d, %lld pictures (%.2f s), %lld samples (%.2f s)\n", file.c_str(), m.video.width,
                m.video.height, static_cast<long long>(m.video.decodedFrames), m.video.durationSeconds,
                static_cast<long long>(m.audio.decodedSamples), m.audio.durationSeconds);
  }
  const double goal = screen ? kCpuGoal : kCameraCpuGoal;
  const double median = Median(ratios);
  std::printf("whole-process CPU ours / tool (%s, camera at %dx%d, %.0f s, the tool's threads %s): %s\n",
              screen ? "camera and screen" : "camera alone", cameraWidth, cameraHeight, seconds,
              toolOwnThreads ? "its own" : "ours",
              bench::RatioText(ratios).c_str());
  std::printf("goal: ours / tool <= %.2f: %s\n", goal, median <= goal ? "met" : "missed");
  return true;
}

// The packets of a file, in file order, and its streams' parameters.
struct Clip {
  recording::InputContextPtr input;
  std::vector<recording::PacketPtr> packets;
  std::vector<int64_t> span;  // per stream: from the first start to the last end, stream time base
};

bool LoadClip(const std::string& path, Clip* clip) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return false;
  clip->input.reset(opened);
  if (avformat_find_stream_info(opened, nullptr) < 0) return false;
  std::vector<int64_t> first(opened->nb_streams, INT64_MAX), last(opened->nb_streams, INT64_MIN);
  for (;;) {
    recording::PacketPtr packet = recording::MakePacket();
    if (av_read_frame(opened, packet.get()) < 0) break;
    const int i = packet->stream_index;
    first[i] = std::min(first[i], packet->pts);
    last[i] = std::max(last[i], packet->pts + packet->duration);
    clip->packets.push_back(std::move(packet));
  }
  for (unsigned i = 0; i < opened->nb_streams; ++i) clip->span.push_back(last[i] - first[i]);
  return !clip->packets.empty();
}

// An hour of the clip, repeated, through `write` (a copy of each packet, time stamps moved).
template <typename Write>
void RepeatClip(const Clip& clip, double seconds, Write write) {
  const double clipSeconds = double(clip.span[0]) * av_q2d(clip.input->streams[0]->time_base);
  const int repeats = int(std::ceil(seconds / clipSeconds));
  const recording::PacketPtr copy = recording::MakePacket();
  for (int r = 0; r < repeats; ++r) {
    for (const recording::PacketPtr& p : clip.packets) {
      av_packet_ref(copy.get(), p.get());
      const int64_t shift = clip.span[p->stream_index] * r;
      copy->pts += shift;
      copy->dts += shift;
      copy->pos = -1;
      write(copy.get());
      av_packet_unref(copy.get());
    }
  }
}

void LongFile(const std::string& out) {
  const std::string clipPath = out + "/clip.mp4";
  double unused = 0;
  const auto made = Clock::now();
  if (Reap(bench::SpawnChild({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-f", "lavfi",
                  "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast",
                  "-tune", "zerolatency", "-b:v", "600k", "-maxrate", "800k", "-bufsize", "800k", "-g", "25", "-c:a",
                  "aac", "-b:a", "64k", "-ar", "44100", "-ac", "2", clipPath}),
           &unused) != 0) {
    std::printf("long file: the ffmpeg tool could not make the clip\n");
    return;
  }
  Clip clip;
  if (!LoadClip(clipPath, &clip) || clip.input->nb_streams != 2) {
    std::printf("long file: %s cannot be read\n", clipPath.c_str());
    return;
  }
  const AVStream* video = clip.input->streams[0];
  const AVStream* audio = clip.input->streams[1];
  constexpr double kHour = 3600;

  // Through the recorder's output, as a recording of an hour would be written.
  const std::string ours = out + "/long.mp4";
  auto output = std::make_unique<recording::RecorderOutput>(ours);
  // The copied stream's time base is one picture (as the station's is); packets are rescaled.
  if (output->AddCopiedVideoStream(video->codecpar, av_inv_q(video->avg_frame_rate)) != 0 ||
      output->AddAudioStream() != 0 ||
      output->Start() != 0) {
    std::printf("long file: the output could not start\n");
    return;
  }
  const double written = Since(made);
  const auto writing = Clock::now();
  RepeatClip(clip, kHour, [&](AVPacket* p) {
    output->WritePacket(p, p->stream_index, clip.input->streams[p->stream_index]->time_base);
  });
  const double writeSeconds = Since(writing);
  // A recording's data reaches the disk every two seconds as it goes; here it was written
  // faster than that, so it is synced first, as the recording's sync would have done.
  const auto syncing = Clock::now();
  {
    platform::OpenFile file;
    if (!file.Open(ours, {}) || !file.SyncData()) std::printf("long file: sync failed\n");
  }
  const double syncSeconds = Since(syncing);
  const auto stop = Clock::now();
  output->Finish();
  const double stopSeconds = Since(stop);
  output.reset();
  const MediaCheck m = CheckMedia(ours);
  const bool finished = !std::filesystem::exists(recording::RecordingMarkerPath(ours));
  std::printf("long file (%s): %.0f MB, %.0f s of pictures, %s, written in %.1f s (clip made in %.1f s)\n",
              ours.c_str(), double(std::filesystem::file_size(ours)) / 1e6, m.video.durationSeconds,
              finished ? "finished" : "NOT finished (still fragments)", writeSeconds, written);
  std::printf("  stop to final file for an hour: %.0f ms (its data synced before, in %.1f s)\n", stopSeconds * 1000,
              syncSeconds);

  // The regular muxer and the fast-start rewrite, as recordings were finished before.
  const std::string regular = out + "/long-regular.mp4";
  AVFormatContext* made2 = nullptr;
  avformat_alloc_output_context2(&made2, nullptr, "mp4", regular.c_str());
  const recording::OutputContextPtr muxer(made2);
  for (const AVStream* st : {video, audio}) {
    AVStream* s = avformat_new_stream(muxer.get(), nullptr);
    avcodec_parameters_copy(s->codecpar, st->codecpar);
    s->codecpar->codec_tag = 0;
    s->time_base = st->time_base;
  }
  if (avio_open(&muxer->pb, regular.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(muxer.get(), nullptr) < 0) {
    std::printf("long file: %s cannot be written\n", regular.c_str());
    return;
  }
  RepeatClip(clip, kHour, [&](AVPacket* p) {
    av_packet_rescale_ts(p, clip.input->streams[p->stream_index]->time_base, muxer->streams[p->stream_index]->time_base);
    av_interleaved_write_frame(muxer.get(), p);
  });
  platform::OpenFile regularFile;
  if (!regularFile.Open(regular, {}) || !regularFile.SyncData()) std::printf("long file: sync failed\n");
  const auto before = Clock::now();
  av_write_trailer(muxer.get());
  avio_closep(&muxer->pb);
  const double trailer = Since(before);
  const auto rewrite = Clock::now();
  const int fast = FastStartReplace(regular);
  std::printf("  before (regular muxer, then fast-start rewrite): trailer %.0f ms + rewrite %.0f ms (result %d)\n",
              trailer * 1000, Since(rewrite) * 1000, fast);
  std::filesystem::remove(regular);
  std::filesystem::remove(clipPath);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string out = ".", camera, cameraSize, microphone;
  bool screen = std::getenv("DISPLAY") != nullptr;
  bool preview = screen;
  bool compare = false, longFile = false;
  bool recordingOnly = false;
  bool toolOwnThreads = false;  // a pair's side: the check of the files is not the recording's work
  int pairs = 5;
  std::vector<std::string> recordArgs = {argv[0]};  // the same recording, as a process of its own
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
    else if (a == "--out" && more) out = argv[++i];
    else if (a == "--camera" && more) camera = argv[++i];
    else if (a == "--camera-size" && more) cameraSize = argv[++i];
    else if (a == "--microphone" && more) microphone = argv[++i];
    else if (a == "--no-screen") screen = false;
    else if (a == "--no-preview") preview = false;
    else if (a == "--compare") compare = true;
    else if (a == "--pairs" && more) pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--long-file") longFile = true;
    else if (a == "--recording-only") recordingOnly = true;
    else if (a == "--tool-threads" && more) toolOwnThreads = std::string(argv[++i]) == "own";
    else {
      std::fprintf(stderr,
                   "usage: %s --seconds N --out DIR [--camera NAME] [--camera-size WxH] [--microphone NAME] [--no-screen] "
                   "[--no-preview] [--compare [--pairs N] [--tool-threads own]] [--long-file]\n",
                   argv[0]);
      return 2;
    }
    if (a != "--compare" && a != "--pairs" && a != "--long-file" && a != "--out" && a != "--tool-threads") {
      recordArgs.push_back(a);
      if (a != "--no-screen" && a != "--no-preview" && a != "--recording-only") recordArgs.push_back(argv[i]);
    }
  }
  if (!cameraSize.empty()) {
    const size_t x = cameraSize.find('x');
    if (x == std::string::npos || std::atoi(cameraSize.c_str()) <= 0 || std::atoi(cameraSize.c_str() + x + 1) <= 0) {
      std::fprintf(stderr, "--camera-size takes WxH, as 1280x720\n");
      return 2;
    }
    platform::Settings::Instance().Set(recording::kTestCameraSetting, "testsrc2=size=" + cameraSize + ":rate=25");
  }
  if (camera.empty() && microphone.empty()) {
    platform::Settings::Instance().Set(recording::kTestDevicesSetting, "1");
    camera = platform::ToUtf8(recording::kTestCameraName);
    microphone = platform::ToUtf8(recording::kTestMicrophoneName);
  }
  std::filesystem::create_directories(out);
  if (compare) {
    if (!ComparePairs(recordArgs, seconds, out, screen, camera, pairs, toolOwnThreads)) return 1;
    if (longFile) LongFile(out);
    return 0;
  }

  const std::string videoFile = out + "/video.mp4", screenFile = out + "/screen.mp4";

  CAVRecorder cameraRecorder, screenRecorder;
  PreviewPanes panes;
  if (preview && !panes.Open()) {
    std::fprintf(stderr, "no X display for the previews\n");
    return 1;
  }
  if (preview) panes.DrawInto(cameraRecorder, screenRecorder);
  cameraRecorder.SetVideoDevice(camera, 0);
  cameraRecorder.SetAudioDevice(microphone);
  if (int r = cameraRecorder.StartPreview()) {
    std::fprintf(stderr, "camera: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
    return 1;
  }
  if (screen) {
    screenRecorder.SetVideoDevice("", 1);
    if (int r = screenRecorder.StartPreview()) {
      std::fprintf(stderr, "screen: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
      screen = false;
    }
  }
  cameraRecorder.SetUseOutputSize(true);
  cameraRecorder.SetOutputSize(kCameraWidth, kCameraHeight);
  int cameraWidth = 0, cameraHeight = 0;  // what the recorder makes of the camera's shape
  FitOutputSize(kCameraWidth, kCameraHeight, cameraRecorder.InputWidth(), cameraRecorder.InputHeight(), &cameraWidth,
                &cameraHeight);
  cameraRecorder.SetBitRate(600000, 200000, 800000);
  cameraRecorder.SetFrameRate(25);
  cameraRecorder.SetOutputFile(videoFile);
  if (screen) {
    screenRecorder.SetUseOutputSize(false);
    screenRecorder.SetOutputSize(screenRecorder.InputWidth(), screenRecorder.InputHeight());
    screenRecorder.SetBitRate(600000, 200000, 2000000);
    screenRecorder.SetFrameRate(5);
    screenRecorder.SetOutputFile(screenFile);
  }

  const double cpuStart = CpuSeconds();
  if (int r = cameraRecorder.StartRecord()) {
    std::fprintf(stderr, "camera record: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
    return 1;
  }
  // Each recorder records from its own start: the screen's encoder takes a moment to open.
  const Clock::time_point cameraStart = Clock::now();
  if (screen && screenRecorder.StartRecord() != 0) screen = false;
  const Clock::time_point screenStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Clock::time_point stopAt = Clock::now();
  const auto recorded = [stopAt](Clock::time_point start) {
    return std::chrono::duration<double>(stopAt - start).count();
  };
  // The recording window stops both recorders in parallel, one thread each.
  std::thread stopCamera = platform::StartThread("stop-camera", [&] { cameraRecorder.StopRecord(); });
  std::thread stopScreen = platform::StartThread("stop-screen", [&] { if (screen) screenRecorder.StopRecord(); });
  stopCamera.join();
  stopScreen.join();
  const double cpu = CpuSeconds() - cpuStart;
  cameraRecorder.StopPreview();
  screenRecorder.StopPreview();

  std::printf("recorded %.1f s: %.3f CPU seconds per recorded second (%u cores), previews %s\n", seconds,
              cpu / seconds, std::thread::hardware_concurrency(),
              preview ? (std::to_string(panes.size().width) + "x" + std::to_string(panes.size().height) +
                         " as the recording window's")
                            .c_str()
                      : "none");
  if (recordingOnly) return 0;
  Report("camera", videoFile, recorded(cameraStart), 25, true, cameraRecorder.LastRecordStats());
  if (screen) {
    Report("screen", screenFile, recorded(screenStart), 5, false, screenRecorder.LastRecordStats());
  }
  if (longFile) LongFile(out);
  return 0;
}
