// The screen streamer against a console end on loopback, with lavfi standing in for the screen:
// the codec message, packets that start with the 34-byte parameter sets and decode, and the
// ways the stream ends by itself.
#include "AVRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "teacherlink/LinkWire.h"
#include "teacherlink/ParameterSets.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tutorstation {
namespace {
using teacherlink::CTimeOutSocket;
using Clock = std::chrono::steady_clock;

const recording::CaptureInput kScreen{"lavfi", "testsrc2=size=640x360:rate=5,realtime", {}};

TEST(SendProgressWatch, CountsFromWhenTheConsoleMayHaveStoppedReading) {
  // Limit 10 s; the console's kernel may hold 1000 bytes unread.
  struct Seen {
    int ms;
    std::optional<platform::SendProgress> progress;  // acknowledged, waiting, window
  };
  struct Case {
    const char* what;
    std::vector<Seen> seen;
    bool stalled;  // at the last
  } cases[] = {
      {"nothing waits", {{0, {{100, 0, 500}}}, {20000, {{100, 0, 500}}}}, false},
      {"acknowledged as it goes", {{0, {{100, 50, 500}}}, {6000, {{1150, 50, 500}}}, {12000, {{2200, 50, 500}}}},
       false},
      {"waiting, none acknowledged", {{0, {{100, 50, 0}}}, {5000, {{100, 90, 0}}}, {10000, {{100, 130, 0}}}}, true},
      {"not yet the limit", {{0, {{100, 50, 0}}}, {9999, {{100, 130, 0}}}}, false},
      // A still screen: the console stops at 0, its kernel takes 900 more bytes, then its window
      // shuts. Those bytes show nothing of the console.
      {"what the console's kernel took",
       {{0, {{100, 0, 900}}}, {1000, {{550, 0, 450}}}, {2000, {{1000, 10, 0}}}, {10000, {{1000, 90, 0}}}},
       true},
      {"what the console's kernel took, not yet the limit",
       {{0, {{100, 0, 900}}}, {1000, {{550, 0, 450}}}, {2000, {{1000, 10, 0}}}, {9999, {{1000, 90, 0}}}},
       false},
      // Only the console's reading opens a shut window.
      {"room made in a shut window",
       {{0, {{100, 50, 0}}}, {4000, {{600, 50, 0}}}, {13999, {{600, 90, 0}}}}, false},
      {"long after the last bytes taken, waiting only a moment",
       {{0, {{100, 0, 500}}}, {60000, {{100, 10, 500}}}, {67499, {{100, 10, 500}}}}, false},
      {"drained between", {{0, {{100, 50, 0}}}, {5000, {{1150, 0, 0}}}, {10000, {{1150, 40, 0}}}}, false},
      {"the kernel tells nothing", {{0, std::nullopt}, {20000, std::nullopt}}, false},
  };
  for (const Case& c : cases) {
    SendProgressWatch watch(std::chrono::milliseconds(10000), 1000);
    bool stalled = false;
    for (const Seen& seen : c.seen)
      stalled = watch.Left(seen.progress, Clock::time_point(std::chrono::milliseconds(seen.ms))) <=
                std::chrono::milliseconds(0);
    EXPECT_EQ(stalled, c.stalled) << c.what;
  }
}

TEST(AVRecorder, OutputSizeFollowsTheCaptureWithinTheScreen) {
  struct Case {
    int sw, sh, cw, ch, w, h;
  } cases[] = {
      {1920, 1080, 0, 0, 1920, 1080},     {1920, 1080, 1920, 1080, 1920, 1080},
      {1920, 1080, 3840, 1080, 1920, 540}, {1366, 768, 1366, 1024, 1024, 768},
      {1365, 767, 0, 0, 1364, 766},       {1920, 1080, 1000, 1001, 1078, 1080},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    FitOutputSize(c.sw, c.sh, c.cw, c.ch, &w, &h);
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " " << c.cw << "x" << c.ch;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " " << c.cw << "x" << c.ch;
  }
}

struct Listener {
  Listener() {
    EXPECT_TRUE(socket.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
    EXPECT_TRUE(socket.Listen());
  }
  CTimeOutSocket socket;
};

TEST(AVRecorder, StreamsPacketsThatDecodeOnTheirOwn) {
  Listener console;
  CAVRecorder recorder;
  std::promise<CAVRecorder::End> ended;
  ASSERT_EQ(recorder.StartStream(kScreen, 1280, 720, "127.0.0.1", console.socket.LocalPort(), {},
                                 [&](CAVRecorder::End e) { ended.set_value(e); }),
            0);
  EXPECT_EQ(recorder.outputWidth(), 1280);
  EXPECT_EQ(recorder.outputHeight(), 720);
  // A second start while streaming changes nothing.
  EXPECT_NE(recorder.StartStream(kScreen, 1280, 720, "127.0.0.1", console.socket.LocalPort(), {}, {}), 0);

  CTimeOutSocket peer;
  ASSERT_TRUE(console.socket.Accept(peer));
  std::vector<std::uint8_t> codec(teacherlink::kCodecMessageSize);
  ASSERT_EQ(peer.ReceiveAll(codec.data(), codec.size()), static_cast<int>(codec.size()));
  const auto record = teacherlink::DecodeCodecRecord(codec.data() + teacherlink::kHeaderSize);
  EXPECT_EQ(teacherlink::ValidateCodecRecord(record), "");
  EXPECT_EQ(record.extradataSize, 34);
  EXPECT_EQ(record.width, 1280);
  EXPECT_EQ(record.timeBaseDen, 5);

  const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
  recording::CodecContextPtr decoder(avcodec_alloc_context3(h264));
  ASSERT_EQ(avcodec_open2(decoder.get(), h264, nullptr), 0);
  recording::PacketPtr packet = recording::MakePacket();
  recording::FramePtr frame = recording::MakeFrame();
  int pictures = 0, keys = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint8_t header[teacherlink::kHeaderSize];
    ASSERT_EQ(peer.ReceiveAll(header, sizeof header), static_cast<int>(sizeof header));
    const auto h = teacherlink::DecodeHeader(header);
    ASSERT_EQ(h.type, teacherlink::kTypePacket);
    ASSERT_GT(h.total, 84 + 34);
    std::vector<std::uint8_t> rest(static_cast<std::size_t>(h.total) - sizeof header);
    ASSERT_EQ(peer.ReceiveAll(rest.data(), rest.size()), static_cast<int>(rest.size()));
    const auto r = teacherlink::DecodePacketRecord(rest.data());
    EXPECT_EQ(r.size, h.total - 84);
    keys += r.flags & teacherlink::kKeyFrameFlag;
    // The body: the parameter sets, then the frame; every one decodes from the first key frame.
    ASSERT_EQ(av_new_packet(packet.get(), h.total - 84), 0);
    std::copy(rest.begin() + 72, rest.end(), packet->data);
    EXPECT_EQ(packet->data[4] & 0x1F, 7);
    EXPECT_EQ(avcodec_send_packet(decoder.get(), packet.get()), 0);
    av_packet_unref(packet.get());
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      EXPECT_EQ(frame->width, 1280);
      ++pictures;
      av_frame_unref(frame.get());
    }
  }
  EXPECT_GE(keys, 1);
  EXPECT_GE(pictures, 5);
  const auto start = Clock::now();
  recorder.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(recorder.state(), CAVRecorder::kStopped);
  recorder.Close();
  EXPECT_EQ(recorder.state(), CAVRecorder::kIdle);
  // A stop asked for is no end by itself.
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

TEST(AVRecorder, EachPictureKeepsItsCaptureSlotAndAGapSendsNoCopies) {
  // The capture gives pictures 0-4, nothing for a second, then 10 on.
  Listener console;
  CAVRecorder recorder;
  ASSERT_EQ(recorder.StartStream({"lavfi", "testsrc2=size=320x240:rate=5,select='not(between(n\\,5\\,9))',realtime", {}},
                                 320, 240, "127.0.0.1", console.socket.LocalPort(), {}, {}),
            0);
  CTimeOutSocket peer;
  ASSERT_TRUE(console.socket.Accept(peer));
  std::vector<std::uint8_t> message(teacherlink::kCodecMessageSize);
  ASSERT_EQ(peer.ReceiveAll(message.data(), message.size()), static_cast<int>(message.size()));
  std::vector<std::int64_t> slots;
  while (slots.size() < 40 && (slots.empty() || *std::max_element(slots.begin(), slots.end()) < 14)) {
    std::uint8_t header[teacherlink::kHeaderSize];
    ASSERT_EQ(peer.ReceiveAll(header, sizeof header), static_cast<int>(sizeof header));
    message.resize(teacherlink::DecodeHeader(header).total - sizeof header);
    ASSERT_EQ(peer.ReceiveAll(message.data(), message.size()), static_cast<int>(message.size()));
    slots.push_back(teacherlink::DecodePacketRecord(message.data()).pts);
  }
  recorder.Close();
  std::sort(slots.begin(), slots.end());
  slots.erase(std::remove_if(slots.begin(), slots.end(), [](std::int64_t pts) { return pts > 13; }), slots.end());
  EXPECT_EQ(slots, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 10, 11, 12, 13}));
}

