// The teacher-stream recorder end to end against the test station: the command link, the stream,
// the preview, recordings with pauses (screen only with a test microphone, and camera-and-screen
// where the file has pictures only), and a stream that breaks while recording.
#include "TelAVRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CAVRecorder.h"
#include "CaptureDevices.h"
#include "ClientSocket.h"
#include "LogLines.h"
#include "media/RecordError.h"
#include "RawPeer.h"
#include "TestStation.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {
namespace {

using namespace teacherlink;
using Clock = std::chrono::steady_clock;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct FileFacts {
  bool opened = false;
  bool fastStart = false;     // "moov" before "mdat"
  int videoStreams = 0;
  int audioStreams = 0;
  int videoPackets = 0;
  int videoFramesDecoded = 0;
  int decodeErrors = 0;
  bool firstIsKey = false;
  bool dtsIncreasing = true;
  bool ptsAtLeastDts = true;
  double maxGapSec = 0;       // largest step between consecutive pictures in display order
  std::vector<double> stepsSec;  // every step between consecutive pictures in display order
  double frameSec = 0;        // one picture's duration
  double startSec = -1;       // when the first picture shows (the stream's start time)
  double audioSec = 0;
  int width = 0, height = 0;
};

bool MoovBeforeMdat(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::uint8_t head[16];
  while (file.read(reinterpret_cast<char*>(head), 8)) {
    std::uint64_t size = std::uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    const std::string type(reinterpret_cast<char*>(head + 4), 4);
    std::uint64_t read = 8;
    if (size == 1 && file.read(reinterpret_cast<char*>(head + 8), 8)) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
      read = 16;
    }
    if (type == "moov") return true;
    if (type == "mdat" || size < read) return false;
    file.seekg(static_cast<std::streamoff>(size - read), std::ios::cur);
  }
  return false;
}

FileFacts Examine(const std::string& path) {
  FileFacts facts;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return facts;
  avformat_find_stream_info(input, nullptr);
  facts.opened = true;
  facts.fastStart = MoovBeforeMdat(path);
  int video = -1;
  AVCodecContext* decoder = nullptr;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++facts.videoStreams;
      video = static_cast<int>(i);
      facts.width = par->width;
      if (input->streams[i]->start_time != AV_NOPTS_VALUE)
        facts.startSec = input->streams[i]->start_time * av_q2d(input->streams[i]->time_base);
      facts.height = par->height;
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      decoder = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(decoder, par);
      avcodec_open2(decoder, codec, nullptr);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++facts.audioStreams;
      facts.audioSec = input->streams[i]->duration * av_q2d(input->streams[i]->time_base);
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::int64_t> pts;
  std::int64_t lastDts = INT64_MIN;
  AVRational tb{1, 1};
  auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      ++facts.videoFramesDecoded;
      if (frame->decode_error_flags) ++facts.decodeErrors;
      av_frame_unref(frame);
    }
  };
  while (video >= 0 && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == video) {
      tb = input->streams[video]->time_base;
      if (facts.videoPackets == 0) facts.firstIsKey = packet->flags & AV_PKT_FLAG_KEY;
      ++facts.videoPackets;
      if (packet->dts <= lastDts) facts.dtsIncreasing = false;
      if (packet->pts < packet->dts) facts.ptsAtLeastDts = false;
      lastDts = packet->dts;
      pts.push_back(packet->pts);
      if (facts.frameSec == 0) facts.frameSec = packet->duration * av_q2d(tb);
      if (avcodec_send_packet(decoder, packet) < 0) ++facts.decodeErrors;
      receive();
    }
    av_packet_unref(packet);
  }
  if (decoder) {
    avcodec_send_packet(decoder, nullptr);
    receive();
  }
  std::sort(pts.begin(), pts.end());
  for (std::size_t i = 1; i < pts.size(); ++i) {
    facts.stepsSec.push_back((pts[i] - pts[i - 1]) * av_q2d(tb));
    facts.maxGapSec = std::max(facts.maxGapSec, facts.stepsSec.back());
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return facts;
}

