// build/bench/station_stream [--seconds N] [--stalled]: the station's screen stream of $DISPLAY
// (an Xvfb at 1920x1080 is the reference, started with -noreset: each run opens the screen
// anew, and an X server whose last client has gone resets and refuses connections meanwhile)
// to a sink on 127.0.0.1 that reads every message.
// Prints the station's CPU per second, frames sent per expected, when the first frame arrived
// and how far arrivals lag behind the frame clock, the stream's bytes per second and largest
// message (a key frame), and the CPU ratio against the ffmpeg tool doing the same capture and
// encode into a null output. --stalled adds how long the station takes to report a console
// that stops reading: at the codec message, and after 3 s of the stream.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AVRecorder.h"
#include "platform/x11/screen.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct SinkFigures {
  int packets = 0;
  std::size_t bytes = 0, largest = 0;  // of the packet messages
  double firstMs = -1;                 // after the start
  std::vector<double> lagMs;           // arrival behind the frame clock
  double cpu = 0;                      // the sink thread's own CPU seconds
};

// Reads the stream; a frame's slot is its pts / fps after the earliest slot seen.
void Sink(teacherlink::CTimeOutSocket& listener, Clock::time_point start, int fps,
          const std::atomic<bool>& stop, SinkFigures* figures) {
  teacherlink::CTimeOutSocket peer;
  if (!listener.Accept(peer)) return;
  peer.SetOperationTimeout(2000);
  std::vector<std::uint8_t> codec(teacherlink::kCodecMessageSize);
  if (peer.ReceiveAll(codec.data(), codec.size()) <= 0) return;
  double origin = 0;
  bool haveOrigin = false;
  std::vector<std::uint8_t> body;
  while (!stop) {
    std::uint8_t header[teacherlink::kHeaderSize];
    if (peer.ReceiveAll(header, sizeof header) <= 0) break;
    const auto h = teacherlink::DecodeHeader(header);
    body.resize(static_cast<std::size_t>(h.total) - sizeof header);
    if (peer.ReceiveAll(body.data(), body.size()) <= 0) break;
    const double now = Ms(Clock::now() - start);
    const auto record = teacherlink::DecodePacketRecord(body.data());
    const double slot = 1000.0 * record.pts / fps;
    if (figures->firstMs < 0) figures->firstMs = now;
    if (!haveOrigin || now - slot < origin) {
      origin = now - slot;
      haveOrigin = true;
    }
    figures->lagMs.push_back(now - slot);
    ++figures->packets;
    figures->bytes += static_cast<std::size_t>(h.total);
    figures->largest = std::max(figures->largest, static_cast<std::size_t>(h.total));
  }
  for (double& lag : figures->lagMs) lag -= origin;
  figures->cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ToolCpu(int seconds, int w, int h) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "x11grab", "-framerate", "5",
                                   "-video_size", std::to_string(w) + "x" + std::to_string(h),
                                   "-i", std::getenv("DISPLAY"), "-t", std::to_string(seconds),
                                   "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                   "-bf", "2", "-g", "5", "-f", "null", "-"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds from when a console stops reading, after the codec message and readSeconds of the
// stream, until the station reports it at its own send limit; -1 when it did not within two
// minutes.
double SecondsToNoticeAStalledConsole(const char* display, int w, int h, int readSeconds) {
  teacherlink::CTimeOutSocket listener;
  if (!listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1") ||
      !listener.SetReceiveBuffer(teacherlink::kStreamWindowBytes) || !listener.Listen()) {
    return -1;
  }
  tutorstation::CAVRecorder recorder;
  std::promise<void> ended;
  if (recorder.StartStream({"x11grab", display, {{"framerate", "5"}}}, w, h, "127.0.0.1",
                           listener.LocalPort(), {}, [&](auto) { ended.set_value(); }) != 0) {
    return -1;
  }
  teacherlink::CTimeOutSocket peer;
  std::vector<std::uint8_t> codec(teacherlink::kCodecMessageSize);
  if (!listener.Accept(peer) || peer.ReceiveAll(codec.data(), codec.size()) <= 0) return -1;
  std::vector<std::uint8_t> stream(64 * 1024);
  peer.SetTimeOut(50);
  for (const auto until = Clock::now() + std::chrono::seconds(readSeconds); Clock::now() < until;)
    peer.Receive(stream.data(), stream.size());
  const auto stalled = Clock::now();
  const auto waited = ended.get_future().wait_for(std::chrono::minutes(2));
  const bool noticed = waited == std::future_status::ready;
  const double seconds = Ms(Clock::now() - stalled) / 1000;
  recorder.Close();
  return noticed ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  bool stalled = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (std::strcmp(argv[i], "--stalled") == 0) stalled = true;
  }
  const char* display = std::getenv("DISPLAY");
  int w = 0, h = 0;
  if (!display || !platform::ScreenSize(&w, &h)) {
    std::fprintf(stderr, "station_stream: needs an X display (an Xvfb at 1920x1080)\n");
    return 2;
  }
  // The console's listener bounds its window; the bench keeps that pair of buffers.
  teacherlink::CTimeOutSocket listener;
  if (!listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1") ||
      !listener.SetReceiveBuffer(teacherlink::kStreamWindowBytes) || !listener.Listen()) {
    return 1;
  }

  tutorstation::CAVRecorder recorder;
  tutorstation::StreamSettings settings;
  std::atomic<bool> stop{false};
  SinkFigures sink;
  const auto start = Clock::now();
  std::thread reader(Sink, std::ref(listener), start, settings.fps, std::cref(stop), &sink);
  const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const int code = recorder.StartStream({"x11grab", display, {{"framerate", "5"}}}, w, h, "127.0.0.1",
                                        listener.LocalPort(), settings, {});
  if (code != 0) {
    std::fprintf(stderr, "station_stream: start failed with %d\n", code);
    stop = true;
    listener.Abort();
    reader.join();
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double streamed = Ms(Clock::now() - start) / 1000;
  const std::int64_t sent = recorder.framesSent();
  const int outW = recorder.outputWidth(), outH = recorder.outputHeight();
  recorder.Close();
  stop = true;
  reader.join();
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore - sink.cpu;

  std::vector<double> lags = sink.lagMs;
  std::sort(lags.begin(), lags.end());
  const double expected = streamed * settings.fps;
  std::printf("station stream of %s, %dx%d -> %dx%d, %.1f s\n", display, w, h, outW, outH, streamed);
  std::printf("  CPU: %.3f s, %.3f s per second\n", cpu, cpu / streamed);
  std::printf("  frames: sent %lld, received %d, expected %.0f (%.2f sent per expected)\n",
              static_cast<long long>(sent), sink.packets, expected, sent / expected);
  if (!lags.empty()) {
    std::printf("  first frame %.0f ms after the start; lag behind the frame clock: median %.0f ms, "
                "95%% %.0f ms, max %.0f ms\n",
                sink.firstMs, lags[lags.size() / 2], lags[lags.size() * 95 / 100], lags.back());
  }
  std::printf("  stream: %.0f bytes per second, largest message %zu bytes\n", sink.bytes / streamed,
              sink.largest);
  if (stalled) {
    std::printf("  a console that reads nothing after the codec message: reported after %.2f s\n",
                SecondsToNoticeAStalledConsole(display, w, h, 0));
    std::printf("  a console that stops reading after 3 s of the stream: reported after %.2f s\n",
                SecondsToNoticeAStalledConsole(display, w, h, 3));
  }
  const double tool = ToolCpu(seconds, w, h);
  if (tool > 0) {
    std::printf("  ffmpeg tool, same capture and encode to null: %.3f s CPU; station/tool %.2f\n", tool,
                cpu / tool);
  } else {
    std::printf("  ffmpeg tool did not run\n");
  }
  return 0;
}
