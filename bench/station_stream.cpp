// build/bench/station_stream [--pairs N] [--seconds N] [--stalled] [--tool-threads own]: how late
// the TutorStation program's screen stream of $DISPLAY shows a change of the screen at the
// console's end, next to the ffmpeg tool streaming the same screen with the same settings
// (x11grab at 5 fps, libx264 ultrafast/zerolatency, 2 B-frames, a key frame each second, the
// same rates and encoder threads; with --tool-threads own the tool's encoder picks its own, as
// the command typed leaves it).
// $DISPLAY is an Xvfb at 1920x1080 started with -noreset: each run opens the screen anew, and an
// X server whose last client has gone resets and refuses connections meanwhile.
// The bench covers the screen with a window it turns black and white at random moments (the same
// ones for both sides of a pair), so a change lands anywhere between two captures, as a
// teacher's do. Each side is a whole process streaming N seconds (20) to 127.0.0.1: TutorStation
// in a home of its own, its settings naming the bench's ports, sent "CMD<START_PREVIEW>" on its
// command port as the console does, and taken on a stream listener with the console's window;
// the tool as NUT over TCP. A frame arrives when its last byte has been read, and can be shown
// once it and every frame shown before it have arrived. A change's lag is from the window's
// repaint to the first frame that shows it being able to be shown. N pairs (5) alternate who
// goes first; printed: each flip's lag for the first pair, every run's lags, and the medians and
// ranges of the per-pair ratios of median lag and of whole-process CPU. --stalled adds how long
// the station's streamer takes to report a console that stops reading: at the codec message,
// and after 3 s of the stream.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AVRecorder.h"
#include "FreePort.h"
#include "fresh_home.h"
#include "media/FfmpegHandles.h"
#include "media/RecorderOutput.h"
#include "pairs.h"
#include "platform/folders.h"
#include "platform/x11/screen.h"
#include "teacherlink/LinkWire.h"
#include "teacherlink/Sockets.h"

// Xlib last: its macros (None, Status) would rewrite our headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kFps = 5;

// A window over the whole screen, black or white.
class FlipWindow {
 public:
  bool Open(int w, int h) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    black_ = BlackPixel(display_, screen);
    white_ = WhitePixel(display_, screen);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = black_;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, unsigned(w), unsigned(h), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(display_, window_);
    XSync(display_, False);
    return true;
  }
  ~FlipWindow() {
    if (display_) XCloseDisplay(display_);
  }
  // Repaints, over any window that came up meanwhile (the station's own); the time the server
  // has done it.
  Clock::time_point Show(bool white) {
    XRaiseWindow(display_, window_);
    XSetWindowBackground(display_, window_, white ? white_ : black_);
    XClearWindow(display_, window_);
    XSync(display_, False);
    return Clock::now();
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  unsigned long black_ = 0, white_ = 0;
};

struct Flip {
  double ms;  // after the run's start
  bool white;
};

// Decodes what arrives and notes, per frame, when its packet arrived and whether it is white.
class FrameWatch {
 public:
  bool Open(const AVCodecParameters* parameters) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return false;
    if (parameters && avcodec_parameters_to_context(decoder_.get(), parameters) < 0) return false;
    decoder_->thread_count = 1;
    return avcodec_open2(decoder_.get(), codec, nullptr) == 0;
  }
  void Add(const std::uint8_t* data, std::size_t size, std::int64_t pts, double arrivalMs) {
    std::lock_guard lock(mutex_);
    if (firstMs_ < 0) firstMs_ = arrivalMs;
    ++packets_;
    bytes_ += size;
    arrival_[pts] = arrivalMs;
    recording::PacketPtr packet = recording::MakePacket();
    if (av_new_packet(packet.get(), int(size)) < 0) return;
    std::memcpy(packet->data, data, size);
    packet->pts = pts;
    if (avcodec_send_packet(decoder_.get(), packet.get()) < 0) return;
    const recording::FramePtr frame = recording::MakeFrame();
    while (avcodec_receive_frame(decoder_.get(), frame.get()) == 0) {
      const auto at = arrival_.find(frame->pts);
      if (at != arrival_.end()) frames_.push_back({frame->pts, at->second, Luma(frame.get()) > 128});
      av_frame_unref(frame.get());
    }
  }
  double FirstMs() const {
    std::lock_guard lock(mutex_);
    return firstMs_;
  }
  // Each flip's lag in ms, -1 for one no frame showed. In display order the stream is runs of
  // black and white, and a frame can be shown once it and every frame before it in that order
  // have arrived (a P frame sent ahead of the B frames shown before it waits for them). A flip
  // is shown by the next run of its colour that could be shown after it, from its first frame;
  // a run that could be shown before (a picture caught half-way) is passed over.
  std::vector<double> Lags(const std::vector<Flip>& flips) const {
    std::lock_guard lock(mutex_);
    std::vector<Shown> shown = frames_;
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.pts < b.pts; });
    std::vector<Shown> runs;  // colour of each run, and when its first frame could be shown
    double showable = 0;
    for (const Shown& s : shown) {
      showable = std::max(showable, s.arrivalMs);
      if (runs.empty() || s.white != runs.back().white) runs.push_back({s.pts, showable, s.white});
    }
    std::vector<double> lags;
    std::size_t next = 0;
    for (const Flip& flip : flips) {
      while (next < runs.size() && (runs[next].white != flip.white || runs[next].arrivalMs <= flip.ms)) ++next;
      lags.push_back(next < runs.size() ? runs[next].arrivalMs - flip.ms : -1);
      if (next < runs.size()) ++next;
    }
    return lags;
  }
  int packets() const { return packets_; }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Shown {
    std::int64_t pts;
    double arrivalMs;
    bool white;
  };
  static double Luma(const AVFrame* f) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < f->height; y += 16) {
      for (int x = 0; x < f->width; x += 16, ++n) sum += f->data[0][y * f->linesize[0] + x];
    }
    return n ? sum / n : 0;
  }
  mutable std::mutex mutex_;
  recording::CodecContextPtr decoder_;
  std::map<std::int64_t, double> arrival_;  // by pts
  std::vector<Shown> frames_;
  double firstMs_ = -1;
  int packets_ = 0;
  std::size_t bytes_ = 0;
};