// A finished recording: one picture stream starting at a key frame, fast-start, every picture
// decodable, and no gap longer than one picture, except that after each of the `pauses` resumes
// the last picture stands until the station's next key frame taken after it (one a second): at
// most a picture group and a picture.
void ExpectWholeRecording(const FileFacts& facts, int audioStreams, int morePacketsThan, int pauses) {
  EXPECT_TRUE(facts.fastStart);
  EXPECT_EQ(facts.videoStreams, 1);
  EXPECT_EQ(facts.audioStreams, audioStreams);
  EXPECT_TRUE(facts.firstIsKey);
  EXPECT_GT(facts.videoPackets, morePacketsThan);
  EXPECT_EQ(facts.videoFramesDecoded, facts.videoPackets);
  EXPECT_EQ(facts.decodeErrors, 0);
  EXPECT_LE(facts.maxGapSec, 1.2 + 0.001);
  const auto longer = std::count_if(facts.stepsSec.begin(), facts.stepsSec.end(),
                                    [&](double step) { return step > facts.frameSec + 0.001; });
  EXPECT_LE(longer, pauses) << "steps longer than a picture away from the pauses";
}

// The pictures of a recording in display order: their time in the file and their time code.
struct TimedPicture {
  double fileSec = 0;
  std::int64_t codeMs = -1;
};

std::vector<TimedPicture> TimeCodes(const std::string& path) {
  std::vector<TimedPicture> pictures;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return pictures;
  avformat_find_stream_info(input, nullptr);
  const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (video >= 0) {
    const AVCodecParameters* par = input->streams[video]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, par);
    avcodec_open2(decoder, codec, nullptr);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      pictures.push_back({frame->best_effort_timestamp * av_q2d(input->streams[video]->time_base),
                          station::ReadTimeCode(frame)});
      av_frame_unref(frame);
    }
  };
  while (decoder && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0) receive();
    av_packet_unref(packet);
  }
  if (decoder) {
    avcodec_send_packet(decoder, nullptr);
    receive();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  std::sort(pictures.begin(), pictures.end(),
            [](const TimedPicture& a, const TimedPicture& b) { return a.fileSec < b.fileSec; });
  return pictures;
}

// The console's side as the recording window drives it, against one test station.
class TeacherRecordingTest : public testing::Test {
 protected:
  void SetUp() override {
    recorder.SetStreamPort(0);
    StreamLinkLimits limits;
    limits.acceptTimeoutMs = 3000;
    limits.receiveTimeoutMs = 1000;
    recorder.SetLinkLimits(limits);
    recorder.SetOwnerWindow([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
      std::lock_guard lock(mutex);
      posted.push_back(message);
      postedParams.push_back(wParam);
    });
    recorder.SetPreviewSink([this](const AVFrame* frame) {
      if (frame->width == 320 && frame->height == 240) ++previewFrames;
    });
    folder = platform::TempFolder() + "telav-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    platform::MakeFolders(folder);
  }

  void TearDown() override { recorder.StopPreview(); }

  // Connects the command link, listens, commands the preview and takes the stream.
  void Connect(station::StationOptions options) {
    ASSERT_EQ(recorder.ListenDataLink(), 0);
    options.streamPort = recorder.StreamPort();
    station = std::make_unique<station::TestStation>(options);
    ASSERT_TRUE(station->Start());
    ASSERT_TRUE(commands.ConnectStation(options.address, station->CommandPort(), 2000) ||
                station->CommandPort() < 1024);
    ASSERT_TRUE(commands.SendCommand(Command::StartPreview));
    ASSERT_EQ(recorder.StartPreview(options.address), 0) << recorder.LastErrorText();
  }

  bool WaitForPreview(int frames, int timeoutMs) {
    const auto due = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (previewFrames < frames && Clock::now() < due) Sleep(10);
    return previewFrames >= frames;
  }

  // Records with two pauses; each segment lasts `segmentMs`.
  void RecordWithTwoPauses(int mode, int segmentMs) {
    recorder.SetOutputFile(folder + "/screen.mp4");
    ASSERT_EQ(recorder.StartRecord(), 0);
    ASSERT_TRUE(commands.SendCommand(Command::StartRecord, mode));
    for (int pause = 0; pause < 2; ++pause) {
      Sleep(segmentMs);
      EXPECT_EQ(recorder.Pause(), 0);
      commands.SendCommand(Command::PauseRecord);
      Sleep(400);
      EXPECT_EQ(recorder.Resume(), 0);
      commands.SendCommand(Command::ResumeRecord);
    }
    Sleep(segmentMs);
    EXPECT_EQ(recorder.StopRecord(), 0);
    EXPECT_EQ(recorder.GetState(), CTelAVRecorder::kPreviewing);  // the stream goes on
  }

