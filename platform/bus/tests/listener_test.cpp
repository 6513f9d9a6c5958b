/*
 * Runs the listening and the sending end of the bus against each other inside one process. Echo
 * wraps a real Listener, for tests of its answers, its order and its limits. RawListen and
 * FakeWindow put a bare socket under a window's name instead, to play receivers that never read or
 * never answer properly. Several tests measure elapsed time as well as the result, because a peer
 * that misbehaves may cost its limit but no more.
 */
#include "listener.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bus/remote.h"
#include "socket.h"

namespace platform::bus {
namespace {

using namespace std::chrono_literals;

// The process id keeps test programs that run at the same time from claiming each other's names.
std::string Title(const char* name) { return std::string(name) + "-" + std::to_string(getpid()); }

// A listener that answers every send with wParam + lParam and records posts.
struct Echo {
  // The handler adds to `posts` on the listener's thread while the test reads it on its own, so
  // both lock this.
  std::mutex mutex;
  std::vector<WParam> posts;
  // Declared last, so it is destroyed first: its thread has ended before the mutex and the vector
  // that the handler uses go away.
  std::unique_ptr<Listener> listener;

  explicit Echo(const std::string& title, std::chrono::milliseconds frameLimit = 5s) {
    listener = Listener::Start(
        title, {WM_USER, WM_COPYDATA},
        [this](wire::Frame frame, std::shared_ptr<Peer> peer) {
          if (frame.kind == wire::Kind::kSend) {
            // Copy data is answered with its length instead of the sum, which shows that the
            // payload arrived.
            const LResult result = frame.copyData() ? static_cast<LResult>(frame.payload.size())
                                                    : static_cast<LResult>(frame.wParam) + frame.lParam;
            peer->Reply(frame.sequence, wire::ReplyStatus::kHandled, result);
          } else {
            std::lock_guard lock(mutex);
            posts.push_back(frame.wParam);
          }
        },
        frameLimit);
  }
};

TEST(Listener, AnswersSendsAndRefusesUnlistedNumbersOnTheSameConnection) {
  const std::string title = Title("listener-answers");
  Echo echo(title);
  ASSERT_TRUE(echo.listener);
  EXPECT_FALSE(Listener::Start(title, {}, {}));  // the name is held
  RemoteWindow window = FindWindow(title);
  ASSERT_TRUE(window);
  EXPECT_EQ(window.SendMessageTimeout(WM_USER, 40, 2, 5s).result, 42);
  EXPECT_EQ(window.SendMessageTimeout(WM_USER + 1, 0, 0, 5s).status, SendStatus::kRefused);
  // Still answered after the refusal just before it: a refused number does not cost the sender its
  // connection.
  EXPECT_EQ(window.SendCopyData(3, "abcd", 5s).result, 4);
  echo.listener.reset();  // the window goes away: nothing waits
  // Destroying the listener closed the connection, so the send fails without using up its 5 s.
  EXPECT_EQ(window.SendMessageTimeout(WM_USER, 1, 1, 5s).status, SendStatus::kGone);
  EXPECT_FALSE(FindWindow(title));
}

// Two clients meet a limit of 200 ms: one sends a single byte and stops, the other adds a byte
// about every 50 ms. The second shows that the limit runs from the start of the frame. If each new
// byte restarted it, the connection would outlast all 40 rounds, about 2 s.
TEST(Listener, HalfSentFramesAreDroppedAfterTheirLimitEvenWhenTrickled) {
  const std::string title = Title("listener-slow");
  Echo echo(title, 200ms);
  ASSERT_TRUE(echo.listener);
  for (const bool trickle : {false, true}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = MakeAddress(BusAddress(geteuid(), title), &address);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    const auto start = Clock::now();
    bool closed = false;
    for (int i = 0; i < 40 && !closed; ++i) {
      if (i == 0 || trickle) (void)send(fd, "T", 1, MSG_NOSIGNAL);  // one byte at a time
      pollfd p{fd, POLLIN, 0};
      char c;
      // The poll is also the pause between two bytes. End of stream and a read error both count as
      // closed.
      closed = poll(&p, 1, 50) == 1 && read(fd, &c, 1) <= 0;
    }
    EXPECT_TRUE(closed) << (trickle ? "trickled" : "stalled");
    // The lower bound shows that the listener waited for the rest of the frame instead of
    // rejecting the first byte on sight. It lies below the 200 ms to leave some slack.
    EXPECT_GE(Clock::now() - start, 150ms);
    close(fd);
  }
  // Whole frames still go through.
  RemoteWindow window = FindWindow(title);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window.SendMessageTimeout(WM_USER, 1, 1, 5s).delivered());
}

// Each wParam is the sender's index times 100000 plus a running count, so 200007 is the eighth
// post of sender 2. The senders may interleave in any way; only the order within each one is
// checked.
TEST(Listener, PostsFromSeveralSendersKeepEachSendersOrder) {
  const std::string title = Title("listener-order");
  Echo echo(title);
  ASSERT_TRUE(echo.listener);
  constexpr int kPerSender = 500;
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s)
    senders.emplace_back([&, s] {
      RemoteWindow window = FindWindow(title);
      for (int i = 0; i < kPerSender; ++i) window.PostMessage(WM_USER, s * 100000 + i, 0);
      // Posts and sends share one connection and are read in order, so the answer to this send
      // means that the posts before it have been recorded. After the joins below, `posts` no
      // longer grows.
      window.SendMessageTimeout(WM_USER, 0, 0, 5s);  // after all its posts
    });
  for (auto& t : senders) t.join();
  std::lock_guard lock(echo.mutex);
  ASSERT_EQ(echo.posts.size(), 3u * kPerSender);
  int next[3] = {0, 0, 0};
  for (WParam w : echo.posts) {
    const int s = static_cast<int>(w / 100000);
    // The count moves on by one for each post, so a lost, doubled or swapped one fails at the
    // place where it happened.
    ASSERT_EQ(static_cast<int>(w % 100000), next[s]++) << "sender " << s;
  }
}

