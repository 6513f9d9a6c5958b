// The station's session against consoles on loopback, driven through a GUI-thread stand-in:
// a record from start to archive, and the consoles that misbehave.
#include "StationSession.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "LogLines.h"
#include "StationTexts.h"
#include "platform/zip.h"

namespace tutorstation {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teacherlink::CTimeOutSocket;
using Clock = std::chrono::steady_clock;

// mkdtemp fills in the X characters of pattern in place. The result ends with a slash, so callers
// append names directly, and it is empty when no folder could be made. An empty TMPDIR counts as
// unset.
std::string NewFolder(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

// Commands end with a nul on the link, which a std::string built from a literal leaves out.
// Joining two results puts two complete commands into one send.
std::string Z(const char* text) { return std::string(text) + '\0'; }

// The GUI thread: posted work and timers, run by the test thread while it waits.
class Loop {
 public:
  // Tasks with equal times keep their insertion order in the multimap, so work posted within one
  // clock tick still runs first come, first served.
  void Post(std::function<void()> fn) { At(Clock::now(), std::move(fn)); }
  void At(Clock::time_point when, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    tasks_.emplace(when, std::move(fn));
    // Wakes a RunUntil that is waiting for a later task or the end of its slice, so new work that
    // is due runs at once.
    cv_.notify_all();
  }
  // Runs work until `done` holds; false when it did not within the time.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 10s) {
    const auto end = Clock::now() + within;
    // The condition is tested before each task, on the test's thread, so no further task runs once
    // it holds.
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // Short slices: `done` may turn true by another thread's doing.
        const auto slice = std::min(end, Clock::now() + 20ms);
        // Sleeps until the next task is due or the slice ends, whichever is earlier. With a task
        // due in 5 ms the wait is 5 ms; with none it is 20 ms.
        const auto next = tasks_.empty() ? slice : std::min(slice, tasks_.begin()->first);
        cv_.wait_until(lock, next, [&] { return !tasks_.empty() && tasks_.begin()->first <= Clock::now(); });
        // At the deadline the condition gets a last look. Tasks not yet run stay queued for the
        // next call.
        if (Clock::now() >= end) return done();
        if (tasks_.empty() || tasks_.begin()->first > Clock::now()) continue;
        // The task is moved out and erased under the lock but run after the lock is released.
        // Tasks may call Post or At themselves, and the mutex is not recursive.
        task = std::move(tasks_.begin()->second);
        tasks_.erase(tasks_.begin());
      }
      task();
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds time) {
    // The condition never holds, so the whole time passes while work runs. Tests use it where they
    // expect nothing to happen and so have no event to wait for.
    RunUntil([] { return false; }, time);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
};

struct Listener {
  // Port 0 gives each listener a free port, read later through LocalPort(). The checks are EXPECT
  // because gtest's fatal assertions cannot be used in a constructor.
  Listener() {
    EXPECT_TRUE(socket.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
    EXPECT_TRUE(socket.Listen());
  }
  CTimeOutSocket socket;
};

// The session runs against hooks: its posted and delayed work goes to loop_, and its notices are
// collected in vectors. A test first sets screen_, streamSettings_ or streamPort_, since Make
// copies them, then calls Make and Connect, sends commands and runs loop_ until the session has
// reacted. Nothing posted runs unless the test runs the loop.
class StationSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = NewFolder("appdata");
    temp_ = NewFolder("temp");
    fs::create_directories(temp_ + "slidehook");
    std::ofstream(temp_ + "slidehook/1.jpg") << "one";
    std::ofstream(temp_ + "slidehook/2.jpg") << "two";
  }
  // The archive port is the caller's choice: a listener's port for a transfer that should succeed,
  // or one without a listener for a transfer that should fail.
  void Make(std::uint16_t archivePort) {
    StationSession::Options o;
    o.appData = appData_;
    o.tempFolder = temp_;
    // The session picks its own command port, which Connect reads back after Start.
    o.ports.command = 0;
    o.ports.stream = streamPort_ ? streamPort_ : stream_.socket.LocalPort();
    o.ports.archive = archivePort;
    o.listenAddress = "127.0.0.1";
    o.screen = screen_;
    o.stream = streamSettings_;
    o.screenWidth = 320;
    o.screenHeight = 240;
    o.archive = {2000, 2000};
    o.previewDelayMs = 10;
    StationSession::Hooks h;
    h.post = [this](std::function<void()> fn) { loop_.Post(std::move(fn)); };
    h.after = [this](int ms, std::function<void()> fn) {
      loop_.At(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
    };
    h.balloon = [this](const std::string& title, const std::string& body) {
      balloons_.push_back(title + "|" + body);
    };
    h.connectedChanged = [](bool) {};
    // The same slide is visible all the time, so a record holds slide_1.jpg without any call to
    // Slide.
    h.visibleSlide = [this]() -> std::optional<std::string> { return temp_ + "slidehook/1.jpg｜｜First"; };
    h.nowMs = [this] { return nowMs_; };
    h.localTime = [this](const char* format) {
      // Formats starting with "%Y" get a full date stamp, any other format the fixed 153012.
      // Successive stamps are 20261218153010, 20261218153011 and so on, or the first one every
      // time when oneSecond_ is set.
      if (std::string(format).find("%Y") != 0) return std::string("153012");
      return oneSecond_ ? std::string("20261218153010") : "2026121815301" + std::to_string(stamp_++);
    };
    h.message = [this](Notice kind, const std::string& text) {
      kinds_.push_back(kind);
      messages_.push_back(text);
    };
    h.stateChanged = [this] {
      // Reads through session_, which is set only after the constructor returns; the hook is
      // therefore usable from Start() onwards.
      const std::string line = StateLine(session_->state(), session_->consoleAddress());
      // Repeats are dropped, so states_ lists changes of the line and not calls of the hook.
      if (states_.empty() || states_.back() != line) states_.push_back(line);
    };
    session_ = std::make_unique<StationSession>(o, h);
    ASSERT_TRUE(session_->Start());
  }
  void Connect() {
    ASSERT_TRUE(console_.Connect("127.0.0.1", session_->commandPort()));
    // The connection can be complete on the console's side before the session has taken it, so the
    // test waits for the session's own view.
    ASSERT_TRUE(loop_.RunUntil([&] { return session_->connected(); }));
  }
  void Command(const std::string& bytes) {
    ASSERT_EQ(console_.Send(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  }
  void Slide(int index, const char* title) {
    // The session's clock moves only here, 3 s per slide, so recorded times do not depend on how
    // fast the test runs.
    nowMs_ += 3000;
    // Index 2 with the title "Second" becomes "&32｜｜Second". The index also picks the thumbnail,
    // here slidehook/2.jpg.
    const std::string text = "&3" + std::to_string(index) + "｜｜" + title;
    session_->OnAddinText(text.data(), text.size());
  }
  // What the console reads on its command link within a short while.
  std::string Replies() {
    std::string all;
    // Reading stops after 300 ms of silence. The loop does not run meanwhile, so replies that
    // still depend on posted work need a RunFor before this call.
    console_.SetOperationTimeout(300);
    char buffer[256];
    for (int n; (n = console_.Receive(buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
  void RecordCyclesWithoutAnArchiveListener();
  std::vector<std::string> Unsaved() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(appData_)) {
      // Matches by prefix alone, so a file that was not written by the session but is named like
      // its archives is counted too.
      if (e.path().filename().string().rfind("RecordFile.zip.UnSave-", 0) == 0) {
        names.push_back(e.path().string());
      }
    }
    return names;
  }

  std::string appData_, temp_;
  // FFmpeg's generated test picture replaces the screen, so no X display is needed. Its realtime
  // filter paces the frames at 5 per second as a live capture would.
  recording::CaptureInput screen_{"lavfi", "testsrc2=size=320x240:rate=5,realtime", {}};
  StreamSettings streamSettings_;
  Loop loop_;
  Listener stream_;
  CTimeOutSocket console_;
  // Declared after loop_ and therefore destroyed before it. Work still queued at that point is
  // discarded without being run.
  std::unique_ptr<StationSession> session_;
  std::vector<std::string> balloons_;
  std::vector<std::string> messages_;  // the teacher's message boxes
  std::vector<Notice> kinds_;          // and their kinds
  std::vector<std::string> states_;    // the state line as it changed
  std::uint16_t streamPort_ = 0;       // 0: the fixture's listener
  std::int64_t nowMs_ = 5000000;
  int stamp_ = 0;
  bool oneSecond_ = false;  // every record stopped within the same second
};

// A port nothing listens on.
std::uint16_t RefusedPort() {
  // Bound but never listening, so a connection to its port is refused at once instead of timing
  // out.
  CTimeOutSocket closed;
  EXPECT_TRUE(closed.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
  return closed.LocalPort();
}

// The archive a console receives on its archive port: the record, then the bytes.
std::future<std::string> ReceiveArchive(Listener& archive) {
  // Accept and the reads block, while the station can only connect if the test's thread keeps
  // running the loop. Hence the separate thread.
  return std::async(std::launch::async, [&archive] {
    CTimeOutSocket peer;
    if (!archive.socket.Accept(peer)) return std::string("(no connection)");
    std::uint8_t record[teacherlink::kFindDataSize];
    // A fixed-size record describing the file comes first. The bytes after it have no end mark of
    // their own: they last until the station closes the connection.
    if (peer.ReceiveAll(record, sizeof record) != static_cast<int>(sizeof record)) return std::string();
    std::string bytes;
    char buffer[65536];
    for (int n; (n = peer.Receive(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    // The size announced in the record must equal the bytes received, so a transfer cut short
    // gives an empty string and not a partial zip.
    return teacherlink::DecodeFindData(record)->size == bytes.size() ? bytes : std::string();
  });
}

TEST_F(StationSessionTest, ARecordReachesTheConsoleThenFileOver) {
  Listener archive;
  Make(archive.socket.LocalPort());
  Connect();
  EXPECT_EQ(session_->consoleAddress(), "127.0.0.1");
  auto received = ReceiveArchive(archive);
  Command(Z("CMD<START_RECORD>0"));
  // Each step waits for the session's state before the next command, so the slide falls into a
  // running record.
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  Command(Z("CMD<RESUME_RECORD>"));  // without a pause: nothing
  Slide(2, "Second");
  Command(Z("CMD<PAUSE_RECORD>"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().paused(); }));
  Command(Z("CMD<RESUME_RECORD>"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  // Both commands leave in one send, so the session also has to split what it reads at the nul.
  Command(Z("CMD<STOP_RECORD>") + Z("CMD<STOP_RECORD>"));  // the second finds no record
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->recordUnsaved(); }));
  // Leaves time for a second, unwanted reply to appear. The exact comparison that follows would
  // then fail.
  loop_.RunFor(300ms);
  EXPECT_EQ(Replies(), Z("CMD<SEND_FILE_OVER>"));

  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  const std::string zip = received.get();
  ASSERT_FALSE(zip.empty());
  const std::string copy = temp_ + "got.zip";
  std::ofstream(copy, std::ios::binary) << zip;
  platform::ZipReader reader;
  ASSERT_TRUE(reader.Open(copy));
  std::vector<std::string> names;
  for (const auto& e : reader.Entries()) names.push_back(e.name);
  // The order of entries inside the zip is not part of what is tested, so the names are sorted
  // first.
  std::sort(names.begin(), names.end());
  // slide_1.jpg comes from the visibleSlide hook at the start of the record, slide_2.jpg from the
  // call to Slide.
  EXPECT_EQ(names, (std::vector<std::string>{"slide_1.jpg", "slide_2.jpg", "tavixPresentation.xml",
                                             "version.xml"}));
  // The working folder goes once the console has the archive. When the transfer fails it stays, as
  // the next test shows.
  EXPECT_FALSE(fs::exists(session_->record().recordFolder()));
  EXPECT_TRUE(Unsaved().empty());
  EXPECT_TRUE(messages_.empty());
  // Pausing and resuming add no line: the list goes straight from recording to sending.
  EXPECT_EQ(states_, (std::vector<std::string>{"已连接控制端 127.0.0.1", "正在录制", "正在发送课程记录",
                                               "已连接控制端 127.0.0.1"}));
  console_.Close();
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->connected(); }));
  EXPECT_EQ(states_.back(), "等待控制端连接");
}

TEST_F(StationSessionTest, ARefusedArchivePortKeepsTheArchiveAndSaysWhere) {
  Make(RefusedPort());
  Connect();
  Command(Z("CMD<START_RECORD>0"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  Slide(2, "Second");
  Command(Z("CMD<STOP_RECORD>"));
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->recordUnsaved(); }));
  loop_.RunFor(200ms);
  EXPECT_EQ(Replies(), Z("CMD<SEND_FILE_OVER>"));  // sent whatever became of the transfer
  ASSERT_EQ(Unsaved().size(), 1u);
  EXPECT_TRUE(fs::exists(session_->record().recordFolder() + "/thumb/slide_2.jpg"));
  // The teacher gets a single message that joins the reason for the failure with the path of the
  // kept archive.
  EXPECT_EQ(messages_, (std::vector<std::string>{KeptRecordText(ConnectFailedText(ECONNREFUSED), Unsaved()[0])}));
}

// A console that records again and again with nothing listening for the archive, the records a
// second apart or all within one: each record is kept under a name of its own and told, only
// the newest few stay, each one removed is named to the teacher, and a file that merely looks
// like one stays.
void StationSessionTest::RecordCyclesWithoutAnArchiveListener() {
  // Follows the naming pattern with a stamp older than those of the records, so a clean-up going
  // by name and age alone would remove it first.
  const std::string lookalike = appData_ + "RecordFile.zip.UnSave-20200101000000";
  std::ofstream(lookalike) << "the teacher's own";
  Make(RefusedPort());
  Connect();
  LogLines log;
  // Each cycle moves the session's clock 3000 ms through Slide, 24000 ms over the 8 cycles. The
  // permitted number of log lines is computed from that span.
  const std::int64_t startMs = nowMs_;
  const std::size_t cycles = 8;
  for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
    Command(Z("CMD<START_RECORD>0"));
    ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
    Slide(2, "Second");
    Command(Z("CMD<STOP_RECORD>"));
    // Waits for the message as well as for the record to be settled, so messages_[cycle] belongs
    // to this cycle when it is read back below.
    ASSERT_TRUE(loop_.RunUntil([&] { return !session_->recordUnsaved() && messages_.size() == cycle + 1; }));
  }
  // One notice per cycle: removed archives are named inside the message about the kept one, not in
  // a notice of their own.
  EXPECT_EQ(kinds_, std::vector<Notice>(cycles, Notice::kRecordKept));
  // Records faster than a teacher's are not logged step by step.
  EXPECT_LE(log.Count("CWindowTitleTree::InitXml"), 1 + static_cast<std::size_t>((nowMs_ - startMs) / kRecordsLoggedEveryMs));
  const KeptBounds bounds;
  // The extra one is the lookalike, which Unsaved() counts although it is not a record.
  ASSERT_EQ(Unsaved().size(), bounds.count + 1);
  EXPECT_TRUE(fs::exists(lookalike));
  // Read in order, the messages account for every record: each kept under a name no record
  // still kept has, each removed one named once.
  std::set<std::string> alive;
  // Counts the lines that name a kept record. Compared with the number of cycles at the end, it
  // shows that none was left out or told twice.
  std::size_t told = 0;
  for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
    std::istringstream lines(messages_[cycle]);
    bool removals = false;
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      const std::string keptAt = "已保存在：";
      if (const std::size_t at = line.find(keptAt); at != std::string::npos) {
        // The path is all that follows the colon, to the end of the line.
        kept = line.substr(at + keptAt.size());
        ++told;
      } else if (line.find("已删除较早保存的课程记录") != std::string::npos) {
        // From this heading on, each further line of the same message is taken as the path of one
        // removed archive.
        removals = true;
      } else if (removals) {
        // erase returns 1 only for a path told as kept earlier and not yet removed, so naming an
        // archive twice fails here.
        EXPECT_EQ(alive.erase(line), 1u) << "removed, never told as kept: " << line;
      }
    }
    // Inserted after the message's removals are applied, so a name freed by a removal may be used
    // again, while one still in use may not.
    EXPECT_TRUE(alive.insert(kept).second) << "kept over another record: " << kept;
  }
  EXPECT_EQ(told, cycles);
  // What is told as still kept is there, and nothing else is.
  EXPECT_EQ(alive.size(), bounds.count);
  for (const std::string& path : alive) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(StationSessionTest, RecordCyclesWithoutAnArchiveListenerKeepOnlyTheNewestFew) {
  RecordCyclesWithoutAnArchiveListener();
}

TEST_F(StationSessionTest, RecordsStoppedWithinOneSecondAreAllKept) {
  // The hook reads this flag at each call, so all the date stamps are 20261218153010 and the names
  // have to be kept apart by something else.
  oneSecond_ = true;
  RecordCyclesWithoutAnArchiveListener();
}

TEST_F(StationSessionTest, AConsoleClosingMidTransferKeepsTheArchiveAndSaysWhere) {
  // A slide of noise larger than the loopback's buffers: the transfer is still under way when
  // the console goes.
  std::string noise(24 << 20, '\0');
  // The fixed seed gives the same bytes on each run. The top byte is used because the low bits of
  // such a generator repeat quickly; the first value is 204.
  std::uint32_t seed = 7;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // Replaces the small file from SetUp and must be written before Slide(2) refers to it.
  std::ofstream(temp_ + "slidehook/2.jpg", std::ios::binary) << noise;
  Listener archive;
  Make(archive.socket.LocalPort());
  Connect();
  auto gone = std::async(std::launch::async, [&archive] {
    CTimeOutSocket peer;
    if (!archive.socket.Accept(peer)) return false;
    // The console takes the leading record and 64 KiB of the archive, which leaves about 24 MiB
    // unsent or unread when it closes.
    std::vector<std::uint8_t> start(teacherlink::kFindDataSize + 65536);
    const bool read = peer.ReceiveAll(start.data(), start.size()) == static_cast<int>(start.size());
    peer.Close();  // unread bytes: the station's next send fails
    return read;
  });
  Command(Z("CMD<START_RECORD>0"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  Slide(2, "Second");
  Command(Z("CMD<STOP_RECORD>"));
  // Packing and sending a slide of 24 MiB takes longer than the small records do, hence more than
  // the default 10 s.
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->recordUnsaved(); }, 30s));
  EXPECT_TRUE(gone.get());
  EXPECT_EQ(Replies(), Z("CMD<SEND_FILE_OVER>"));
  ASSERT_EQ(Unsaved().size(), 1u);
  // Noise does not shrink when packed, so a complete archive is larger than the slide alone. A
  // file cut off at the point of failure would be smaller.
  EXPECT_GT(fs::file_size(Unsaved()[0]), noise.size());
  ASSERT_EQ(messages_.size(), 1u);
  // Checks only how the message begins; the line below looks for the path further on in it.
  EXPECT_EQ(messages_[0].rfind(SendFailedText(0), 0), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find("已保存在：" + Unsaved()[0]), std::string::npos) << messages_[0];
}