  int Posted(std::uint32_t message) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(posted.begin(), posted.end(), message));
  }

  CTelAVRecorder recorder;
  CClientSocket commands;
  std::unique_ptr<station::TestStation> station;
  std::atomic<int> previewFrames{0};
  std::mutex mutex;
  std::vector<std::uint32_t> posted;
  std::vector<std::uintptr_t> postedParams;  // wParam of each posted message, in order
  std::string folder;
};

TEST_F(TeacherRecordingTest, CameraAndScreenModeRecordsPicturesOnlyWithoutGaps) {
  station::StationOptions options;
  options.frameIntervalMs = 200;  // real time, as a station's: a pause cuts its own length
  Connect(options);
  ASSERT_TRUE(WaitForPreview(3, 3000));
  RecordWithTwoPauses(0, 2000);

  const FileFacts facts = Examine(folder + "/screen.mp4");
  ASSERT_TRUE(facts.opened);
  ExpectWholeRecording(facts, 0, 15, 2);
  EXPECT_EQ(facts.width, 320);
  EXPECT_EQ(facts.height, 240);
  EXPECT_TRUE(facts.dtsIncreasing);  // the station's B-frames keep their order
  EXPECT_TRUE(facts.ptsAtLeastDts);
  EXPECT_NEAR(facts.frameSec, 0.2, 0.001);
  EXPECT_EQ(facts.videoPackets, recorder.PacketsWritten());

  // Each command reached the station as one receive, in order.
  ASSERT_TRUE(station->WaitForReceives(6, 1000));
  const std::vector<std::string> expected = {"CMD<START_PREVIEW>", "CMD<START_RECORD>0",
                                             "CMD<PAUSE_RECORD>",  "CMD<RESUME_RECORD>",
                                             "CMD<PAUSE_RECORD>",  "CMD<RESUME_RECORD>"};
  EXPECT_EQ(station->Receives(), expected);
  EXPECT_EQ(Posted(kLinkTimeOutMessage), 0);

  // A second recording in the same visit needs no new connection.
  const int before = previewFrames;
  recorder.SetOutputFile(folder + "/second.mp4");
  ASSERT_EQ(recorder.StartRecord(), 0);
  Sleep(1500);  // past the next key frame (one a second)
  recorder.StopRecord();
  EXPECT_GT(previewFrames, before);
  const FileFacts second = Examine(folder + "/second.mp4");
  EXPECT_TRUE(second.firstIsKey);
  EXPECT_GT(second.videoPackets, 0);
  EXPECT_EQ(second.decodeErrors, 0);
}

TEST_F(TeacherRecordingTest, TheFileStartsWithItsFirstPictureWithOrWithoutBFrames) {
  for (const int bFrames : {2, 0}) {
    SCOPED_TRACE(std::to_string(bFrames) + " B-frames");
    station::StationOptions options;
    options.frameIntervalMs = 200;
    options.encoder.bFrames = bFrames;
    previewFrames = 0;
    Connect(options);
    ASSERT_TRUE(WaitForPreview(3, 3000));
    recorder.SetOutputFile(folder + "/start" + std::to_string(bFrames) + ".mp4");
    ASSERT_EQ(recorder.StartRecord(), 0);
    Sleep(1500);  // past the next key frame (one a second)
    EXPECT_EQ(recorder.StopRecord(), 0);
    const FileFacts facts = Examine(folder + "/start" + std::to_string(bFrames) + ".mp4");
    ASSERT_TRUE(facts.opened);
    EXPECT_TRUE(facts.firstIsKey);
    EXPECT_EQ(facts.decodeErrors, 0);
    EXPECT_GT(facts.videoPackets, 0);
    EXPECT_NEAR(facts.startSec, 0, facts.frameSec / 2);
    recorder.StopPreview();
    station.reset();
  }
}

