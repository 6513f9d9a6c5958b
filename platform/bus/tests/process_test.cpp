// The bus between two processes: this test and the peer program (test_peer.cpp).
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <QTest>
#include <gtest/gtest.h>

#include "peer_protocol.h"
#include "platform/bus/remote.h"
#include "platform/bus/single_instance.h"
#include "platform/bus/window.h"
#include "platform/text.h"
#include "socket.h"
#include "TestWait.h"
#include "test_support.h"
#include "wire.h"

// Programs have to declare this themselves. It is handed to posix_spawn below, so the peer runs
// with the same HOME and, when one is set, the same bus scope as the test.
extern char** environ;

namespace platform::bus {
namespace {

using namespace std::chrono_literals;
using namespace bus_test;

// Runs side by side need different window and lock names; the process id tells them apart.
std::string Unique(const std::string& base) { return base + "-" + std::to_string(getpid()); }

// A started peer program with its standard output on a pipe; killed when the test ends.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made as descriptor 1 stays open across the exec, while the pipe's own two ends are
    // close-on-exec and do not reach the peer program.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{BUS_TEST_PEER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the spawn is
    // done.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, BUS_TEST_PEER, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, the peer's exit shows up as end of file in
    // ReadLine.
    close(out[1]);
    out_ = out[0];
  }
  ~Peer() {
    // The id is -1 after a failed spawn and after WaitExit has collected the process, so a number
    // that may belong to another process by then is not signalled. The waitpid after the kill
    // keeps a dead child from staying behind as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  pid_t pid() const { return pid_; }

  // The next line the peer prints, or "" when none comes in time.
  std::string ReadLine(std::chrono::milliseconds limit = 10s) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      // Waiting in steps of 50 ms lets the loop look at the deadline again while the peer is
      // silent.
      if (poll(&p, 1, 50) <= 0) continue;
      // One byte at a time, so that what follows the newline stays in the pipe for the next call.
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  // Its exit code when it ends within `limit`, else -1.
  int WaitExit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!testwait::Until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit, 10ms)) return -1;
    // Collected now, so the destructor must not signal this number any more.
    pid_ = -1;
    // A process ended by a signal gives 128 plus the signal's number, as in a shell: 137 for
    // SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A peer window "PPT做课-<pid>" that echoes copy data to this process's window.
class BusProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    title_ = Unique("PPT做课");
    echoTitle_ = Unique("Vorek专业版控制端");
    peer_ = std::make_unique<Peer>(std::vector<std::string>{"serve", title_, echoTitle_});
    // Without waiting for this line, a test could look for the title before the peer has
    // registered it.
    ASSERT_EQ(peer_->ReadLine(), "ready");
  }

  // A query travels on the same connection as the messages sent before it, so the count it returns
  // already takes those into account. The tests use it to wait for their posts as well as to read
  // the number.
  LResult Query(RemoteWindow& window, WParam what) {
    const SendResult result = window.SendMessageTimeout(kQuery, what, 0, 10s);
    EXPECT_TRUE(result.delivered());
    return result.result;
  }

  std::string title_;
  std::string echoTitle_;
  std::unique_ptr<Peer> peer_;
};

// The text makes a round trip: it goes to the peer as copy data, and the peer sends it back as
// copy data to `mine`. The answer to the send and the echo are separate messages, and both are
// checked.
TEST_F(BusProcessTest, FindsByTitleAndRoundTripsUtf16CopyData) {
  Window mine;
  ASSERT_TRUE(mine.RegisterTitle(echoTitle_, {WM_COPYDATA}));
  Window second;
  EXPECT_FALSE(second.RegisterTitle(echoTitle_, {WM_COPYDATA}));  // the name is held
  std::string echoed;
  std::uintptr_t echoedDwData = 0;
  WParam echoedWParam = 0;
  mine.SetHandler(WM_COPYDATA, [&](WParam w, LParam l) {
    const auto* data = reinterpret_cast<const CopyDataStruct*>(l);
    echoed.assign(static_cast<const char*>(data->lpData), data->cbData);
    echoedDwData = data->dwData;
    echoedWParam = w;
    return 1;
  });

  RemoteWindow window = FindWindow(FromUtf8(title_));
  ASSERT_TRUE(window);
  EXPECT_EQ(window.peerPid(), peer_->pid());
  const std::wstring text = L"/home/教师/课程/数学###张老师";
  const std::string bytes = ToUtf16Le(text);
  // Each character of this text lies in the basic plane and takes one UTF-16 unit, hence two bytes
  // apiece.
  ASSERT_EQ(bytes.size(), 2 * text.size());
  const SendResult result = window.SendCopyData(1, bytes, 5s, 7);
  ASSERT_TRUE(result.delivered());
  EXPECT_EQ(result.result, static_cast<LResult>(2 * text.size()));  // the peer answers cbData
  // The handler runs on this thread, so the wait has to process events; a plain sleep would keep
  // the echo from being delivered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !echoed.empty(); }, 10000));
  // Sent with 1 and received as 2, so what arrived is the peer's own message. The wParam of 7
  // comes back unchanged.
  EXPECT_EQ(echoedDwData, 2u);
  EXPECT_EQ(echoedWParam, 7u);
  EXPECT_EQ(FromUtf16Le(echoed), text);

  EXPECT_FALSE(FindWindow(Unique("SlideHookReceiveDlg")));  // nobody registered it
}