// The station's own link: the codec message, then one message per frame.
void ReadStation(teacherlink::CTimeOutSocket& peer, Clock::time_point start, FrameWatch* watch) {
  std::vector<std::uint8_t> codec(teacherlink::kCodecMessageSize);
  if (peer.ReceiveAll(codec.data(), codec.size()) <= 0 || !watch->Open(nullptr)) return;
  std::vector<std::uint8_t> body;
  for (;;) {
    std::uint8_t header[teacherlink::kHeaderSize];
    if (peer.ReceiveAll(header, sizeof header) <= 0) return;
    const auto h = teacherlink::DecodeHeader(header);
    if (h.total < int(teacherlink::kPacketPrefixSize)) return;
    body.resize(std::size_t(h.total) - sizeof header);
    if (peer.ReceiveAll(body.data(), body.size()) <= 0) return;
    const double now = Ms(Clock::now() - start);
    const auto record = teacherlink::DecodePacketRecord(body.data());
    watch->Add(body.data() + teacherlink::kPacketRecordSize, body.size() - teacherlink::kPacketRecordSize,
               record.pts, now);
  }
}

int ReadSocket(void* opaque, std::uint8_t* buffer, int size) {
  const int got = static_cast<teacherlink::CTimeOutSocket*>(opaque)->Receive(buffer, std::size_t(size));
  return got > 0 ? got : AVERROR_EOF;
}

// The tool's NUT stream, read as it comes: no probing, no look-ahead.
void ReadNut(teacherlink::CTimeOutSocket& peer, Clock::time_point start, FrameWatch* watch) {
  constexpr int kBuffer = 32 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &peer, ReadSocket, nullptr, nullptr);
  if (!io) return;
  io->seekable = 0;
  AVFormatContext* context = avformat_alloc_context();
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&context, nullptr, av_find_input_format("nut"), nullptr) == 0) {
    const recording::InputContextPtr input(context);
    if (input->nb_streams > 0 && watch->Open(input->streams[0]->codecpar)) {
      const recording::PacketPtr packet = recording::MakePacket();
      while (av_read_frame(input.get(), packet.get()) >= 0) {
        const double now = Ms(Clock::now() - start);
        watch->Add(packet->data, std::size_t(packet->size), packet->pts, now);
        av_packet_unref(packet.get());
      }
    }
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
}

struct Run {
  bench::ChildRun child;
  std::vector<double> lags;  // per flip
  double medianLag = -1;
  int packets = 0;
  std::size_t bytes = 0;
};