TEST_F(StationSessionTest, AConsoleGoneMidRecordLeavesOneUnsavedArchive) {
  Make(1);
  Connect();
  Command(Z("CMD<START_RECORD>0"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  Slide(2, "Second");
  console_.Close();
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->connected(); }));
  // Checked without running the loop again: by the time the session counts as disconnected, the
  // record must already be on disk.
  EXPECT_FALSE(session_->recordUnsaved());
  EXPECT_EQ(Unsaved().size(), 1u);
  // Each entry is title and body joined by "|". The start balloon has no body, so its entry ends
  // with the bar.
  EXPECT_EQ(balloons_, (std::vector<std::string>{std::string(kBalloonStarted) + "|",
                                                 std::string(kBalloonConnected) + "|127.0.0.1",
                                                 std::string(kBalloonDisconnected) + "|127.0.0.1"}));
}

TEST_F(StationSessionTest, ScreenOnlyModeKeepsNoRecord) {
  Make(1);
  Connect();
  Command(Z("CMD<START_RECORD>1"));
  Command(Z("CMD<STOP_RECORD>"));
  // There is no event to wait for when no record is expected, so a fixed time has to do.
  loop_.RunFor(400ms);
  // The mode shows that the start command was really handled, so the missing record is not just a
  // command still unread.
  EXPECT_EQ(session_->recordMode(), 1);
  EXPECT_FALSE(session_->record().active());
  EXPECT_EQ(Replies(), "");
}

