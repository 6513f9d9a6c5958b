// bench/record --seconds N --out DIR [--mode 0|1|2] [--panes shown|hidden] [--camera NAME]
//              [--camera-size WxH] [--microphone NAME] [--no-screen] [--no-preview]
//              [--compare [--pairs N] [--tool-threads own]] [--long-file]
// Records for N seconds through the real recorder classes, as the recording window does in the
// record mode (0, the default: camera with the microphone into DIR/video.mp4 and the screen into
// DIR/screen.mp4, stopped in parallel; 1: the camera alone; 2: the screen with the microphone),
// each drawing its preview into a pane placed and sized as the recording window's in that mode on
// this screen, inside a window of the recording window's size and place. The panes are as the
// console has them while it records: its window hidden in the screen modes (0 and 2, where it
// leaves the screen so as not to be recorded), shown in mode 1; --panes says otherwise (shown in
// a screen mode, the panes are in the recorded picture, as the tool's windows are); with
// --no-preview there are none. Prints the CPU the preview threads took, and the cores the process
// was given. Without device names it uses the generated test camera (640×480, 25 fps) and
// microphone (48 kHz), or the test camera at --camera-size; the camera is recorded at 640×480
// either way; the screen is x11grab of $DISPLAY at 5 fps (an Xvfb started with -noreset: an X
// server whose last client has gone resets, and refuses connections meanwhile). Prints CPU seconds per
// recorded second, pictures and samples expected and written, the audio/video offset at the
// end and the time from stop to the final file.
// --compare: runs N pairs (5) of this recording, as a process of its own (previews included),
// and the same capture and encode by the ffmpeg tool (a process per recorder, scaling the camera
// to the same size), taking turns at who goes first, and prints the median and range of the
// per-pair ratios of whole-process CPU (start, encoders, the file finished) with the goal. Where
// our panes are shown the tool shows the same pictures in SDL windows of the pane's size and
// place; where they are hidden it shows none. The tool's encoder gets the recorder's threads, or
// with --tool-threads own picks its own.
// --long-file: then writes an hour of recorded data (a 10-second clip the ffmpeg tool encodes
// once, repeated) through the recorder's output and prints the time from stop to the final
// file, next to the regular muxer plus the fast-start rewrite for the same packets.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// What a run records and shows, as the console in a record mode.
struct Scene {
  int mode = 0;  // 0 camera and screen, 1 camera alone, 2 screen alone (with the microphone)
  enum class Panes { kNone, kShown, kHidden } panes = Panes::kHidden;
  bool camera() const { return mode != 2; }
  bool screen() const { return mode != 1; }
};

const char* PanesText(Scene::Panes p) {
  return p == Scene::Panes::kShown ? "shown" : p == Scene::Panes::kHidden ? "hidden" : "none";
}

// The recording window's panes in a mode, where and as large as it places them on this screen,
// as native children of a window of the recording window's size and place; that window stays
// unmapped when the panes are hidden, as the console hides its own.
struct PaneGeometry {
  recordwindow::Rect camera, screen;  // on the screen
  recordwindow::PaneSize size;
};

PaneGeometry PlaceFor(int mode, int screenWidth, int screenHeight) {
  const recordwindow::Rect window = recordwindow::RecordWindowRect(mode, screenWidth, screenHeight);
  const recordwindow::PanePlacement p = recordwindow::PlacePanes(mode, window.width, window.height);
  const auto onScreen = [&](recordwindow::Rect r) { return recordwindow::Rect{window.x + r.x, window.y + r.y, r.width, r.height}; };
  return {onScreen(p.camera), onScreen(p.screen), p.pane};
}