TEST_F(BusProcessTest, CopyDataUpToTheLimitIsTakenAndBeyondItRefused) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  const std::string big(kMaxCopyDataBytes, 'x');
  const SendResult taken = window.SendCopyData(0, big, 10s);
  ASSERT_TRUE(taken.delivered());
  EXPECT_EQ(taken.result, static_cast<LResult>(kMaxCopyDataBytes));
  // One byte over the limit is turned down on the sending side before anything is written. The
  // send that follows shows that the connection is still good.
  EXPECT_EQ(window.SendCopyData(0, big + "x", 10s).status, SendStatus::kRefused);
  EXPECT_TRUE(window.SendMessageTimeout(WM_SHOWWINDOW, 1, 0, 5s).delivered());
}

TEST_F(BusProcessTest, PostsArriveInOrder) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  constexpr int kCount = 2000;
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(window.PostMessage(kSequencePost, i, 0));
  // The posts carry 0 to 1999, and the peer answers -1 when they did not come in order, so this
  // one comparison checks both order and number.
  EXPECT_EQ(Query(window, kInOrderCount), kCount);
}

TEST_F(BusProcessTest, MessagesNotOnTheWindowsListAreRefused) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  // Taken before and after, because the sender cannot see whether a post was handled. Queries are
  // left out of this count, so asking does not change it.
  const LResult before = Query(window, kHandledCount);
  EXPECT_EQ(window.SendMessageTimeout(kNotAccepted, 0, 0, 5s).status, SendStatus::kRefused);
  // Listed by the peer, but its parameter is a pointer: never taken from another process.
  EXPECT_EQ(window.SendMessageTimeout(kMsgUploadProgress, 0, 0, 5s).status, SendStatus::kRefused);
  EXPECT_EQ(window.SendMessageTimeout(kMsgUploadComplete, 0, 0, 5s).status, SendStatus::kRefused);
  EXPECT_TRUE(window.PostMessage(kNotAccepted, 0, 0));  // written, then dropped by the peer
  EXPECT_EQ(window.SendMessageTimeout(kEchoNow, 0, 0, 5s).status, SendStatus::kRefused);
  EXPECT_EQ(Query(window, kHandledCount), before);
}

TEST_F(BusProcessTest, TimeLimitExpiresAgainstAWindowThatDoesNotAnswer) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  const auto start = std::chrono::steady_clock::now();
  // The peer's window is blocked for 3 s, so the 200 ms run out well before its answer.
  EXPECT_EQ(window.SendMessageTimeout(kHang, 0, 0, 200ms).status, SendStatus::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The late answer to the hung send is not mistaken for this one's.
  const SendResult next = window.SendMessageTimeout(kQuery, kInOrderCount, 0, 10s);
  // The query waits behind the hang, nearly 3 s more, which is why it gets a limit of 10 s.
  ASSERT_TRUE(next.delivered());
  EXPECT_EQ(next.result, 0);
}

TEST_F(BusProcessTest, AGoneWindowIsNotFoundAndNeverAHang) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window.PostMessage(kMsgCloseTool, 0, 0));
  // Once the process has been collected, the kernel has closed its sockets and freed its abstract
  // name. The checks below therefore do not race with a peer that is still shutting down.
  EXPECT_EQ(peer_->WaitExit(5s), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(window.SendMessageTimeout(kQuery, 0, 0, 10s).status, SendStatus::kGone);
  EXPECT_FALSE(window.PostMessage(kSequencePost, 0, 0));
  // The send could wait for 10 s and the post for 2 s; ending within one second shows that neither
  // waited for its limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(FindWindow(title_));
}

