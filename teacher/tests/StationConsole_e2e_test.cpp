// TutorStation as a child program under the test's X server, against the console's own
// teacher-link classes on 127.0.0.1: discovery, the screen stream recorded by CTelAVRecorder,
// the slide record handed over through CRecordFileReceiver, a console that goes away, and the
// station's own window (the test's X server has no notification area) ended by "退出".
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ClientSocket.h"
#include "FreePort.h"
#include "RecordFileReceiver.h"
#include "StationArchive.h"
#include "TelAVRecorder.h"
#include "TestWait.h"
#include "Xdotool.h"
#include "media/MediaCheck.h"
#include "platform/bus/remote.h"
#include "platform/folders.h"
#include "platform/net/socket.h"
#include "platform/process.h"
#include "platform/x11/show_window.h"
#include "slidelink/SlideShareMemory.h"
#include "teacherlink/LinkWire.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The full-screen show stand-in with its slide-link entry.
constexpr char kSlideShow[] = SLIDE_SHOW_PROGRAM;
using teacherlink::Command;

// The stream is a temporary, so the file is flushed and closed when the statement ends. That is
// why settings.ini is complete by the time SetUp starts the station.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fixture plays the console: recorder_ holds the stream link, commands_ the command link and
// discovery_ hears the announcements. The station is a separate process that learns its ports from
// settings.ini, so SetUp must know each port before it starts the child.
class StationConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X display";
    // Port 0 asks the system for a free port. The number chosen is read back through StreamPort()
    // when settings.ini is written, which has to come after ListenDataLink().
    recorder_.SetStreamPort(0);
    recording::StreamLinkLimits limits;
    limits.acceptTimeoutMs = 8000;
    recorder_.SetLinkLimits(limits);
    recorder_.SetOwnerWindow([](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    // Only frames of the full 1920x1080 screen count, so a scaled or cropped stream never
    // satisfies ConnectAndPreview. The counter is atomic because the sink need not run on the
    // test's thread.
    recorder_.SetPreviewSink([this](const AVFrame* f) {
      if (f->width == 1920 && f->height == 1080) ++previewFrames_;
    });
    ASSERT_EQ(recorder_.ListenDataLink(), 0);
    // This port is for the station to listen on, so the test only picks a number and leaves it
    // unbound.
    commandPort_ = testport::FreePort();
    ASSERT_TRUE(discovery_.Open(platform::SocketKind::Datagram));
    // Bound before the station starts, so its first announcement is already queued here when a
    // test begins to read.
    ASSERT_TRUE(discovery_.Bind(0, "127.0.0.1"));
    archivePort_ = testport::FreePort();
    // Each address in the settings is loopback: announcements go to discovery_ alone, and the
    // update base does not lead off the machine.
    Write(platform::UserFolder() + "settings.ini",
          "teacherlink.command_port = " + std::to_string(commandPort_) + "\n" +
              "teacherlink.discovery_port = " + std::to_string(discovery_.LocalPort()) + "\n" +
              "teacherlink.stream_port = " + std::to_string(recorder_.StreamPort()) + "\n" +
              "teacherlink.archive_port = " + std::to_string(archivePort_) + "\n" +
              "tutorstation.announce_addresses = 127.0.0.1\n"
              "tutorstation.discovery_target = 127.0.0.1\n"
              "update.base = http://127.0.0.1:1\n");
    fs::create_directories(platform::TempFolder() + "slidehook");
    // Plain text stands in for the images. The tests check that the thumbnail files arrive, not
    // what they hold.
    Write(platform::TempFolder() + "slidehook/1.jpg", "first thumbnail");
    Write(platform::TempFolder() + "slidehook/2.jpg", "second thumbnail");
    Write(platform::TempFolder() + "lesson.odp", "the presentation");
    chapter_ = platform::TempFolder() + "chapter-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's home stays between runs: nothing of an earlier one may count.
    fs::remove_all(chapter_);
    fs::create_directories(chapter_);
    for (const auto& e : fs::directory_iterator(platform::UserFolder())) {
      // rfind(prefix, 0) == 0 is a starts-with test. It matches both RecordFile.zip and the
      // RecordFile.zip.UnSave- names, whose count a later test expects to be exactly one.
      if (e.path().filename().string().rfind("RecordFile.zip", 0) == 0) fs::remove(e.path());
    }
    // Started last, when the settings, the thumbnails and the listening stream port are all in
    // place.
    station_ = platform::ChildProcess::Start(platform::ProgramPath("TutorStation"), {});
    ASSERT_TRUE(station_.started());
  }
  void TearDown() override {
    // The sink counts into previewFrames_, which is destroyed before recorder_ because it is
    // declared after it. The preview therefore has to stop here and not in the recorder's
    // destructor.
    recorder_.StopPreview();
    // gtest runs TearDown even after a fatal failure in SetUp, so the child may never have been
    // started.
    if (station_.started()) {
      const auto code = station_.Terminate(5s);
      EXPECT_EQ(code, 0);
    }
  }

  // A timeout or receive error gives "(none)" and an undecodable datagram "(bad)", so callers need
  // a single string comparison and a failure shows which case occurred.
  std::string NextDiscovery(int timeoutMs) {
    std::uint8_t datagram[16];
    const int n = discovery_.Receive(datagram, sizeof datagram, timeoutMs);
    if (n <= 0) return "(none)";
    return teacherlink::DecodeDiscovery(datagram, n).value_or("(bad)");
  }
  // The command goes out before the recorder waits, because the station opens the stream
  // connection only when told to. The stream port has been listening since SetUp, so a quick
  // station is not refused; the wait for it is limited to 8 s.
  void ConnectAndPreview() {
    EXPECT_EQ(NextDiscovery(5000), "127.0.0.1");
    ASSERT_TRUE(commands_.ConnectStation("127.0.0.1", commandPort_, 5000));
    ASSERT_TRUE(commands_.SendCommand(Command::StartPreview));
    ASSERT_EQ(recorder_.StartPreview("127.0.0.1"), 0) << recorder_.LastErrorText();
    testwait::Until([&] { return previewFrames_ >= 3; }, 10s);
    ASSERT_GE(previewFrames_, 3) << "the Xvfb screen did not reach the preview";
  }
  // Delivers text the way it reaches a running station, by copy-data to its window found by name.
  // An undelivered message fails here rather than later as a missing slide.
  void SlideText(const std::string& text) {
    auto window = platform::bus::FindWindow("SlideHookReceiveTeacherDlg");
    ASSERT_TRUE(window) << "the station's window is not findable";
    ASSERT_TRUE(window.SendCopyData(0, text, 5s).delivered());
  }
  // What the command link brings within a short while.
  std::string Replies() {
    // Reading ends at the first receive that brings nothing for 1.5 s, or when the link closes. An
    // empty result thus means that no reply came in that time.
    commands_.SetTimeOut(1500);
    std::string all;
    char buffer[256];
    for (int n; (n = commands_.Receive(buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
  // The recorder opens its file before the station hears of the recording. In these tests mode 0
  // leads to a slide record sent on the stop, and mode 2 to none.
  void RecordScreen(int mode) {
    recorder_.SetOutputFile(chapter_ + "/screen.mp4");
    ASSERT_EQ(recorder_.StartRecord(), 0);
    ASSERT_TRUE(commands_.SendCommand(Command::StartRecord, mode));
  }
  // Stops the recording and takes the station's slide record, which it sends on the stop.
  void StopRecordAndReceive(recording::CRecordFileReceiver& receiver, std::string* archive) {
    // The station connects to the archive port in answer to the stop command, so accepting needs
    // its own thread while this one sends the command. A future from std::async waits in its
    // destructor, so the captured references stay valid even if an assertion returns early.
    auto received = std::async(std::launch::async, [&] {
      return receiver.Thread_ReceiveFile("127.0.0.1", chapter_, archive);
    });
    EXPECT_EQ(recorder_.StopRecord(), 0);
    ASSERT_TRUE(commands_.SendCommand(Command::StopRecord));
    ASSERT_EQ(received.get(), 0) << receiver.LastErrorText();
    // Replies end with a nul on the wire, and it is part of the comparison. The exact match also
    // shows that the reply came once and nothing followed it.
    EXPECT_EQ(Replies(), std::string("CMD<SEND_FILE_OVER>") + '\0');
  }
  void ExpectScreenDecodes() {
    const MediaCheck check = CheckMedia(chapter_ + "/screen.mp4");
    ASSERT_TRUE(check.opened);
    EXPECT_GT(check.video.packets, 5);
    // Equal counts mean that each packet gave a frame, so the recording starts at a point where
    // decoding can begin and has no gap.
    EXPECT_EQ(check.video.decodedFrames, check.video.packets);
    EXPECT_EQ(check.video.decodeErrors, 0);
    EXPECT_EQ(check.video.width, 1920);
  }

  // The station's state lines ("state: ...") in its log, in order.
  std::vector<std::string> States() {
    std::vector<std::string> lines;
    const std::string folder = platform::UserDataFolder() + "log/TutorStationLog";
    // The leading dot keeps other processes out: for pid 4242 the ending is ".4242.log", which a
    // log of pid 14242 does not match.
    const std::string own = "." + std::to_string(station_.pid()) + ".log";
    if (!fs::is_directory(folder)) return lines;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() < own.size() || name.compare(name.size() - own.size(), own.size(), own) != 0) continue;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        const auto at = line.find("] state: ");
        // "] state: " is 9 characters long, so at + 9 is where the state's own text begins.
        if (at != std::string::npos) lines.push_back(line.substr(at + 9));
      }
    }
    return lines;
  }
  // Looks at the last line only. A state that passes between two polls is missed, so short-lived
  // ones are checked through States().
  bool StateIs(const std::string& line) {
    const auto lines = States();
    return !lines.empty() && lines.back() == line;
  }
  // The station's visible windows.
  std::vector<unsigned long> Windows() { return xdotool::WindowsOf(station_.pid()); }

  recording::CTelAVRecorder recorder_;
  recording::CClientSocket commands_;
  platform::Socket discovery_;
  std::uint16_t commandPort_ = 0, archivePort_ = 0;
  std::atomic<int> previewFrames_{0};
  std::string chapter_;
  platform::ChildProcess station_;
};

TEST_F(StationConsoleTest, SlideRecordReachesTheConsoleWithTheScreen) {
  ConnectAndPreview();
  // Connected: the announcements stop.
  std::uint8_t stale[16];
  // A timeout of 0 takes just what is already queued. Without this, announcements sent before the
  // connection would look like new ones.
  while (discovery_.Receive(stale, sizeof stale, 0) > 0) {
  }
  EXPECT_EQ(NextDiscovery(1500), "(none)");
  // Slot 0 left by an office that died (its window is gone), slot 1 the show on screen.
  slidelink::CSlideShareMemory block;
  ASSERT_TRUE(block.Open());
  // The stale slot is taken before the show starts and so lies ahead of the show's. A reader that
  // returned the first filled slot would answer "Stale slide".
  block.AssignSlot("died");
  const std::string died = platform::TempFolder() + "slidehook/2.jpg｜｜Stale slide";
  block.WriteSlot("died", 4242, died.data(), died.size());
  platform::ChildProcess show = platform::ChildProcess::Start(
      kSlideShow, {platform::TempFolder() + "slidehook/1.jpg", "First slide", "12"});
  ASSERT_TRUE(show.started());
  char text[slidelink::kTextSize] = {};
  testwait::Until([&] { return block.ReadVisibleSlot(text, sizeof text, platform::x11::IsShowWindowVisible); },
                  10s, 50ms);
  ASSERT_EQ(std::string(text), platform::TempFolder() + "slidehook/1.jpg｜｜First slide");

  recording::CRecordFileReceiver receiver;
  // Listening starts well before the stop command, so the station's connection finds an open port.
  ASSERT_EQ(receiver.Listen(archivePort_), 0);
  RecordScreen(0);
  std::this_thread::sleep_for(300ms);
  // The test sends no text for "First slide". That title was given only to the show, so finding it
  // in the record proves that the station read the show's slot.
  SlideText("&1Impress｜｜" + platform::TempFolder() + "lesson.odp");
  // With the 300 ms before, the second slide comes about 2.8 s into the record. This is what the
  // lower bound of 00:00:02 on its time rests on.
  std::this_thread::sleep_for(2500ms);
  SlideText("&32｜｜Second slide");
  std::this_thread::sleep_for(1500ms);

  std::string archive;
  // An ASSERT inside a helper returns only from the helper. The wrapper ends the test as well,
  // since without an archive there is nothing to unpack.
  ASSERT_NO_FATAL_FAILURE(StopRecordAndReceive(receiver, &archive));

  // The console's own unpacking files the record into the chapter.
  fs::create_directories(chapter_ + "/data");
  const recordwindow::ArchiveOutcome filed = recordwindow::ZipExtractFile(archive, chapter_, {});
  ASSERT_TRUE(filed.unpacked) << filed.error;
  EXPECT_TRUE(filed.skipped.empty());
  // Unpacking consumes the archive: once its content is filed in the chapter, the zip is gone.
  EXPECT_FALSE(fs::exists(archive));
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(chapter_))
    if (e.path().filename().string().find(".ppt") != std::string::npos)
      copies.push_back(e.path().filename().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].substr(6), ".ppt.odp");  // "%H%M%S.ppt" + the real extension
  for (const char* name : {"thumb/slide_1.jpg", "thumb/slide_2.jpg", "data/tavixPresentation.xml", "data/version.xml"})
    EXPECT_TRUE(fs::is_regular_file(chapter_ + "/" + name)) << name;
  const std::string unpacked = chapter_ + "/data";

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((unpacked + "/tavixPresentation.xml").c_str()));
  const pugi::xml_node slides = doc.child("presentation").child("slides");
  std::vector<std::string> titles, times;
  for (pugi::xml_node s = slides.child("slide"); s; s = s.next_sibling("slide")) {
    titles.push_back(s.child("title").child_value());
    times.push_back(s.child("time").child_value());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"First slide", "Second slide"}));
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], "00:00:00");
  // Comparing as text works because the times are zero-padded to one width: "00:00:03" sorts after
  // "00:00:02".
  EXPECT_GE(times[1], "00:00:02");
  EXPECT_STRNE(doc.child("presentation").child("properties").child("totaltime").child_value(), "");
  ExpectScreenDecodes();
  EXPECT_EQ(show.Wait(15s), 0) << "the show ends on its own";
}