TEST(AVRecorder, EndsByItselfWhenTheConsoleFails) {
  // A refused stream port.
  CTimeOutSocket closed;
  ASSERT_TRUE(closed.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
  const std::uint16_t port = closed.LocalPort();
  closed.Close();
  {
    CAVRecorder recorder;
    std::promise<CAVRecorder::End> ended;
    ASSERT_EQ(recorder.StartStream(kScreen, 640, 360, "127.0.0.1", port, {},
                                   [&](CAVRecorder::End e) { ended.set_value(e); }),
              0);
    auto f = ended.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f.get(), CAVRecorder::End::kConnectFailed);
  }
  // A console that accepts and stops reading: the bounded send ends the stream.
  Listener console;
  CAVRecorder recorder;
  StreamSettings settings;
  settings.sendTimeoutMs = 300;
  // Noise at a high rate fills the loopback buffers within seconds.
  settings.bitRate = settings.maxRate = 50000000;
  std::promise<CAVRecorder::End> ended;
  ASSERT_EQ(recorder.StartStream({"lavfi", "testsrc2=size=1280x720:rate=5,noise=alls=100:allf=t,realtime", {}}, 1280, 720,
                                 "127.0.0.1", console.socket.LocalPort(), settings,
                                 [&](CAVRecorder::End e) { ended.set_value(e); }),
            0);
  CTimeOutSocket peer;
  ASSERT_TRUE(console.socket.Accept(peer));
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(f.get(), CAVRecorder::End::kLinkError);
  recorder.Close();
}