TEST_F(BusProcessTest, AWaitingSenderIsReleasedWhenTheWindowsProgramEnds) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  const pid_t pid = peer_->pid();
  std::thread killer([pid] {
    // The pause gives the send time to reach the peer, so that the kill meets a sender already
    // waiting for its answer.
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGKILL);
  });
  const auto start = std::chrono::steady_clock::now();
  // The kernel closes the killed program's socket, and the sender reads the end of the stream.
  // That is why the result is kGone and not a time-out.
  EXPECT_EQ(window.SendMessageTimeout(kHang, 0, 0, 10s).status, SendStatus::kGone);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // not the 3 s of the hang
  killer.join();
}

// Connects to the peer's window without the checks of the sending side.
int RawConnect(const std::string& title, uid_t uid = geteuid()) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  // `uid` says whose window is looked up, not who is connecting: a child that runs as nobody
  // passes 0 to reach the window of root.
  const socklen_t length = MakeAddress(BusAddress(uid, title), &address);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The bytes of a WM_SHOWWINDOW post as a peer writes them.
std::string ShowWindowPost(WParam shown) {
  wire::Frame show;
  show.kind = wire::Kind::kPost;
  show.message = WM_SHOWWINDOW;
  show.wParam = shown;
  return wire::Encode(show);
}

// True when the other end closes the connection within the limit.
bool ClosedByPeer(int fd, std::chrono::milliseconds limit = 8s) {
  pollfd p{fd, POLLIN, 0};
  char c;
  // Being readable is not enough, since data also makes a socket readable. Only end of stream or
  // an error counts; a byte that arrives instead gives false.
  return poll(&p, 1, static_cast<int>(limit.count())) == 1 && read(fd, &c, 1) <= 0;
}

// Each of these inputs may cost its sender the connection and nothing more. The peer keeps
// running, its count of handled messages stays the same, and the window found at the start still
// gets its answers.
TEST_F(BusProcessTest, GarbageChangesNothingAndCrashesNothing) {
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  const LResult before = Query(window, kHandledCount);

  // Starts as a valid post, so that the announced size is the only thing wrong with it. The bytes
  // 00 00 20, lowest first, read as 0x200000, which is 2 MiB. No payload follows, so the header
  // alone has to get the connection closed.
  std::string oversized = ShowWindowPost(0);
  oversized[40] = 0;  // announces 2 MiB of payload
  oversized[41] = 0;
  oversized[42] = 0x20;
  // Valid but for its first byte, so nothing except the check of the magic can reject it.
  std::string badMagic = ShowWindowPost(0);
  badMagic[0] = 'X';
  wire::Frame reply;  // well formed, but a window is never answered
  reply.kind = wire::Kind::kReply;
  const std::string replyToWindow = wire::Encode(reply);
  const std::string noise = "\xde\xad\xbe\xef garbage that is no frame at all ................"
                            "..............................................";
  for (const std::string& bytes : {noise, oversized, badMagic, replyToWindow}) {
    const int fd = RawConnect(title_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(ClosedByPeer(fd));
    close(fd);
  }
  // Half a frame, then the sender goes away.
  const int fd = RawConnect(title_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, noise.data(), 10, MSG_NOSIGNAL), 10);
  close(fd);

  EXPECT_TRUE(peer_->Running());
  EXPECT_EQ(Query(window, kHandledCount), before);
  EXPECT_TRUE(window.SendMessageTimeout(WM_SHOWWINDOW, 1, 0, 5s).delivered());
}