// A bus name bound and listening, whose connections are never accepted or read.
int RawListen(const std::string& title) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  const socklen_t length = MakeAddress(BusAddress(geteuid(), title), &address);
  // The kernel completes connections into the backlog without an accept. FindWindow therefore
  // succeeds against this socket, and what is sent to it piles up until the buffer is full.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The first client floods the listener with sends and reads no answer, until a reply can no longer
// be written. What counts is the second client: one thread serves both connections, so it gets its
// answer in time only if the first is given up after a single wait.
TEST(Listener, APeerThatNeverReadsItsAnswersIsDroppedAfterOneReplyLimit) {
  const std::string title = Title("listener-deaf");
  Echo echo(title);
  ASSERT_TRUE(echo.listener);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address;
  const socklen_t length = MakeAddress(BusAddress(geteuid(), title), &address);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  wire::Frame send;
  send.kind = wire::Kind::kSend;
  send.message = WM_USER;
  std::string flood;
  for (std::uint32_t i = 1; i <= 10000; ++i) {
    send.sequence = i;
    flood += wire::Encode(send);
  }
  // Far more answers than the socket holds, and not one of them read.
  (void)WriteAll(fd, flood, Clock::now() + 3s);
  // Started after the flood has been written or given up, so the 3 s below measure only what the
  // second client waits.
  const auto start = Clock::now();
  RemoteWindow window = FindWindow(title);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window.SendMessageTimeout(WM_USER, 1, 1, 5s).delivered());
  EXPECT_LT(Clock::now() - start, 3s);
  close(fd);
}