// The station's pictures carry the time they were taken; camera and sound leave out exactly the
// time paused. After each pause the screen's lag behind its time codes grows by that pause,
// within one picture: it neither runs ahead (a key frame's wait cut too) nor falls behind.
// The lags of a recording's pictures (time code minus time in the file), one list for each
// stretch between pauses: a pause makes the lag jump by more than a picture could.
std::vector<std::vector<double>> LagsBetweenPauses(const std::vector<TimedPicture>& pictures) {
  std::vector<std::vector<double>> lags(1);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].codeMs < 0) return {};
    const double lag = pictures[i].codeMs / 1000.0 - pictures[i].fileSec;
    if (i > 0 && lag - lags.back().back() > 0.3) lags.emplace_back();
    lags.back().push_back(lag);
  }
  return lags;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The camera of the camera-and-screen mode, a generated one showing the same 24 bars of its
// own clock: milliseconds of the source's time, which starts when the camera opens.
constexpr const char* kTimeCodedCamera =
    "testsrc2=size=320x240:rate=10,format=yuv420p,"
    "geq=lum='if(lt(Y,16)*lt(X,288),if(mod(floor(floor(T*1000)/pow(2,23-floor(X/12))),2),235,16),"
    "lum(X,Y))':cb='cb(X,Y)':cr='cr(X,Y)'";

TEST_F(TeacherRecordingTest, EachPauseCutsExactlyThePauseFromTheScreenAndTheCamera) {
  auto& settings = platform::Settings::Instance();
  settings.Set(kTestDevicesSetting, "1");
  settings.Set(kTestCameraSetting, kTimeCodedCamera);
  CAVRecorder camera;
  camera.SetVideoDevice(platform::ToUtf8(kTestCameraName), 0);
  camera.SetAudioDevice(platform::ToUtf8(kTestMicrophoneName));
  ASSERT_EQ(camera.StartPreview(), 0);
  camera.SetUseOutputSize(true);
  camera.SetOutputSize(320, 240);
  camera.SetFrameRate(10);
  camera.SetOutputFile(folder + "/video.mp4");

  station::StationOptions options;
  options.frameIntervalMs = 200;  // real time: five pictures a second of the station's time
  options.encoder.timeCode = true;
  Connect(options);
  ASSERT_TRUE(WaitForPreview(2, 3000));
  recorder.SetOutputFile(folder + "/screen.mp4");
  // Both start, pause and resume together, as the recording window has them.
  ASSERT_EQ(camera.StartRecord(), 0);
  ASSERT_EQ(recorder.StartRecord(), 0);
  std::vector<double> pausedSec;  // paused in all, after each pause
  double paused = 0;
  for (int pauseMs : {700, 1100, 600}) {  // resumes land anywhere in a picture group
    Sleep(1300);
    const auto start = Clock::now();
    camera.Pause();
    recorder.Pause();
    Sleep(pauseMs);
    camera.Resume();
    recorder.Resume();
    paused += std::chrono::duration<double>(Clock::now() - start).count();
    pausedSec.push_back(paused);
  }
  Sleep(1300);
  ASSERT_EQ(recorder.StopRecord(), 0);
  ASSERT_EQ(camera.StopRecord(), 0);
  camera.StopPreview();

  const auto screen = LagsBetweenPauses(TimeCodes(folder + "/screen.mp4"));
  const auto video = LagsBetweenPauses(TimeCodes(folder + "/video.mp4"));
  ASSERT_EQ(screen.size(), pausedSec.size() + 1) << "a picture without its time code, or a pause not cut";
  ASSERT_EQ(video.size(), pausedSec.size() + 1) << "a picture without its time code, or a pause not cut";
  const double screenFirst = Median(screen[0]), videoFirst = Median(video[0]);
  for (std::size_t i = 1; i < screen.size(); ++i) {
    SCOPED_TRACE("after pause " + std::to_string(i));
    const double screenCut = Median(screen[i]) - screenFirst;
    const double videoCut = Median(video[i]) - videoFirst;
    EXPECT_NEAR(screenCut, pausedSec[i - 1], 0.2);
    EXPECT_NEAR(screenCut, videoCut, 0.2);  // one of the station's pictures
  }
  // The camera's sound is cut with its pictures.
  const FileFacts cameraFile = Examine(folder + "/video.mp4");
  ASSERT_EQ(cameraFile.audioStreams, 1);
  EXPECT_NEAR(cameraFile.audioSec, cameraFile.videoPackets * cameraFile.frameSec, 0.2);
}