TEST(AVRecorder, NoticesAConsoleThatStopsReadingAStaticScreen) {
  // Still screens: a detailed one (small pictures, a key frame each second), and a blank one
  // whose pictures are a few bytes, sent to a console with a small window. A send waits only
  // once the station's own buffer is full as well: a minute or more for the first, many minutes
  // for the second.
  struct Case {
    recording::CaptureInput screen;
    int consoleBuffer;
  } cases[] = {
      {{"lavfi", "smptebars=size=1920x1080:rate=5,noise=alls=100,realtime", {}},
       teacherlink::kStreamWindowBytes},
      {{"lavfi", "color=c=black:size=640x360:rate=5,realtime", {}}, 2048},
  };
  for (const Case& c : cases) {
    for (const int packetsRead : {0, 10}) {
      SCOPED_TRACE(c.screen.url + " after " + std::to_string(packetsRead));
      Listener console;
      ASSERT_TRUE(console.socket.SetReceiveBuffer(c.consoleBuffer));
      CAVRecorder recorder;
      StreamSettings settings;
      settings.sendTimeoutMs = 300;
      std::promise<CAVRecorder::End> ended;
      ASSERT_EQ(recorder.StartStream(c.screen, 1920, 1080, "127.0.0.1", console.socket.LocalPort(),
                                     settings,
                                     [&](CAVRecorder::End e) { ended.set_value(e); }),
                0);
      CTimeOutSocket peer;
      ASSERT_TRUE(console.socket.Accept(peer));
      std::vector<std::uint8_t> message(teacherlink::kCodecMessageSize);
      ASSERT_EQ(peer.ReceiveAll(message.data(), message.size()), static_cast<int>(message.size()));
      // The console keeps up for a while, then stops reading without closing.
      for (int i = 0; i < packetsRead; ++i) {
        std::uint8_t header[teacherlink::kHeaderSize];
        ASSERT_EQ(peer.ReceiveAll(header, sizeof header), static_cast<int>(sizeof header));
        message.resize(teacherlink::DecodeHeader(header).total - sizeof header);
        ASSERT_EQ(peer.ReceiveAll(message.data(), message.size()), static_cast<int>(message.size()));
      }
      auto f = ended.get_future();
      ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      EXPECT_EQ(f.get(), CAVRecorder::End::kLinkError);
      EXPECT_EQ(recorder.lastLinkError(), ETIMEDOUT);
      recorder.Close();
    }
  }
}

TEST(AVRecorder, AConsoleThatReadsInBurstsKeepsItsStream) {
  // Its window shuts between reads, a third of the send limit apart: a loaded machine may stretch
  // the gaps without reaching the limit. Where the limit's edge lies is the progress watch's own
  // test, on its own clock.
  Listener console;
  ASSERT_TRUE(console.socket.SetReceiveBuffer(teacherlink::kStreamWindowBytes));
  CAVRecorder recorder;
  StreamSettings settings;
  settings.sendTimeoutMs = 3000;
  std::promise<CAVRecorder::End> ended;
  ASSERT_EQ(recorder.StartStream(kScreen, 640, 360, "127.0.0.1", console.socket.LocalPort(), settings,
                                 [&](CAVRecorder::End e) { ended.set_value(e); }),
            0);
  CTimeOutSocket peer;
  ASSERT_TRUE(console.socket.Accept(peer));
  peer.SetTimeOut(50);
  std::vector<std::uint8_t> buffer(64 * 1024);
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    while (peer.Receive(buffer.data(), buffer.size()) > 0) {
    }
  }
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_GE(recorder.framesSent(), 10);
  recorder.Close();
}

}  // namespace
}  // namespace tutorstation