class PreviewPanes {
 public:
  bool Open(const Scene& scene) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    const recordwindow::Rect window =
        recordwindow::RecordWindowRect(scene.mode, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    geometry_ = PlaceFor(scene.mode, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    top_ = Make(DefaultRootWindow(display_), window);
    const auto inside = [&](recordwindow::Rect r) { return recordwindow::Rect{r.x - window.x, r.y - window.y, r.width, r.height}; };
    // Only the mode's panes: the others have no place.
    if (scene.camera()) camera_ = Make(top_, inside(geometry_.camera));
    if (scene.screen()) screen_ = Make(top_, inside(geometry_.screen));
    XMapSubwindows(display_, top_);
    if (scene.panes == Scene::Panes::kShown) XMapRaised(display_, top_);
    XSync(display_, False);
    return true;
  }
  ~PreviewPanes() {
    if (display_) XCloseDisplay(display_);
  }
  void DrawInto(CAVRecorder& camera, CAVRecorder& screen) const {
    camera.SetPreviewWindow(camera_);
    camera.SetPreviewSize(geometry_.size.width, geometry_.size.height);
    screen.SetPreviewWindow(screen_);
    screen.SetPreviewSize(geometry_.size.width, geometry_.size.height);
  }
  recordwindow::PaneSize size() const { return geometry_.size; }

 private:
  Window Make(Window parent, const recordwindow::Rect& r) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    return XCreateWindow(display_, parent, r.x, r.y, unsigned(r.width), unsigned(r.height), 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWOverrideRedirect, &a);
  }
  Display* display_ = nullptr;
  Window top_ = 0, camera_ = 0, screen_ = 0;
  PaneGeometry geometry_;
};

// The cores this process may run on (taskset's), not the machine's.
int CoresGiven() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

// CPU seconds of this process's threads of that name.
double ThreadCpuSeconds(const std::string& name) {
  double seconds = 0;
  const double tick = double(sysconf(_SC_CLK_TCK));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    // After the name's closing parenthesis: state is field 3, utime and stime fields 14 and 15.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 13 && rest >> field; ++i) {
    }
    long utime = 0, stime = 0;
    rest >> utime >> stime;
    seconds += double(utime + stime) / tick;
  }
  return seconds;
}

// Waits for a child; its exit code, and adds its CPU seconds.
int Reap(pid_t pid, double* cpu) {
  const bench::ChildRun run = bench::WaitChild(pid, Clock::now());
  *cpu += run.cpuSeconds;
  return run.exitCode;
}

// The camera recorder's picture size, whatever the camera gives.
constexpr int kCameraWidth = 640, kCameraHeight = 480;
// Ours / the ffmpeg tool: the camera alone, and with the screen; where the panes are shown,
// against the tool showing the same pictures in SDL windows.
constexpr double kCameraCpuGoal = 0.95, kCpuGoal = 0.85, kShownCpuGoal = 0.60;

// The tool's arguments that also show its input in an SDL window at `pane` (its size and place):
// the picture split before the encoder's scaling, as our preview takes it before the encoder.
std::vector<std::string> ShowInSdl(const std::string& title, const recordwindow::Rect& pane) {
  return {"-map", "[show]", "-f", "sdl", "-window_size", std::to_string(pane.width) + "x" + std::to_string(pane.height),
          "-window_x", std::to_string(pane.x), "-window_y", std::to_string(pane.y), title};
}