TEST_F(TeacherRecordingTest, ScreenOnlyModeAddsTheMicrophoneAndPlaysIt) {
  platform::Settings::Instance().Set(kTestDevicesSetting, "1");
  recorder.SetAudioDevice(platform::ToUtf8(kTestMicrophoneName));
  // The monitor on SDL's "disk" driver, which plays into a file at the real rate.
  const std::string played = folder + "/monitor.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  recorder.SetMonitor(StreamMonitorApplies(1, 2));
  station::StationOptions options;
  options.frameIntervalMs = 200;  // real time, so pictures and sound last alike
  Connect(options);
  ASSERT_TRUE(WaitForPreview(2, 3000));
  RecordWithTwoPauses(1, 1300);

  const FileFacts facts = Examine(folder + "/screen.mp4");
  ASSERT_TRUE(facts.opened);
  ExpectWholeRecording(facts, 1, 5, 2);
  const double videoSec = facts.videoPackets * facts.frameSec;
  EXPECT_GT(facts.audioSec, 1.0);
  EXPECT_NEAR(facts.audioSec, videoSec, 1.5);  // pauses are cut from both
  EXPECT_GT(recorder.GetVolume(), 0);

  // A device change restarts the microphone while the stream goes on; the monitor played
  // while previewing and recording (at least a second of 44100 Hz stereo 16-bit).
  EXPECT_EQ(recorder.StopAudioPreview(), 0);
  EXPECT_EQ(recorder.GetVolume(), 0);
  ASSERT_TRUE(std::filesystem::exists(played));
  EXPECT_GT(std::filesystem::file_size(played), 44100u * 4);
  recorder.SetAudioDevice(platform::ToUtf8(kTestMicrophoneName));
  EXPECT_EQ(recorder.StartAudioPreview(), 0);
  const auto due = Clock::now() + std::chrono::seconds(3);
  while (recorder.GetVolume() == 0 && Clock::now() < due) Sleep(10);
  EXPECT_GT(recorder.GetVolume(), 0);
  EXPECT_EQ(recorder.GetState(), CTelAVRecorder::kPreviewing);
}

// The microphone's graph ends after four seconds (from the preview's start, so a slow start of
// the recording on a busy machine still records some): the owner hears of it once, with its
// code, the pictures go on, and the file keeps the sound recorded until then.
TEST_F(TeacherRecordingTest, AMicrophoneThatEndsIsPostedOnceAndThePicturesGoOn) {
  auto& settings = platform::Settings::Instance();
  settings.Set(kTestDevicesSetting, "1");
  settings.Set(kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000:duration=4");
  struct Restore {
    ~Restore() { platform::Settings::Instance().Set(kTestMicrophoneSetting, "sine=frequency=440:sample_rate=48000"); }
  } restore;
  recorder.SetAudioDevice(platform::ToUtf8(kTestMicrophoneName));
  station::StationOptions options;
  options.frameIntervalMs = 200;
  Connect(options);
  recorder.SetOutputFile(folder + "/screen.mp4");
  ASSERT_EQ(recorder.StartRecord(), 0);
  ASSERT_TRUE(commands.SendCommand(Command::StartRecord, 1));
  const auto due = Clock::now() + std::chrono::seconds(10);
  while (Posted(kCaptureErrorMessage) == 0 && Clock::now() < due) Sleep(10);
  ASSERT_EQ(Posted(kCaptureErrorMessage), 1);
  EXPECT_EQ(recorder.GetState(), CTelAVRecorder::kRecording);  // the window decides
  EXPECT_EQ(recorder.LastErrorText(), platform::ToUtf8(GetRecordErrorText(kAudioDeviceError)));
  EXPECT_EQ(recorder.GetVolume(), 0);
  const int before = previewFrames;
  ASSERT_TRUE(WaitForPreview(before + 4, 3000));
  EXPECT_EQ(recorder.StopRecord(), 0);
  EXPECT_EQ(recorder.StopPreview(), 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(posted, std::vector<std::uint32_t>{kCaptureErrorMessage});
    EXPECT_EQ(postedParams, std::vector<std::uintptr_t>{kAudioDeviceError});
  }

  const FileFacts facts = Examine(folder + "/screen.mp4");
  ASSERT_TRUE(facts.opened);
  ExpectWholeRecording(facts, 1, 5, 0);
  EXPECT_GT(facts.audioSec, 0.5);
}

TEST_F(TeacherRecordingTest, AStreamThatStallsWhileRecordingIsReportedAndTheFileSurvives) {
  station::StationOptions options;
  options.frameIntervalMs = 30;
  options.encoder.fps = 30;  // pictures as fast as their time stamps say
  options.encoder.gop = 5;
  // Counted from the record command, so a slow start on a busy machine records as many.
  options.stallAfterRecordMessages = 25;
  Connect(options);
  recorder.SetOutputFile(folder + "/screen.mp4");
  ASSERT_EQ(recorder.StartRecord(), 0);
  ASSERT_TRUE(commands.SendCommand(Command::StartRecord, 1));
  const auto start = Clock::now();
  while (Posted(kLinkTimeOutMessage) == 0 && Clock::now() - start < std::chrono::seconds(5)) Sleep(10);
  EXPECT_EQ(Posted(kLinkTimeOutMessage), 1);
  // The window reacts by stopping: what was recorded is saved.
  EXPECT_EQ(recorder.StopPreview(), 0);
  const FileFacts facts = Examine(folder + "/screen.mp4");
  ASSERT_TRUE(facts.opened);
  EXPECT_TRUE(facts.fastStart);
  EXPECT_GT(facts.videoPackets, 5);
  EXPECT_EQ(facts.decodeErrors, 0);
}

// A picture's coded units without their framing: the same for the station's Annex B frame
// (start codes) and the MP4's sample (length prefixes).
std::string UnitsOfAnnexB(const std::uint8_t* data, std::size_t size) {
  std::string units;
  std::size_t i = 0;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      i += 3;
      std::size_t end = i;
      while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1)) ++end;
      if (end + 3 > size) end = size;
      std::size_t unitEnd = end;
      if (end < size && unitEnd > i && data[unitEnd - 1] == 0) --unitEnd;  // a 4-byte start code
      units.append(reinterpret_cast<const char*>(data + i), unitEnd - i).push_back('|');
      i = end;
    } else {
      ++i;
    }
  }
  return units;
}