// TutorStation as the console meets it, in a home of its own below `under`: its settings name
// the console's ports on 127.0.0.1 (the stream port the bench listens on) and an office folder
// with no office in it (its add-in registration has nothing to do), and once its command port
// answers it is sent "CMD<START_PREVIEW>"; it streams once its preview delay has passed.
class StationProgram {
 public:
  bool Start(const std::filesystem::path& under, std::uint16_t streamPort, Clock::time_point* started) {
    const std::filesystem::path home = bench::FreshHome(under, "bench-station");
    const std::uint16_t command = testport::FreePort();
    std::filesystem::create_directories(home / "no-office");
    std::ofstream(home / "config/Tavix/settings.ini")
        << "teacherlink.command_port = " << command << "\n"
        << "teacherlink.stream_port = " << streamPort << "\n"
        << "teacherlink.discovery_port = " << testport::FreePort(platform::SocketKind::Datagram) << "\n"
        << "teacherlink.archive_port = " << testport::FreePort() << "\n"
        << "tutorstation.announce_addresses = 127.0.0.1\n"
        << "tutorstation.discovery_target = 127.0.0.1\n"
        << "update.base = http://127.0.0.1:1\n"
        << "office.program_folder = " << (home / "no-office").string() << "\n";
    *started = Clock::now();
    pid_ = bench::SpawnChild({std::string(TAVIX_BUILT_PROGRAM_DIR) + "/TutorStation"});
    if (pid_ <= 0) return false;
    for (const auto until = Clock::now() + std::chrono::seconds(15); Clock::now() < until;) {
      if (commands_.Connect("127.0.0.1", command, 500)) {
        commands_.SetNoDelay();
        const std::string start = teacherlink::EncodeCommand(teacherlink::Command::StartPreview, 0);
        return commands_.Send(start.data(), start.size()) == int(start.size());
      }
      commands_.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Ends it as the session does at "退出" (SIGTERM), then the console's link.
  bench::ChildRun End(Clock::time_point started) {
    if (pid_ > 0) kill(pid_, SIGTERM);
    const bench::ChildRun run = bench::WaitChild(pid_, started);
    commands_.Close();
    return run;
  }

 private:
  pid_t pid_ = -1;
  teacherlink::SAsyncSocket commands_;
};

std::vector<std::string> ToolArgs(int seconds, int w, int h, bool toolOwnThreads, const std::string& port) {
  return {"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-framerate", std::to_string(kFps),
          "-video_size", std::to_string(w) + "x" + std::to_string(h), "-i", std::getenv("DISPLAY"),
          "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
          "-bf", "2", "-g", std::to_string(kFps), "-keyint_min", std::to_string(kFps), "-b:v", "600k",
          "-minrate", "200k", "-maxrate", "2000k", "-bufsize", "2000k", "-threads",
          std::to_string(toolOwnThreads ? 0 : recording::EncoderThreads(w, h, kFps)), "-pix_fmt", "yuv420p",
          "-f", "nut", "-flush_packets", "1", "tcp://127.0.0.1:" + port};
}

// Streams for `seconds` from TutorStation (ours) or the tool, flipping the window at `moments`
// (ms after the first frame arrived).
Run RunSide(bool ours, const std::filesystem::path& under, int seconds, int w, int h, bool toolOwnThreads,
            FlipWindow& window, const std::vector<double>& moments) {
  Run run;
  teacherlink::CTimeOutSocket listener;
  if (!listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1") ||
      !listener.SetReceiveBuffer(teacherlink::kStreamWindowBytes) || !listener.Listen()) {
    return run;
  }
  listener.SetOperationTimeout(20000);  // the station's start and its preview delay
  window.Show(false);
  StationProgram station;
  auto start = Clock::now();
  pid_t tool = -1;
  const bool started = ours ? station.Start(under, listener.LocalPort(), &start)
                            : (tool = bench::SpawnChild(ToolArgs(seconds, w, h, toolOwnThreads,
                                                                 std::to_string(listener.LocalPort())))) > 0;
  FrameWatch watch;
  teacherlink::CTimeOutSocket peer;
  std::thread reader;
  if (started && listener.Accept(peer)) {
    peer.SetOperationTimeout(5000);
    reader = std::thread([&] { ours ? ReadStation(peer, start, &watch) : ReadNut(peer, start, &watch); });
  }
  std::vector<Flip> flips;
  while (reader.joinable() && watch.FirstMs() < 0 && Ms(Clock::now() - start) < seconds * 1000.0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double first = watch.FirstMs();
  bool white = false;
  for (const double m : moments) {
    if (first < 0) break;
    const auto at = start + std::chrono::microseconds(static_cast<long long>((first + m) * 1000));
    std::this_thread::sleep_until(at);
    white = !white;
    flips.push_back({Ms(window.Show(white) - start), white});
  }
  if (ours) {
    // As long a stream as the tool's.
    if (first >= 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(long(first) + seconds * 1000));
    run.child = station.End(start);
  } else {
    run.child = bench::WaitChild(tool, start);
  }
  if (reader.joinable()) reader.join();
  run.lags = watch.Lags(flips);
  std::vector<double> seen;
  for (double l : run.lags) {
    if (l >= 0) seen.push_back(l);
  }
  run.medianLag = Median(seen);
  run.packets = watch.packets();
  run.bytes = watch.bytes();
  return run;
}

// Ms after the first frame, at random gaps of 0.6 to 2.6 s from 1 s on, ending 1.5 s before
// the stream does.
std::vector<double> Moments(int seconds, unsigned seed) {
  std::vector<double> moments;
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> gap(600, 2600);
  for (double t = 1000 + gap(generator) / 2; t < seconds * 1000.0 - 2500; t += gap(generator)) moments.push_back(t);
  return moments;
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
  if (recorder.StartStream({"x11grab", display, {{"framerate", std::to_string(kFps)}}}, w, h, "127.0.0.1",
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

void PrintLags(const char* name, int pair, const Run& run) {
  std::printf("  %s, pair %d: median %.0f ms, lags", name, pair, run.medianLag);
  for (double l : run.lags) std::printf(" %.0f", l);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20, pairs = 5;
  bool stalled = false, toolOwnThreads = false;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && more) seconds = std::max(6, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--pairs") == 0 && more) pairs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--stalled") == 0) stalled = true;
    else if (std::strcmp(argv[i], "--tool-threads") == 0 && more) toolOwnThreads = std::strcmp(argv[++i], "own") == 0;
  }
  const char* display = std::getenv("DISPLAY");
  int w = 0, h = 0;
  if (!display || !platform::ScreenSize(&w, &h)) {
    std::fprintf(stderr, "station_stream: needs an X display (an Xvfb at 1920x1080)\n");
    return 2;
  }
  FlipWindow window;
  if (!window.Open(w, h)) return 2;
  // A folder made for this run alone: the run removes it whole at its end.
  const std::filesystem::path under = platform::MakeUniqueFolder(platform::SystemTempFolder(), "bench-station-");
  if (under.empty()) return 2;
  std::printf("TutorStation's stream of %s, %dx%d at %d fps, %d s a run, flips at random moments, the tool's "
              "encoder threads %s; %u cores\n",
              display, w, h, kFps, seconds, toolOwnThreads ? "its own" : "the station's",
              std::thread::hardware_concurrency());
  std::vector<double> lagRatios, cpuRatios;
  std::vector<Run> first(2);
  for (int p = 0; p < pairs; ++p) {
    const std::vector<double> moments = Moments(seconds, 1000u + unsigned(p));
    Run runs[2];  // ours, the tool
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (p + turn) % 2;
      runs[side] = RunSide(side == 0, under, seconds, w, h, toolOwnThreads, window, moments);
    }
    if (runs[0].child.exitCode != 0 || runs[1].child.exitCode != 0) {
      std::printf("  pair %d: exit %d / %d, left out\n", p + 1, runs[0].child.exitCode, runs[1].child.exitCode);
      continue;
    }
    PrintLags("station", p + 1, runs[0]);
    PrintLags("tool   ", p + 1, runs[1]);
    std::printf("  pair %d: CPU %.2f s / %.2f s; %.0f / %.0f bytes per second\n", p + 1,
                runs[0].child.cpuSeconds, runs[1].child.cpuSeconds, runs[0].bytes / double(seconds),
                runs[1].bytes / double(seconds));
    if (runs[0].medianLag > 0 && runs[1].medianLag > 0) lagRatios.push_back(runs[0].medianLag / runs[1].medianLag);
    if (runs[1].child.cpuSeconds > 0) cpuRatios.push_back(runs[0].child.cpuSeconds / runs[1].child.cpuSeconds);
    if (first[0].lags.empty()) {
      first[0] = runs[0];
      first[1] = runs[1];
    }
  }
  std::printf("lag per flip, first pair (ms): flip, station, tool\n");
  for (std::size_t k = 0; k < std::max(first[0].lags.size(), first[1].lags.size()); ++k) {
    const double a = k < first[0].lags.size() ? first[0].lags[k] : -1;
    const double b = k < first[1].lags.size() ? first[1].lags[k] : -1;
    std::printf("  %2zu %6.0f %6.0f\n", k + 1, a, b);
  }
  std::error_code ec;
  std::filesystem::remove_all(under, ec);
  std::printf("lag station/tool: %s\n", bench::RatioText(lagRatios).c_str());
  std::printf("whole-process CPU station/tool: %s\n", bench::RatioText(cpuRatios).c_str());
  if (stalled) {
    std::printf("a console that reads nothing after the codec message: reported after %.2f s\n",
                SecondsToNoticeAStalledConsole(display, w, h, 0));
    std::printf("a console that stops reading after 3 s of the stream: reported after %.2f s\n",
                SecondsToNoticeAStalledConsole(display, w, h, 3));
  }
  return 0;
}
