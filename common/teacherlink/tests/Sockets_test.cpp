// The link's sockets on loopback: bounded waits, peer checks, abort, no SIGPIPE.
#include "teacherlink/Sockets.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LogLines.h"
#include "teacherlink/LinkWire.h"

namespace teacherlink {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, cut down: 199.9 ms counts as 199. The steady clock does not jump when the
// system time is set, so the bounds below measure real waiting.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listener on a free loopback port.
void Listen(CTimeOutSocket& listener, int timeoutMs) {
  // Port 0 lets the system choose a free port, which the tests then read with LocalPort. An ASSERT
  // that fails here leaves just this helper; the calling test goes on.
  ASSERT_TRUE(listener.Create(0, SocketType::Stream, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen(10));
  listener.SetOperationTimeout(timeoutMs);
}

struct KeepAliveSettings {
  // A getsockopt that fails leaves its field at -1, so a setting that was not read shows in the
  // comparison and in the printed message.
  int on = -1, idleSeconds = -1, intervalSeconds = -1, probes = -1;
  bool operator==(const KeepAliveSettings&) const = default;
};
// gtest prints the settings through this when a comparison fails, also from within an optional.
std::ostream& operator<<(std::ostream& out, const KeepAliveSettings& k) {
  return out << "on " << k.on << ", idle " << k.idleSeconds << " s, every " << k.intervalSeconds << " s, "
             << k.probes << " probes";
}

// The keep-alive settings of this process's connected TCP socket whose local port is `port`
// (the listener on the same port is passed over); found by looking at every descriptor.
std::optional<KeepAliveSettings> KeepAliveOfConnection(std::uint16_t port) {
  // Numbers that are not open, or are no sockets, make getsockname fail and are passed over, so
  // the scan needs no access to the socket classes' own descriptors.
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    // The order matters: the family is valid only after getsockname succeeded, and the port only
    // for AF_INET. An accepted socket shares its listener's local port, so SO_ACCEPTCONN is what
    // tells the two apart.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
        ntohs(address.sin_port) != port ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) {
      continue;
    }
    KeepAliveSettings k;
    // getsockopt takes the buffer size in and writes the result's size back; the four options are
    // ints, so one setting serves all four calls.
    size = sizeof(int);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &size);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleSeconds, &size);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalSeconds, &size);
    getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.probes, &size);
    return k;
  }
  return std::nullopt;
}

// The station's end has the listener's port and the console's end has its own, so each can be
// looked up by port although both live in this process. An end that is not found gives nullopt,
// which never equals the expected settings.
TEST(Sockets, EveryConnectionOfTheLinkHasKeepAlive) {
  CTimeOutSocket listener;
  Listen(listener, 2000);
  SAsyncSocket console;
  // Connecting before anyone accepts works on one thread: the kernel completes the handshake and
  // queues the connection for Accept.
  ASSERT_TRUE(console.Connect("127.0.0.1", listener.LocalPort(), 2000));
  SAsyncSocket station;
  ASSERT_TRUE(listener.Accept(station));
  const KeepAliveSettings link{1, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes};
  EXPECT_EQ(KeepAliveOfConnection(listener.LocalPort()), link) << "the station's end";
  EXPECT_EQ(KeepAliveOfConnection(console.LocalPort()), link) << "the console's";
}

TEST(Sockets, AddressesAreDottedIPv4Only) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseIPv4("127.0.0.1", &address));
  EXPECT_FALSE(ParseIPv4("localhost", &address));
  EXPECT_FALSE(ParseIPv4("127.1", &address));
  EXPECT_FALSE(ParseIPv4("", &address));

  SAsyncSocket socket;
  EXPECT_FALSE(socket.Connect("localhost", 26831, 100));
  EXPECT_EQ(socket.LastError(), EINVAL);
  EXPECT_FALSE(socket.Create(0, SocketType::Stream, "not-an-address"));
  EXPECT_EQ(socket.LastError(), EINVAL);
  EXPECT_FALSE(socket.IsOpen());
  socket.Close();  // never created: nothing happens
}