TEST(RemoteWindow, AWindowThatNeverReadsCostsTheSenderOnlyItsLimits) {
  const std::string title = Title("never-reads");
  const int listenFd = RawListen(title);
  ASSERT_GE(listenFd, 0);
  RemoteWindow window = FindWindow(title);
  ASSERT_TRUE(window);
  auto start = Clock::now();
  // The payload overfills the socket, so it is the write that runs out of time, part-way through
  // the frame. The stream cannot be used after that, which is why the next send reports kGone
  // despite its limit of 5 s.
  EXPECT_EQ(window.SendCopyData(0, std::string(kMaxCopyDataBytes, 'x'), 300ms).status,
            SendStatus::kTimedOut);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(window.SendMessageTimeout(WM_USER, 0, 0, 5s).status, SendStatus::kGone);  // cut off

  RemoteWindow second = FindWindow(title);
  ASSERT_TRUE(second);
  // This small frame fits into the socket, so here it is the wait for the reply that runs out. The
  // connection stays open, and the posts below go out on it.
  EXPECT_EQ(second.SendMessageTimeout(WM_USER, 0, 0, 200ms).status, SendStatus::kTimedOut);
  start = Clock::now();
  int posted = 0;
  while (posted < 100000 && second.PostMessage(WM_USER, posted, 0)) ++posted;
  // Posts succeed while the socket has room. The first that finds none waits for kPostLimit, 2 s,
  // and ends the loop; the 5 s leave time for that one wait and the writes before it.
  EXPECT_LT(posted, 100000);
  EXPECT_LT(Clock::now() - start, 5s);  // the post that found no room waited its short bound
  close(listenFd);
}

// A raw socket in a window's place: `serve` gets the one connection it accepts, on its own
// thread, and may run until `done` is set when the test ends.
class FakeWindow {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& done)>;

  // The name is bound before the thread starts, so a sender can connect as soon as the constructor
  // has returned.
  FakeWindow(const std::string& title, Serve serve) : listenFd_(RawListen(title)) {
    if (listenFd_ < 0) return;
    thread_ = std::thread([this, serve = std::move(serve)] {
      pollfd p{listenFd_, POLLIN, 0};
      // Bounded, so that the destructor's join also ends when no sender ever connects.
      if (poll(&p, 1, 5000) != 1) return;
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      serve(fd, done_);
      close(fd);
    });
  }
  // The flag is set before the join because `serve` may loop until it sees it. The listening
  // socket is closed last, when the thread no longer uses it.
  ~FakeWindow() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
  }
  bool Listening() const { return listenFd_ >= 0; }

 private:
  const int listenFd_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A send to the window comes back timed out, at its own limit.
void ExpectSendTimesOut(const std::string& title) {
  RemoteWindow window = FindWindow(title);
  EXPECT_TRUE(window);
  const auto start = Clock::now();
  EXPECT_EQ(window.SendMessageTimeout(WM_USER, 0, 0, 300ms).status, SendStatus::kTimedOut);
  EXPECT_LT(Clock::now() - start, 2s);
}

// The fake window reads a header's worth of the request and then writes only the first 20 bytes of
// a reply. The sender holds the beginning of a frame that it cannot decode yet and has to give up
// at its own limit.
TEST(RemoteWindow, HalfAnAnswerEndsAtTheLimit) {
  const std::string title = Title("half-answer");
  FakeWindow fake(title, [](int fd, const std::atomic<bool>& done) {
    std::string got;
    bool timedOut = false;
    while (got.size() < wire::kHeaderSize && ReadSome(fd, &got, Clock::now() + 5s, &timedOut) > 0) {
    }
    wire::Frame reply;
    reply.kind = wire::Kind::kReply;
    // A new connection numbers its first frame 1, so this reply would be accepted if it arrived
    // whole.
    reply.sequence = 1;
    reply.lParam = 7;
    (void)WriteAll(fd, wire::Encode(reply).substr(0, 20), Clock::now() + 1s);
    while (!done) std::this_thread::sleep_for(5ms);
  });
  ASSERT_TRUE(fake.Listening());
  ExpectSendTimesOut(title);
}

// Bytes keep arriving, so the sender's reads do not time out; it is the look at the clock after
// each round of decoding that ends the send. Without that check it would go on until the fake
// window stops after 5 s, past the 2 s allowed.
TEST(RemoteWindow, AStreamOfOtherAnswersEndsAtTheLimit) {
  const std::string title = Title("other-answers");
  FakeWindow fake(title, [](int fd, const std::atomic<bool>& done) {
    wire::Frame reply;
    reply.kind = wire::Kind::kReply;
    reply.sequence = 999;  // answers no send of this connection
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += wire::Encode(reply);  // always more than is read
    const auto until = Clock::now() + 5s;
    while (!done && Clock::now() < until) (void)WriteAll(fd, bytes, Clock::now() + 1s);
  });
  ASSERT_TRUE(fake.Listening());
  ExpectSendTimesOut(title);
}

}  // namespace
}  // namespace platform::bus
