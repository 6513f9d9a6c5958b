// The command link with consoles on loopback: one console at a time, others and strangers closed
// at once, texts handed on however the bytes were cut.
#include "CommandLink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace tutorstation {
namespace {
using teacherlink::CTimeOutSocket;
using namespace std::chrono_literals;

// What the link's threads report, in order, for the test thread to wait on.
class Events {
 public:
  void Add(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  std::string Next(std::chrono::milliseconds within = 5s) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, within, [&] { return !events_.empty(); })) return "(none)";
    std::string e = events_.front();
    events_.pop_front();
    return e;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> events_;
};

std::string Z(const char* text) { return std::string(text) + '\0'; }

class CommandLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { StartLink(); }
  // `taking`: the owner takes each text as it comes; else they wait in the link.
  void StartLink(bool taking = true, int firstCommandMs = kFirstCommandMs) {
    link_ = std::make_unique<CommandLink>(
        CommandLink::Handlers{[this](const std::string& peer) { events_.Add("connected " + peer); },
                              [this, taking] {
                                if (!taking) return events_.Add("waiting");
                                while (auto text = link_->TakeText()) events_.Add("text " + *text);
                              },
                              [this] { events_.Add("closed"); },
                              [this] { events_.Add("accept failed"); }},
        [](const std::string& peer) { return peer != "127.0.0.2"; }, teacherlink::kOperationTimeoutMs,
        firstCommandMs);
    ASSERT_TRUE(link_->Listen(0, "0.0.0.0"));
  }
  bool Connect(CTimeOutSocket& console, const char* from = nullptr) {
    if (from && !console.Create(0, teacherlink::SocketType::Stream, from)) return false;
    return console.Connect("127.0.0.1", link_->port());
  }
  static void Send(CTimeOutSocket& s, const std::string& bytes) {
    ASSERT_EQ(s.Send(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
  }
  // True when the peer closed the connection (not merely silent).
  static bool ClosedByStation(CTimeOutSocket& s) {
    s.SetOperationTimeout(3000);
    char c;
    return s.Receive(&c, 1) == 0;
  }

  Events events_;
  std::unique_ptr<CommandLink> link_;
};

TEST_F(CommandLinkTest, TextsOfOneConsoleHoweverCut) {
  CTimeOutSocket console;
  ASSERT_TRUE(Connect(console));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
  Send(console, Z("CMD<PAUSE_RECORD>") + Z("CMD<RESUME_RECORD>") + "CMD<STO");
  std::this_thread::sleep_for(50ms);
  Send(console, Z("P_RECORD>"));
  EXPECT_EQ(events_.Next(), "text CMD<PAUSE_RECORD>");
  EXPECT_EQ(events_.Next(), "text CMD<RESUME_RECORD>");
  EXPECT_EQ(events_.Next(), "text CMD<STOP_RECORD>");

  ASSERT_TRUE(link_->SendText("CMD<SEND_FILE_OVER>"));
  char reply[20] = {};
  console.SetOperationTimeout(3000);
  ASSERT_EQ(console.ReceiveAll(reply, sizeof reply), 20);
  EXPECT_EQ(std::string(reply, 20), std::string("CMD<SEND_FILE_OVER>\0", 20));

  console.Close();
  EXPECT_EQ(events_.Next(), "closed");
  EXPECT_FALSE(link_->SendText("CMD<SEND_FILE_OVER>"));
  // The next console is taken.
  CTimeOutSocket next;
  ASSERT_TRUE(Connect(next));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
}

TEST_F(CommandLinkTest, OneConsoleAtATimeAndNoStrangers) {
  CTimeOutSocket first;
  ASSERT_TRUE(Connect(first));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");

  CTimeOutSocket second;
  ASSERT_TRUE(Connect(second));
  EXPECT_TRUE(ClosedByStation(second));
  Send(first, Z("CMD<PAUSE_RECORD>"));
  EXPECT_EQ(events_.Next(), "text CMD<PAUSE_RECORD>");  // nothing came between

  link_->Disconnect();
  EXPECT_EQ(events_.Next(), "closed");
  EXPECT_TRUE(ClosedByStation(first));

  // A peer the filter refuses never becomes the console.
  CTimeOutSocket stranger;
  ASSERT_TRUE(Connect(stranger, "127.0.0.2"));
  EXPECT_TRUE(ClosedByStation(stranger));
  EXPECT_EQ(events_.Next(300ms), "(none)");
}

TEST_F(CommandLinkTest, StopsWithAConsoleConnected) {
  CTimeOutSocket console;
  ASSERT_TRUE(Connect(console));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
  const auto start = std::chrono::steady_clock::now();
  link_->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(ClosedByStation(console));
}

// A console that sends faster than the station takes its texts is closed once the inbox is
// full; what came before stays for the owner, nothing beyond the bound.
TEST_F(CommandLinkTest, AFloodingConsoleIsClosedAtTheInboxBound) {
  link_.reset();
  StartLink(/*taking=*/false);
  CTimeOutSocket console;
  ASSERT_TRUE(Connect(console));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += Z("X");
  console.Send(flood.data(), flood.size());  // the station may close before taking all
  EXPECT_EQ(events_.Next(), "waiting");
  EXPECT_EQ(events_.Next(), "closed");
  EXPECT_TRUE(ClosedByStation(console) || console.LastError() == ECONNRESET);
  std::size_t waiting = 0;
  while (link_->TakeText()) ++waiting;
  EXPECT_EQ(waiting, kMaxWaitingTexts);

  // The next console is taken as usual.
  CTimeOutSocket next;
  ASSERT_TRUE(Connect(next));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
}

// A peer that takes the link and says nothing gives way to a console that comes after the
// grace; one that has spoken keeps its link.
TEST_F(CommandLinkTest, ASilentFirstConsoleGivesWayToTheNext) {
  link_.reset();
  StartLink(/*taking=*/true, /*firstCommandMs=*/300);
  CTimeOutSocket silent;
  ASSERT_TRUE(Connect(silent));
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
  std::this_thread::sleep_for(400ms);
  CTimeOutSocket second;
  ASSERT_TRUE(Connect(second));
  EXPECT_EQ(events_.Next(), "closed");
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
  EXPECT_TRUE(ClosedByStation(silent));
  Send(second, Z("CMD<START_PREVIEW>"));
  EXPECT_EQ(events_.Next(), "text CMD<START_PREVIEW>");

  std::this_thread::sleep_for(400ms);
  CTimeOutSocket third;
  ASSERT_TRUE(Connect(third));
  EXPECT_TRUE(ClosedByStation(third));
  Send(second, Z("CMD<PAUSE_RECORD>"));
  EXPECT_EQ(events_.Next(), "text CMD<PAUSE_RECORD>");
}

// A computer out of descriptors cannot take the console: that is told once, however often the
// listener tries, and the console is taken once descriptors are free again.
TEST_F(CommandLinkTest, AFailedAcceptIsToldOnceAndTheConsoleTakenLater) {
  CTimeOutSocket console;  // its abort descriptor made before they run out
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  close(fillers.back());  // the console's socket
  fillers.pop_back();
  const bool connected = Connect(console);
  const std::string first = events_.Next();
  const std::string second = events_.Next(400ms);
  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(connected);
  EXPECT_EQ(first, "accept failed");
  EXPECT_EQ(second, "(none)");
  EXPECT_EQ(events_.Next(), "connected 127.0.0.1");
}

}  // namespace
}  // namespace tutorstation