TEST(Sockets, AcceptIsBounded) {
  CTimeOutSocket listener;
  Listen(listener, 200);
  SSocket into;
  const auto start = Clock::now();
  EXPECT_FALSE(listener.Accept(into));
  // 10 ms below the 200 ms timeout leaves room for rounding; the wide upper bound leaves room for
  // a busy machine.
  EXPECT_GE(MsSince(start), 190);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(listener.LastError(), ETIMEDOUT);
  EXPECT_FALSE(into.IsOpen());
}

TEST(Sockets, AcceptFromTakesOnlyTheStation) {
  // The console listens on every address, so a peer from 127.0.0.2 can reach it.
  CTimeOutSocket listenerAll;
  ASSERT_TRUE(listenerAll.Create(0));
  ASSERT_TRUE(listenerAll.Listen(10));
  listenerAll.SetOperationTimeout(3000);
  const std::uint16_t allPort = listenerAll.LocalPort();

  // The wrong peer connects first and the right one 100 ms later, so AcceptFrom meets the wrong
  // one first and has to go on waiting after refusing it.
  std::thread peers([allPort] {
    SAsyncSocket wrong;
    ASSERT_TRUE(wrong.Create(0, SocketType::Stream, "127.0.0.2"));
    ASSERT_TRUE(wrong.Connect("127.0.0.1", allPort, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SAsyncSocket right;
    ASSERT_TRUE(right.Create(0, SocketType::Stream, "127.0.0.1"));
    ASSERT_TRUE(right.Connect("127.0.0.1", allPort, 1000));
    const char byte = 'x';
    right.Send(&byte, 1);
    // The refused connection was closed by the console.
    char buffer[4];
    // 0 is an orderly close and -1 a reset; either shows that the console dropped the connection.
    EXPECT_LE(wrong.Receive(buffer, sizeof buffer), 0);
  });
  SSocket accepted;
  ASSERT_TRUE(listenerAll.AcceptFrom(accepted, "127.0.0.1"));
  EXPECT_EQ(accepted.PeerAddress(), "127.0.0.1");
  char byte = 0;
  // The byte was sent by `right` alone, so it proves which of the two connections was handed over.
  EXPECT_EQ(accepted.Receive(&byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  peers.join();
}

// Wrong peers only, by the dozen: the wait ends at its bound, and their refusal is one log line.
TEST(Sockets, AcceptFromTimesOutWithOnlyWrongPeers) {
  CTimeOutSocket listener;
  ASSERT_TRUE(listener.Create(0));
  // Nobody accepts until AcceptFrom runs, so the backlog of 64 has to hold all 40 connections.
  ASSERT_TRUE(listener.Listen(64));
  listener.SetOperationTimeout(400);
  // The vector keeps the 40 peers open for the whole wait.
  std::vector<SAsyncSocket> wrong(40);
  for (SAsyncSocket& peer : wrong) {
    ASSERT_TRUE(peer.Create(0, SocketType::Stream, "127.0.0.2"));
    ASSERT_TRUE(peer.Connect("127.0.0.1", listener.LocalPort(), 1000));
  }
  LogLines log;
  SSocket accepted;
  const auto start = Clock::now();
  EXPECT_FALSE(listener.AcceptFrom(accepted, "127.0.0.1"));
  // Each refused peer makes the listener ready again; 40 of them must not end the 400 ms wait
  // early, nor leave one in `accepted`.
  EXPECT_GE(MsSince(start), 350);
  EXPECT_FALSE(accepted.IsOpen());
  EXPECT_EQ(log.Count("refused a connection from 127.0.0.2"), 1u);
}

// A connected pair: `client` connects to a loopback listener and `server` takes it.
struct Pair {
  CTimeOutSocket listener;
  CTimeOutSocket server;
  CTimeOutSocket client;
  // EXPECT, since gtest's ASSERT returns from the function and cannot be used in a constructor.
  // The 2000 ms given to Listen bound the Accept.
  Pair() {
    Listen(listener, 2000);
    EXPECT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), 1000));
    EXPECT_TRUE(listener.Accept(server));
  }
};

TEST(Sockets, ReceiveIsBoundedAndAbortable) {
  Pair pair;
  char buffer[16];
  pair.server.SetOperationTimeout(5000);
  pair.server.SetTimeOut(150);  // the shorter bound applies
  auto start = Clock::now();
  EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(pair.server.LastError(), ETIMEDOUT);
  EXPECT_LT(MsSince(start), 2000);

  // Both bounds are now 5 s, so a return within 2 s can come only from the Abort after about 100
  // ms.
  pair.server.SetTimeOut(5000);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pair.server.Abort();
  });
  start = Clock::now();
  EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(pair.server.LastError(), ECANCELED);
  EXPECT_LT(MsSince(start), 2000);
  // Joined before ClearAbort, so the Abort cannot fall after it and cancel the next Receive.
  stopper.join();
  pair.server.ClearAbort();
  // The same connection still carries data: Abort ends the wait without closing the socket.
  EXPECT_EQ(pair.client.Send("ab", 2), 2);
  EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer), 2);
}