TEST_F(StationConsoleTest, ScreenOnlyModeAsksNoArchive) {
  ConnectAndPreview();
  RecordScreen(2);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(recorder_.StopRecord(), 0);
  ASSERT_TRUE(commands_.SendCommand(Command::StopRecord));
  // Silence shows that the station did not even announce an end of transfer. No receiver is
  // listening in this test either.
  EXPECT_EQ(Replies(), "");
  ExpectScreenDecodes();
}

TEST_F(StationConsoleTest, AConsoleGoneMidRecordLeavesTheRecordWithTheTeacher) {
  ConnectAndPreview();
  RecordScreen(0);
  std::this_thread::sleep_for(500ms);
  // No stop command is sent. The loss of the links alone must make the station finish its record
  // and keep it in the user folder.
  commands_.Close();
  recorder_.StopPreview();
  // Broadcasting again within 2 s.
  const auto gone = Clock::now();
  std::uint8_t stale[16];  // datagrams from before the connection
  while (discovery_.Receive(stale, sizeof stale, 0) > 0) {
  }
  EXPECT_EQ(NextDiscovery(2000), "127.0.0.1");
  EXPECT_LT(Clock::now() - gone, 2500ms);
  std::vector<std::string> unsaved;
  testwait::Until(
      [&] {
        for (const auto& e : fs::directory_iterator(platform::UserFolder())) {
          if (e.path().filename().string().rfind("RecordFile.zip.UnSave-", 0) == 0) {
            unsaved.push_back(e.path().string());
          }
        }
        return !unsaved.empty();
      },
      3s, 50ms);
  EXPECT_EQ(unsaved.size(), 1u);
}