std::string UnitsOfSample(const std::uint8_t* data, std::size_t size) {
  std::string units;
  for (std::size_t i = 0; i + 4 <= size;) {
    const std::size_t length = std::size_t(data[i]) << 24 | data[i + 1] << 16 | data[i + 2] << 8 | data[i + 3];
    if (i + 4 + length > size) return {};
    units.append(reinterpret_cast<const char*>(data + i + 4), length).push_back('|');
    i += 4 + length;
  }
  return units;
}

TEST_F(TeacherRecordingTest, ARecordingAndEveryResumeStartAtAKeyFrame) {
  ASSERT_EQ(recorder.ListenDataLink(), 0);
  std::mutex sentMutex;
  std::vector<std::pair<std::string, bool>> sent;  // units and key flag of each picture, in order
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    station::EncoderOptions real;
    real.fps = 25;  // as sent: one picture each 40 ms, a key frame each second
    station::StationEncoder encoder(real);
    station::RawPeer raw;
    if (!raw.Connect("127.0.0.1", recorder.StreamPort())) return;
    raw.Send(EncodeCodecMessage(encoder.Record()));
    const std::size_t frameAt = kPacketPrefixSize + encoder.Extradata().size();
    std::vector<std::vector<std::uint8_t>> messages;
    while (!stop) {
      messages.clear();
      encoder.NextMessages(&messages);
      for (const auto& m : messages) {
        {
          std::lock_guard lock(sentMutex);
          sent.emplace_back(UnitsOfAnnexB(m.data() + frameAt, m.size() - frameAt),
                            (m[kHeaderSize + 36] & 1) != 0);
        }
        raw.Send(m);
      }
      Sleep(40);
    }
  });
  ASSERT_EQ(recorder.StartPreview("127.0.0.1"), 0);
  Sleep(330);  // into the stream's first picture group, not at its key frame
  recorder.SetOutputFile(folder + "/screen.mp4");
  ASSERT_EQ(recorder.StartRecord(), 0);
  for (int pause = 0; pause < 2; ++pause) {
    Sleep(1200);  // past a key frame
    recorder.Pause();
    Sleep(330 + 110 * pause);  // the resumes too land inside picture groups
    recorder.Resume();
  }
  Sleep(1200);
  EXPECT_EQ(recorder.StopRecord(), 0);
  stop = true;
  peer.join();

  // Every picture of the file is one the station sent, in order; after every picture left out
  // (before the start and during each pause) the file goes on with a key frame.
  AVFormatContext* input = nullptr;
  ASSERT_GE(avformat_open_input(&input, (folder + "/screen.mp4").c_str(), nullptr, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  int last = -1, runs = 0, packets = 0;
  while (av_read_frame(input, packet) >= 0) {
    const std::string units = UnitsOfSample(packet->data, static_cast<std::size_t>(packet->size));
    int index = last + 1;
    while (index < static_cast<int>(sent.size()) && sent[index].first != units) ++index;
    ASSERT_LT(index, static_cast<int>(sent.size())) << "picture " << packets << " not sent";
    const bool key = sent[index].second;
    if (index != last + 1) {
      ++runs;
      EXPECT_TRUE(key) << "picture " << packets << " (station's " << index << ") follows a cut";
      EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
    }
    last = index;
    ++packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  EXPECT_GT(packets, 10);
  EXPECT_EQ(runs, 3);  // the start and two resumes
}

// How long a recording's file lasts, by its container.
double FileSeconds(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(input, nullptr);
  const double seconds = input->duration > 0 ? input->duration / double(AV_TIME_BASE) : 0;
  avformat_close_input(&input);
  return seconds;
}

// A station whose pictures come faster or slower than their time stamps say. Faster (sent
// unpaced against a declared 1/30, hundreds a second): the screen keeps to the recording's
// clock. Slower: it is as long as its pictures. Either way every picture decodes, and the log
// states the file's own length.
TEST_F(TeacherRecordingTest, TheScreenKeepsToTheRecordingsClockWhateverTheStationsTimeStamps) {
  struct Case {
    const char* name;
    int fps;         // declared
    int intervalMs;  // as sent
    double share;    // of the recording's time that the file lasts
  } cases[] = {
      {"unpaced", 30, 4, 1.0},
      {"half as fast as its time stamps", 5, 400, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLines log;
    ASSERT_EQ(recorder.ListenDataLink(), 0);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
      station::EncoderOptions options;
      options.fps = c.fps;
      station::StationEncoder encoder(options);
      station::RawPeer raw;
      if (!raw.Connect("127.0.0.1", recorder.StreamPort())) return;
      raw.Send(EncodeCodecMessage(encoder.Record()));
      std::vector<std::vector<std::uint8_t>> messages;
      auto due = Clock::now();
      while (!stop) {
        messages.clear();
        encoder.NextMessages(&messages);
        for (const auto& m : messages) raw.Send(m);
        std::this_thread::sleep_until(due += std::chrono::milliseconds(c.intervalMs));
      }
    });
    ASSERT_EQ(recorder.StartPreview("127.0.0.1"), 0);
    const std::string file = folder + "/screen-" + std::to_string(c.fps) + ".mp4";
    recorder.SetOutputFile(file);
    ASSERT_EQ(recorder.StartRecord(), 0);
    const auto due = Clock::now() + std::chrono::seconds(5);
    while (recorder.PacketsWritten() == 0 && Clock::now() < due) Sleep(5);
    const auto start = Clock::now();  // the file's first picture
    Sleep(3000);
    const double recorded = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(recorder.StopRecord(), 0);
    stop = true;
    peer.join();
    recorder.StopPreview();

    const FileFacts facts = Examine(file);
    ASSERT_TRUE(facts.opened);
    EXPECT_TRUE(facts.firstIsKey);
    EXPECT_EQ(facts.decodeErrors, 0);
    EXPECT_TRUE(facts.dtsIncreasing);
    EXPECT_TRUE(facts.ptsAtLeastDts);
    const double seconds = FileSeconds(file);
    const double ahead = CTelAVRecorder::kAheadOfClockUs / 1e6;
    EXPECT_LE(seconds, recorded * c.share + ahead + facts.frameSec);
    EXPECT_GE(seconds, recorded * c.share - ahead - facts.frameSec);
    const auto whole = static_cast<int>(seconds);
    EXPECT_EQ(log.Count(" 视频时长 0:0:" + std::to_string(whole) + ","), 1u) << seconds << " s in the file";
  }
}

TEST_F(TeacherRecordingTest, HostileTimeStampsNeitherCrashNorDisorderTheFile) {
  ASSERT_EQ(recorder.ListenDataLink(), 0);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    station::EncoderOptions paced;
    paced.fps = 30;  // about as sent, so only the hostile stamps are out of line
    paced.gop = 5;
    station::StationEncoder encoder(paced);
    station::RawPeer raw;
    if (!raw.Connect("127.0.0.1", recorder.StreamPort())) return;
    raw.Send(EncodeCodecMessage(encoder.Record()));
    std::vector<std::vector<std::uint8_t>> messages;
    for (int n = 0; !stop && n < 200;) {
      messages.clear();
      encoder.NextMessages(&messages);
      for (auto& m : messages) {
        std::uint8_t* record = m.data() + kHeaderSize;
        if (n == 12) PutLe64(record + 8, static_cast<std::uint64_t>(INT64_MAX));    // pts
        if (n == 14) PutLe64(record + 16, static_cast<std::uint64_t>(INT64_MIN + 1));  // dts
        if (n == 17) PutLe64(record + 48, static_cast<std::uint64_t>(INT64_MAX));   // duration
        if (n == 20) PutLe64(record + 16, 0);                                       // dts backwards
        raw.Send(m);
        ++n;
      }
      Sleep(30);
    }
  });
  ASSERT_EQ(recorder.StartPreview("127.0.0.1"), 0);
  recorder.SetOutputFile(folder + "/screen.mp4");
  ASSERT_EQ(recorder.StartRecord(), 0);
  Sleep(1500);
  EXPECT_EQ(recorder.StopRecord(), 0);
  stop = true;
  peer.join();
  const FileFacts facts = Examine(folder + "/screen.mp4");
  ASSERT_TRUE(facts.opened);
  EXPECT_TRUE(facts.firstIsKey);
  EXPECT_GT(facts.videoPackets, 20);
  EXPECT_TRUE(facts.dtsIncreasing);
  EXPECT_TRUE(facts.ptsAtLeastDts);
  EXPECT_LT(facts.maxGapSec, 5.0);  // a huge duration did not open a hole
}