// The same capture and encode as the recorders, by the ffmpeg tool with the recorder's
// encoder settings (threads too), the camera scaled to `cameraWidth` × `cameraHeight` as ours
// is, a process per recorder. Its CPU seconds, -1 when it failed.
double ToolCpu(double seconds, const std::string& out, const Scene& scene, int cameraWidth, int cameraHeight,
               bool ownThreads) {
  const std::string t = std::to_string(seconds);
  // 0: libx264's own choice, as the command a teacher would type leaves it.
  const auto threads = [ownThreads](int w, int h, int fps) {
    return std::to_string(ownThreads ? 0 : recording::EncoderThreads(w, h, fps));
  };
  auto& settings = platform::Settings::Instance();
  const std::string camera = settings.Get(recording::kTestCameraSetting, "testsrc2=size=640x480:rate=25");
  const std::string mic = settings.Get(recording::kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000");
  const std::vector<std::string> audio = {"-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-ac", "2"};
  const bool show = scene.panes == Scene::Panes::kShown;
  int w = 0, h = 0;
  const bool screen = scene.screen() && recording::ScreenSize(&w, &h);
  const PaneGeometry panes = PlaceFor(scene.mode, w, h);
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  double cpu = 0;
  pid_t cam = -1, scr = -1;
  if (scene.camera()) {
    // -t before the inputs: it ends every output, the SDL window's too.
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-t", t, "-f", "lavfi", "-i", camera + ",realtime",
                                     "-t", t, "-f", "lavfi", "-i", mic + ",arealtime"};
    const std::string scale = "scale=" + std::to_string(cameraWidth) + ":" + std::to_string(cameraHeight);
    args = with(args, show ? std::vector<std::string>{"-filter_complex", "[0:v]split[enc][show];[enc]" + scale + "[v]",
                                                      "-map", "[v]", "-map", "1:a"}
                           : std::vector<std::string>{"-vf", scale});
    args = with(args, {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", "600k", "-minrate",
                       "200k", "-maxrate", "800k", "-bufsize", "800k", "-g", "25", "-keyint_min", "25", "-bf", "2",
                       "-threads", threads(cameraWidth, cameraHeight, 25), "-pix_fmt", "yuv420p"});
    args = with(with(args, audio), {out + "/ffmpeg-video.mp4"});
    if (show) args = with(args, ShowInSdl("camera", panes.camera));
    cam = bench::SpawnChild(args);
  }
  if (screen) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-t", t, "-f", "x11grab", "-framerate", "5",
                                     "-video_size", std::to_string(w) + "x" + std::to_string(h), "-i",
                                     std::getenv("DISPLAY")};
    const bool withMic = scene.mode == 2;  // the screen alone takes the microphone
    if (withMic) args = with(args, {"-t", t, "-f", "lavfi", "-i", mic + ",arealtime"});
    if (show) {
      args = with(args, {"-filter_complex", "[0:v]split[enc][show]", "-map", "[enc]"});
      if (withMic) args = with(args, {"-map", "1:a"});
    }
    args = with(args, {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v", "600k", "-minrate",
                       "200k", "-maxrate", "2000k", "-bufsize", "2000k", "-g", "5", "-keyint_min", "5", "-bf", "2",
                       "-threads", threads(w, h, 5), "-pix_fmt", "yuv420p"});
    if (withMic) args = with(args, audio);
    args = with(args, {out + "/ffmpeg-screen.mp4"});
    if (show) args = with(args, ShowInSdl("screen", panes.screen));
    scr = bench::SpawnChild(args);
  }
  const int camExit = cam > 0 ? Reap(cam, &cpu) : 0;
  const int scrExit = scr > 0 ? Reap(scr, &cpu) : 0;
  if (camExit != 0 || scrExit != 0 || (scene.camera() && cam <= 0) || (scene.screen() && scr <= 0)) {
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
bool ComparePairs(std::vector<std::string> recordArgs, double seconds, const std::string& out, const Scene& scene,
                  const std::string& camera, int pairs, bool toolOwnThreads) {
  int cameraWidth = 0, cameraHeight = 0;
  if (scene.camera() && !CameraOutputSize(camera, &cameraWidth, &cameraHeight)) {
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
        cpu[1] = ToolCpu(seconds, out, scene, cameraWidth, cameraHeight, toolOwnThreads);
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
  std::vector<std::string> files;
  if (scene.camera()) files.insert(files.end(), {ours + "/video.mp4", out + "/ffmpeg-video.mp4"});
  if (scene.screen()) files.insert(files.end(), {ours + "/screen.mp4", out + "/ffmpeg-screen.mp4"});
  for (const std::string& file : files) {
    const MediaCheck m = CheckMedia(file);
    std::printf("  %s: %dx%d, %lld pictures (%.2f s), %lld samples (%.2f s)\n", file.c_str(), m.video.width,
                m.video.height, static_cast<long long>(m.video.decodedFrames), m.video.durationSeconds,
                static_cast<long long>(m.audio.decodedSamples), m.audio.durationSeconds);
  }
  const bool shown = scene.panes == Scene::Panes::kShown;
  const double goal = shown ? kShownCpuGoal : scene.mode == 1 ? kCameraCpuGoal : kCpuGoal;
  const double median = Median(ratios);
  static const char* const kModes[] = {"camera and screen", "camera alone", "screen alone"};
  std::printf("whole-process CPU ours / tool (mode %d, %s, panes %s%s, camera at %dx%d, %.0f s, the tool's threads %s, "
              "%d cores given): %s\n",
              scene.mode, kModes[scene.mode], PanesText(scene.panes),
              shown ? " against the tool's SDL windows" : "", cameraWidth, cameraHeight, seconds,
              toolOwnThreads ? "its own" : "ours", CoresGiven(), bench::RatioText(ratios).c_str());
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
  Scene scene;
  std::string panes;  // "": as the console has them in the mode
  bool preview = std::getenv("DISPLAY") != nullptr;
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
    else if (a == "--mode" && more) scene.mode = std::atoi(argv[++i]);
    else if (a == "--panes" && more) panes = argv[++i];
    else if (a == "--camera" && more) camera = argv[++i];
    else if (a == "--camera-size" && more) cameraSize = argv[++i];
    else if (a == "--microphone" && more) microphone = argv[++i];
    else if (a == "--no-screen") scene.mode = 1;
    else if (a == "--no-preview") preview = false;
    else if (a == "--compare") compare = true;
    else if (a == "--pairs" && more) pairs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--long-file") longFile = true;
    else if (a == "--recording-only") recordingOnly = true;
    else if (a == "--tool-threads" && more) toolOwnThreads = std::string(argv[++i]) == "own";
    else {
      std::fprintf(stderr,
                   "usage: %s --seconds N --out DIR [--mode 0|1|2] [--panes shown|hidden] [--camera NAME] "
                   "[--camera-size WxH] [--microphone NAME] [--no-screen] [--no-preview] "
                   "[--compare [--pairs N] [--tool-threads own]] [--long-file]\n",
                   argv[0]);
      return 2;
    }
    if (a != "--compare" && a != "--pairs" && a != "--long-file" && a != "--out" && a != "--tool-threads") {
      recordArgs.push_back(a);
      if (a != "--no-screen" && a != "--no-preview" && a != "--recording-only") recordArgs.push_back(argv[i]);
    }
  }
  if (scene.mode < 0 || scene.mode > 2 || (!panes.empty() && panes != "shown" && panes != "hidden")) {
    std::fprintf(stderr, "--mode takes 0, 1 or 2; --panes shown or hidden\n");
    return 2;
  }
  if (scene.screen() && !std::getenv("DISPLAY")) scene.mode = 1;  // no screen to record
  // While it records the console leaves the screen in the screen modes, and stays in mode 1.
  scene.panes = !preview            ? Scene::Panes::kNone
                : panes == "shown"  ? Scene::Panes::kShown
                : panes == "hidden" ? Scene::Panes::kHidden
                : scene.mode == 1   ? Scene::Panes::kShown
                                    : Scene::Panes::kHidden;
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
    if (!ComparePairs(recordArgs, seconds, out, scene, camera, pairs, toolOwnThreads)) return 1;
    if (longFile) LongFile(out);
    return 0;
  }

  const std::string videoFile = out + "/video.mp4", screenFile = out + "/screen.mp4";

  CAVRecorder cameraRecorder, screenRecorder;
  PreviewPanes previewPanes;
  if (preview && !previewPanes.Open(scene)) {
    std::fprintf(stderr, "no X display for the previews\n");
    return 1;
  }
  if (preview) previewPanes.DrawInto(cameraRecorder, screenRecorder);
  bool useCamera = scene.camera(), useScreen = scene.screen();
  if (useCamera) {
    cameraRecorder.SetVideoDevice(camera, 0);
    cameraRecorder.SetAudioDevice(microphone);
    if (int r = cameraRecorder.StartPreview()) {
      std::fprintf(stderr, "camera: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
      return 1;
    }
  }
  if (useScreen) {
    screenRecorder.SetVideoDevice("", 1);
    if (scene.mode == 2) screenRecorder.SetAudioDevice(microphone);
    if (int r = screenRecorder.StartPreview()) {
      std::fprintf(stderr, "screen: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
      if (!useCamera) return 1;
      useScreen = false;
    }
  }
  if (useCamera) {
    cameraRecorder.SetUseOutputSize(true);
    cameraRecorder.SetOutputSize(kCameraWidth, kCameraHeight);
    cameraRecorder.SetBitRate(600000, 200000, 800000);
    cameraRecorder.SetFrameRate(25);
    cameraRecorder.SetOutputFile(videoFile);
  }
  if (useScreen) {
    screenRecorder.SetUseOutputSize(false);
    screenRecorder.SetOutputSize(screenRecorder.InputWidth(), screenRecorder.InputHeight());
    screenRecorder.SetBitRate(600000, 200000, 2000000);
    screenRecorder.SetFrameRate(5);
    screenRecorder.SetOutputFile(screenFile);
  }

  const double cpuStart = CpuSeconds();
  const double previewStart = ThreadCpuSeconds("preview");
  if (int r = useCamera ? cameraRecorder.StartRecord() : 0) {
    std::fprintf(stderr, "camera record: %s (%d)\n", platform::ToUtf8(GetRecordErrorText(r)).c_str(), r);
    return 1;
  }
  // Each recorder records from its own start: the screen's encoder takes a moment to open.
  const Clock::time_point cameraStart = Clock::now();
  if (useScreen && screenRecorder.StartRecord() != 0) {
    if (!useCamera) return 1;
    useScreen = false;
  }
  const Clock::time_point screenStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Clock::time_point stopAt = Clock::now();
  const auto recorded = [stopAt](Clock::time_point start) {
    return std::chrono::duration<double>(stopAt - start).count();
  };
  // The recording window stops both recorders in parallel, one thread each.
  std::thread stopCamera = platform::StartThread("stop-camera", [&] { if (useCamera) cameraRecorder.StopRecord(); });
  std::thread stopScreen = platform::StartThread("stop-screen", [&] { if (useScreen) screenRecorder.StopRecord(); });
  stopCamera.join();
  stopScreen.join();
  const double cpu = CpuSeconds() - cpuStart;
  const double previewCpu = ThreadCpuSeconds("preview") - previewStart;
  const int64_t drawn = cameraRecorder.PreviewFramesShown() + screenRecorder.PreviewFramesShown();
  cameraRecorder.StopPreview();
  screenRecorder.StopPreview();

  std::printf("recorded %.1f s in mode %d: %.3f CPU seconds per recorded second (%d cores given), previews %s\n",
              seconds, scene.mode, cpu / seconds, CoresGiven(),
              preview ? (std::to_string(previewPanes.size().width) + "x" + std::to_string(previewPanes.size().height) +
                         " as the recording window's, " + PanesText(scene.panes))
                            .c_str()
                      : "none");
  if (preview) {
    std::printf("  the previews' own share: %.3f CPU seconds per recorded second (%.0f %%), %lld pictures drawn\n",
                previewCpu / seconds, cpu > 0 ? 100 * previewCpu / cpu : 0.0, static_cast<long long>(drawn));
  }
  if (recordingOnly) return 0;
  if (useCamera) Report("camera", videoFile, recorded(cameraStart), 25, true, cameraRecorder.LastRecordStats());
  if (useScreen) {
    Report("screen", screenFile, recorded(screenStart), 5, scene.mode == 2, screenRecorder.LastRecordStats());
  }
  if (longFile) LongFile(out);
  return 0;
}