// Runs `child` in a forked process as user nobody; its exit code, or -1.
int AsNobody(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The groups go first and the user last, because after setuid the process may no longer change
    // the other two. The code 90 sets a failure here apart from the results of `child`.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    // _exit skips the exit handlers and buffered output that the child has inherited; a normal
    // exit would run them a second time beside the parent's.
    _exit(child());
  }
  int status = 0;
  const pid_t got = waitpid(pid, &status, 0);
  if (got != pid || !WIFEXITED(status)) {
    ADD_FAILURE() << "child " << pid << ": waitpid " << got << " errno " << errno << " status " << status;
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST_F(BusProcessTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a second user (the check has its own test)";
  RemoteWindow window = FindWindow(title_);
  ASSERT_TRUE(window);
  const LResult before = Query(window, kHandledCount);

  // Another user connecting to our window is dropped before it is read.
  const std::string frame = ShowWindowPost(1);
  const std::string title = title_;
  // The child answers 0 when the window closed the connection, 1 when it stayed open and 2 when
  // there was no connection at all.
  EXPECT_EQ(AsNobody([&] {
              const int fd = RawConnect(title, 0);
              if (fd < 0) return 2;
              // The window may have closed the connection already: no SIGPIPE.
              (void)send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
              return ClosedByPeer(fd, 5s) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(Query(window, kHandledCount), before);

  // Another user holding our window's name first: we do not talk to it.
  const std::string squatted = Unique("SlideHookReceiveDlg");
  // The squatter has to hold the name before the parent looks for it; one byte through this pipe
  // says that it does.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    // Built with user 0 instead of the squatter's own id, so it is the very name under which
    // root's programs look for the window.
    const socklen_t length = MakeAddress(BusAddress(0, squatted), &address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0)
      _exit(91);
    if (write(ready[1], "r", 1) != 1) _exit(92);
    // Stays alive, and so keeps the name bound, until the parent kills it.
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a squatter that exits early makes the read below return 0
  // instead of blocking for good.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_FALSE(FindWindow(squatted));
  App();
  Window mine;
  EXPECT_FALSE(mine.RegisterTitle(squatted, {WM_COPYDATA}));  // and cannot take it over
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
}

// Every file below this test's private home, with its size.
std::map<std::string, std::uintmax_t> FilesAtHome() {
  // Directories are listed with size 0, so one that is newly made shows up even when it is empty.
  std::map<std::string, std::uintmax_t> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(std::getenv("HOME"), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    files[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
  return files;
}

// Both windows live inside the inner block, so the second listing is taken after they are gone and
// also finds what closing them might leave behind.
TEST(Bus, WindowsOfTwoProgramsLeaveNothingOnDisk) {
  App();
  const auto before = FilesAtHome();
  {
    const std::string title = Unique("PPT做课-disk");
    const std::string echoTitle = Unique("Vorek专业版控制端-disk");
    Peer peer({"serve", title, echoTitle});
    ASSERT_EQ(peer.ReadLine(), "ready");
    Window mine;
    ASSERT_TRUE(mine.RegisterTitle(echoTitle, {WM_COPYDATA}));
    bool echoed = false;
    // The assignment is also the handler's result, so the peer gets 1 for its echo.
    mine.SetHandler(WM_COPYDATA, [&](WParam, LParam) { return echoed = true; });
    RemoteWindow window = FindWindow(title);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window.SendCopyData(1, ToUtf16Le(L"课程###张老师"), 5s).delivered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return echoed; }, 10000));
    ASSERT_TRUE(window.PostMessage(kMsgCloseTool, 0, 0));
    // Waiting for the exit lets the peer finish whatever it does on the way out before the files
    // are listed again.
    EXPECT_EQ(peer.WaitExit(5s), 0);
  }
  EXPECT_EQ(FilesAtHome(), before);
}

// A killed process runs no cleanup of its own, so the lock comes free only if the kernel releases
// it.
TEST(SingleInstance, LockIsReleasedWhenItsHolderIsKilled) {
  const std::string name = Unique("bus-test-instance");
  {
    Peer holder({"hold", name});
    ASSERT_EQ(holder.ReadLine(), "held");
    SingleInstance second(name);
    EXPECT_EQ(second.state(), SingleInstance::State::kAlreadyRunning);
    kill(holder.pid(), SIGKILL);
    // Waits until the process is gone, since a try made sooner could still find the lock held.
    EXPECT_EQ(holder.WaitExit(5s), 128 + SIGKILL);
  }
  // `second` keeps the state from its construction and does not try again, so a new object is
  // needed to see that the lock is free.
  SingleInstance after(name);
  EXPECT_TRUE(after.first());
  // A state of kFirst is only this process's view; a second program being turned away shows that
  // the lock is really held.
  Peer third({"hold", name});
  EXPECT_EQ(third.ReadLine(), "busy");  // and now we hold it
}

TEST(SingleInstance, ClosingItsDescriptorFreesTheLock) {
  const std::string name = Unique("bus-test-close");
  Peer holder({"hold-and-close", name});
  ASSERT_EQ(holder.ReadLine(), "closed");  // the holder still runs
  // Taking the lock while the former holder still runs shows that it hangs on the descriptor and
  // not on the life of the process.
  SingleInstance after(name);
  EXPECT_TRUE(after.first());
  EXPECT_GE(after.descriptor(), 0);

  const std::string held = Unique("bus-test-held");
  Peer other({"hold", held});
  ASSERT_EQ(other.ReadLine(), "held");
  // Another process holds this one, so the object is not first and has no descriptor to give.
  EXPECT_EQ(SingleInstance(held).descriptor(), -1);
}

}  // namespace
}  // namespace platform::bus