TEST_F(TeacherRecordingTest, AWrongPeerDoesNotStartThePreview) {
  StreamLinkLimits limits;
  limits.acceptTimeoutMs = 500;
  recorder.SetLinkLimits(limits);
  ASSERT_EQ(recorder.ListenDataLink(), 0);
  station::StationOptions options;
  options.address = "127.0.0.2";
  options.streamPort = recorder.StreamPort();
  station::TestStation intruder(options);
  intruder.StartStreaming("127.0.0.1");
  EXPECT_EQ(recorder.StartPreview("127.0.0.1"), 40006);
  EXPECT_EQ(recorder.GetState(), CTelAVRecorder::kIdle);
  EXPECT_FALSE(recorder.LastErrorText().empty());
  EXPECT_EQ(previewFrames, 0);
}

TEST_F(TeacherRecordingTest, AStartOffTheWindowThreadReportsOrIsCancelled) {
  // Completes with the station: the result comes through the callback.
  ASSERT_EQ(recorder.ListenDataLink(), 0);
  station::StationOptions options;
  options.streamPort = recorder.StreamPort();
  station::TestStation station(options);
  station.StartStreaming("127.0.0.1");
  std::atomic<int> result{-2};
  recorder.StartPreviewAsync("127.0.0.1", [&](int code) { result = code; });
  const auto due = Clock::now() + std::chrono::seconds(3);
  while (result == -2 && Clock::now() < due) Sleep(10);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(recorder.StopPreview(), 0);
  station.StopStream();

  // No station: leaving the window cancels the wait at once, and posts nothing.
  result = -2;
  recorder.StartPreviewAsync("127.0.0.1", [&](int code) { result = code; });
  Sleep(100);
  const auto start = Clock::now();
  EXPECT_EQ(recorder.StopPreview(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(result, 40006);
  EXPECT_EQ(recorder.GetState(), CTelAVRecorder::kIdle);
  EXPECT_EQ(Posted(kLinkTimeOutMessage), 0);
}

TEST_F(TeacherRecordingTest, RecordingNeedsAPreview) {
  recorder.SetOutputFile(folder + "/screen.mp4");
  EXPECT_EQ(recorder.StartRecord(), 90001);
  EXPECT_EQ(recorder.Pause(), 0);
  EXPECT_EQ(recorder.StopRecord(), 0);
  EXPECT_EQ(recorder.StopPreview(), 0);
}

}  // namespace
}  // namespace recording