TEST_F(StationSessionTest, StreamsOnPreviewAndGoesIdleWhenTheStreamBreaks) {
  Make(1);
  Connect();
  Command(Z("CMD<START_PREVIEW>"));
  CTimeOutSocket streamPeer;
  // Accepting blocks, and the station connects only while the loop runs, so this happens on
  // another thread and the loop polls the future with a zero wait.
  auto codecCame = std::async(std::launch::async, [&] {
    std::uint8_t codec[teacherlink::kCodecMessageSize];
    return stream_.socket.Accept(streamPeer) &&
           streamPeer.ReceiveAll(codec, sizeof codec) == static_cast<int>(sizeof codec);
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return codecCame.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(codecCame.get());
  Command(Z("CMD<START_PREVIEW>"));  // while streaming: nothing
  loop_.RunFor(300ms);
  EXPECT_EQ(session_->streamer().state(), CAVRecorder::kStreaming);
  // The console's stream end goes: the next send fails and the station goes back to idle.
  streamPeer.Close();
  // console_ is still open here. A broken stream alone is enough for the session to drop the
  // command link too.
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->connected(); }, 15s));
  EXPECT_EQ(session_->streamer().state(), CAVRecorder::kIdle);
}

TEST_F(StationSessionTest, ARefusedStreamPortIsToldAndTheLinkStays) {
  // Takes the place of the fixture's listener and must be set before Make, which copies it into
  // the options.
  streamPort_ = RefusedPort();
  Make(1);
  Connect();
  Command(Z("CMD<START_PREVIEW>"));
  ASSERT_TRUE(loop_.RunUntil([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_, (std::vector<std::string>{ConnectFailedText(ECONNREFUSED)}));
  // A stream that could not be opened leaves the command link up, unlike one that breaks while
  // running.
  EXPECT_TRUE(session_->connected());
  EXPECT_EQ(session_->streamer().state(), CAVRecorder::kIdle);
}

TEST_F(StationSessionTest, AConsoleThatStopsReadingTheStreamLeavesTheStationIdle) {
  // Noise at a high rate fills the loopback buffers within seconds.
  screen_ = {"lavfi", "testsrc2=size=1280x720:rate=5,noise=alls=100:allf=t,realtime", {}};
  // Noise is hard to compress, so the encoder can make use of this high rate and the buffers fill
  // soon.
  streamSettings_.bitRate = streamSettings_.maxRate = 50000000;
  // Bounds how long a send may stall on the full buffers before it counts as failed.
  streamSettings_.sendTimeoutMs = 300;
  Make(1);
  Connect();
  Command(Z("CMD<START_PREVIEW>"));
  CTimeOutSocket streamPeer;
  auto accepted = std::async(std::launch::async, [&] { return stream_.socket.Accept(streamPeer); });
  ASSERT_TRUE(loop_.RunUntil([&] { return accepted.wait_for(0s) == std::future_status::ready; }));
  ASSERT_TRUE(accepted.get());
  // Never read: once the buffers are full the bounded send fails and the station goes idle.
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->connected(); }, 30s));
  EXPECT_EQ(session_->streamer().state(), CAVRecorder::kIdle);
  // The teacher sees the same balloon as when the console closes the command link itself.
  EXPECT_EQ(balloons_.back(), std::string(kBalloonDisconnected) + "|127.0.0.1");
}