TEST_F(StationConsoleTest, TheWindowFollowsTheConsoleAndEndsOnExitAnsweredYes) {
  ASSERT_TRUE(testwait::Until([&] { return Windows().size() == 1; }, 10s)) << "the station shows no window";
  const unsigned long window = Windows()[0];
  // The click on "退出" below uses fixed coordinates, 383 and 236, which lie 37 from the right edge
  // and 24 from the bottom of a 420x260 window. A new window size needs new coordinates.
  EXPECT_EQ(xdotool::SizeOf(window), (xdotool::Size{420, 260}));
  ASSERT_TRUE(testwait::Until([&] { return StateIs("等待控制端连接"); }, 5s));

  ConnectAndPreview();
  EXPECT_TRUE(StateIs("已连接控制端 127.0.0.1"));
  recording::CRecordFileReceiver receiver;
  ASSERT_EQ(receiver.Listen(archivePort_), 0);
  RecordScreen(0);
  // Waiting for the state before stopping ensures that the recording line is in the log for the
  // sequence check at the end.
  ASSERT_TRUE(testwait::Until([&] { return StateIs("正在录制"); }, 5s));
  std::string archive;
  ASSERT_NO_FATAL_FAILURE(StopRecordAndReceive(receiver, &archive));
  ASSERT_TRUE(testwait::Until([&] { return StateIs("已连接控制端 127.0.0.1"); }, 5s));
  commands_.Close();
  recorder_.StopPreview();
  ASSERT_TRUE(testwait::Until([&] { return StateIs("等待控制端连接"); }, 5s));
  const auto states = States();
  // Sending may be over between two polls, so the order is read from the log. Four asserted waits
  // above each matched a line of their own, so end() - 4 stays within the list.
  EXPECT_EQ(std::vector<std::string>(states.end() - 4, states.end()),
            (std::vector<std::string>{"正在录制", "正在发送课程记录", "已连接控制端 127.0.0.1", "等待控制端连接"}));

  // "退出" at the window's lower right, then "是", the question's default button.
  xdotool::Click(window, 383, 236);
  ASSERT_TRUE(testwait::Until([&] { return Windows().size() == 2; }, 5s)) << "no exit question";
  const auto shown = Windows();
  // The order in which the windows are listed is not relied on: the question is whichever of the
  // two is not the main window.
  const unsigned long box = shown[0] == window ? shown[1] : shown[0];
  // The pause lets the focus change take effect, so that Return goes to the question and not to
  // the main window.
  xdotool::Output("windowfocus " + std::to_string(box) + " sleep 0.2 key Return");
  EXPECT_EQ(station_.Wait(10s), 0);
}

}  // namespace