// Ten bytes come as 4 + 4 + 2. The first call joins two pieces into eight; the second finds just
// "89" before the close and returns 0, not 2, so a caller never takes a partial block for a whole
// one.
TEST(Sockets, ReceiveAllJoinsPiecesAndSeesAnEarlyClose) {
  Pair pair;
  std::thread sender([&] {
    pair.client.Send("0123", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.client.Send("4567", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.client.Send("89", 2);
    pair.client.Close();
  });
  char buffer[8];
  ASSERT_EQ(pair.server.ReceiveAll(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(pair.server.ReceiveAll(buffer, 8), 0);  // two bytes, then the close
  sender.join();
}

TEST(Sockets, SendToAClosedPeerFailsWithoutASignal) {
  Pair pair;
  pair.server.Close();
  std::vector<char> block(1 << 20, 'z');
  int result = 0;
  // The first sends may still succeed, as the kernel buffers them before the peer's reset arrives.
  // Up to 20 blocks of 1 MiB give the reset time to be noticed.
  for (int i = 0; i < 20 && result >= 0; ++i) result = pair.client.Send(block.data(), block.size());
  EXPECT_EQ(result, -1);  // the process is still alive: no SIGPIPE
  // An empty send gives 0 even on the broken connection.
  EXPECT_EQ(pair.client.Send(block.data(), 0), 0);
}

TEST(Sockets, ConnectRefusedAndBounded) {
  CTimeOutSocket listener;
  Listen(listener, 100);
  // A port that was just in use and is closed again has no listener, so the connect is refused at
  // once and does not run into its 500 ms bound.
  const std::uint16_t port = listener.LocalPort();
  listener.Close();
  SAsyncSocket socket;
  const auto start = Clock::now();
  EXPECT_FALSE(socket.Connect("127.0.0.1", port, 500));
  EXPECT_EQ(socket.LastError(), ECONNREFUSED);
  EXPECT_LT(MsSince(start), 1000);
}

TEST(Sockets, DiscoveryDatagramOverLoopback) {
  CTimeOutSocket receiver;
  ASSERT_TRUE(receiver.Create(0, SocketType::Datagram));
  ASSERT_TRUE(receiver.SetBroadcast());
  receiver.SetOperationTimeout(300);
  SAsyncSocket sender;
  ASSERT_TRUE(sender.Socket(SocketType::Datagram));
  // On a datagram socket a connect only sets the peer, so Send needs no address.
  ASSERT_TRUE(sender.Connect("127.0.0.1", receiver.LocalPort(), 500));
  const auto datagram = EncodeDiscovery({127, 0, 0, 1});
  ASSERT_EQ(sender.Send(datagram.data(), datagram.size()), 8);
  // One byte more than the datagram's eight: a longer one would give 9 and not be cut to a length
  // that looks right.
  std::uint8_t buffer[9] = {};
  const int n = receiver.Receive(buffer, sizeof buffer);
  EXPECT_EQ(DecodeDiscovery(buffer, n), "127.0.0.1");
  // Nothing more comes: the bounded receive ends, which the discovery loop takes as a turn.
  EXPECT_EQ(receiver.Receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(receiver.LastError(), ETIMEDOUT);
}

}  // namespace
}  // namespace teacherlink