TEST_F(StationSessionTest, LeavingWhileConnectedSendsTheRecordFirst) {
  Listener archive;
  Make(archive.socket.LocalPort());
  Connect();
  auto received = ReceiveArchive(archive);
  Command(Z("CMD<START_RECORD>0"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  Slide(2, "Second");
  bool done = false;
  // The callback comes only after the transfer, which needs the loop to run. It writes to the
  // local done, so the test must wait for it before returning.
  session_->Exit([&] { done = true; });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }));
  // The console is told of the end of the transfer on leaving just as after a stop command.
  EXPECT_EQ(Replies(), Z("CMD<SEND_FILE_OVER>"));
  ASSERT_EQ(received.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(received.get().empty());
  EXPECT_TRUE(Unsaved().empty());
}

TEST_F(StationSessionTest, LeavingWithoutAConsoleKeepsTheRecord) {
  Make(1);
  Connect();
  Command(Z("CMD<START_RECORD>0"));
  ASSERT_TRUE(loop_.RunUntil([&] { return session_->record().running(); }));
  console_.Close();
  ASSERT_TRUE(loop_.RunUntil([&] { return !session_->connected(); }));
  bool done = false;
  session_->Exit([&] { done = true; });
  // No loop runs in between: with nothing left to send, Exit calls back before it returns.
  EXPECT_TRUE(done);
  EXPECT_EQ(Unsaved().size(), 1u);  // from the lost console; nothing more to keep at the exit
}

}  // namespace
}  // namespace tutorstation
