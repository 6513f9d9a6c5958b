// The parts of a local server: a 127.0.0.1 listener, connections that never wait, the epoll
// loop (a shared listener, wake-ups) and sendfile, driven by blocking client sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/event_loop.h"
#include "platform/net/loopback_listener.h"
#include "platform/net/socket.h"
#include "platform/net/stream_connection.h"
#include "platform/open_file.h"

namespace platform {
namespace {

// Waits (bounded) until `loop` reports `token`, and returns that event.
LoopEvent WaitFor(EventLoop& loop, void* token) {
  std::vector<LoopEvent> events;
  for (int i = 0; i < 50; ++i) {
    loop.Wait(100, events);
    for (const LoopEvent& e : events)
      if (e.token == token) return e;
  }
  ADD_FAILURE() << "no event";
  return {};
}

struct Pair {
  LoopbackListener listener;
  Socket client;
  StreamConnection server;
};

void Connect(Pair& pair) {
  ASSERT_TRUE(pair.listener.Listen(0, 16));
  ASSERT_TRUE(pair.client.Connect("127.0.0.1", pair.listener.Port(), 2000));
  EventLoop loop;
  ASSERT_TRUE(loop.Add(pair.listener.Descriptor(), Interest::kRead, &pair.listener));
  WaitFor(loop, &pair.listener);
  ASSERT_TRUE(pair.listener.Accept(pair.server));
}

TEST(LoopbackListener, OnlyLoopbackAndOnePortHolder) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.Listen(0, 16));
  const std::uint16_t port = listener.Port();
  ASSERT_NE(port, 0);

  // Bound to 127.0.0.1 itself: another loopback address of this machine does not reach it.
  Socket other;
  EXPECT_FALSE(other.Connect("127.0.0.2", port, 2000));
  EXPECT_EQ(other.LastError(), ECONNREFUSED);

  // A second listener on the held port fails; a closed one frees it at once, even with a
  // connection of the first still open.
  LoopbackListener second;
  EXPECT_FALSE(second.Listen(port, 16));
  EXPECT_EQ(second.LastError(), EADDRINUSE);
  Socket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", port, 2000));
  listener.Close();
  EXPECT_TRUE(second.Listen(port, 16)) << second.LastError();

  // Nothing waiting: accepting gives no connection and does not wait.
  StreamConnection none;
  EXPECT_FALSE(second.Accept(none));
  EXPECT_EQ(second.LastError(), EAGAIN);
  EXPECT_FALSE(none.IsOpen());
}

TEST(LoopbackListener, AcceptedConnectionsSendWithoutNagle) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(Connect(pair));
  int on = 0;
  socklen_t length = sizeof on;
  ASSERT_EQ(::getsockopt(pair.server.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
  EXPECT_NE(on, 0);
}

TEST(EventLoop, PeerEndAloneIgnoresDataAndReportsTheClose) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(Connect(pair));
  EventLoop loop;
  ASSERT_TRUE(loop.Add(pair.server.Descriptor(), Interest::kPeerEnd, &pair.server));
  ASSERT_EQ(pair.client.SendAll("GET", 3, 1000), 3);
  std::vector<LoopEvent> events;
  loop.Wait(200, events);  // data waits unread: no event (it would come at once if watched)
  EXPECT_TRUE(events.empty());

  pair.client.Close();
  const LoopEvent end = WaitFor(loop, &pair.server);
  EXPECT_TRUE(end.hangup);
  EXPECT_FALSE(end.readable);
  EXPECT_FALSE(end.writable);
  char buffer[8];
  const IoResult got = pair.server.Receive(buffer, sizeof buffer);  // the data is still there
  EXPECT_EQ(got.status, IoStatus::kDone);
  EXPECT_EQ(std::string(buffer, got.bytes), "GET");
}

TEST(StreamConnection, ReceiveAndSendNeverWait) {
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(Connect(pair));
  char buffer[64];
  EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer).status, IoStatus::kWouldBlock);

  ASSERT_EQ(pair.client.SendAll("GET", 3, 1000), 3);
  EventLoop loop;
  ASSERT_TRUE(loop.Add(pair.server.Descriptor(), Interest::kRead, &pair.server));
  EXPECT_TRUE(WaitFor(loop, &pair.server).readable);
  IoResult got = pair.server.Receive(buffer, sizeof buffer);
  EXPECT_EQ(got.status, IoStatus::kDone);
  EXPECT_EQ(std::string(buffer, got.bytes), "GET");

  // A peer that does not read: sends stop with kWouldBlock once the buffers are full.
  const std::string block(64 * 1024, 'x');
  IoResult sent;
  std::size_t total = 0;
  for (int i = 0; i < 10000; ++i) {
    sent = pair.server.Send(block.data(), block.size());
    if (sent.status != IoStatus::kDone) break;
    total += sent.bytes;
  }
  EXPECT_EQ(sent.status, IoStatus::kWouldBlock);
  EXPECT_GT(total, 0u);

  // The peer gone: receive reports the close, a send fails without a signal.
  pair.client.Close();
  ASSERT_TRUE(loop.Change(pair.server.Descriptor(), Interest::kRead, &pair.server));
  WaitFor(loop, &pair.server);
  while ((got = pair.server.Receive(buffer, sizeof buffer)).status == IoStatus::kDone) {
  }
  EXPECT_TRUE(got.status == IoStatus::kClosed || got.status == IoStatus::kError);
  for (int i = 0; i < 100 && (sent = pair.server.Send("x", 1)).status == IoStatus::kDone; ++i) {
  }
  EXPECT_EQ(sent.status, IoStatus::kClosed);
}

TEST(StreamConnection, SendFileCopiesTheRangeAsked) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "server-io-sendfile").string();
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << content;
  OpenFile file;
  ASSERT_TRUE(file.Open(path, OpenOptions{}));

  Pair pair;
  ASSERT_NO_FATAL_FAILURE(Connect(pair));
  const std::uint64_t offset = 1234;
  const std::size_t count = 200000;
  std::string received(count, '\0');
  std::thread reader([&] { EXPECT_EQ(pair.client.ReceiveAll(received.data(), count, 5000), int(count)); });
  EventLoop loop;
  ASSERT_TRUE(loop.Add(pair.server.Descriptor(), Interest::kWrite, &pair.server));
  std::size_t done = 0;
  while (done < count) {
    const IoResult r = pair.server.SendFile(file.Descriptor(), offset + done, count - done);
    if (r.status == IoStatus::kWouldBlock) {
      WaitFor(loop, &pair.server);
      continue;
    }
    ASSERT_EQ(r.status, IoStatus::kDone);
    done += r.bytes;
  }
  reader.join();
  EXPECT_EQ(received, content.substr(offset, count));

  // Past the end of the file there is nothing to send: an error, never a silent success.
  EXPECT_EQ(pair.server.SendFile(file.Descriptor(), content.size(), 10).status, IoStatus::kError);

  // A peer that has gone: a result, not SIGPIPE (which would end this test program).
  pair.client.Close();
  IoResult r;
  for (int i = 0; i < 100; ++i) {
    r = pair.server.SendFile(file.Descriptor(), 0, content.size());
    if (r.status != IoStatus::kDone && r.status != IoStatus::kWouldBlock) break;
  }
  EXPECT_EQ(r.status, IoStatus::kClosed);
  std::filesystem::remove(path);
}

TEST(EventLoop, SharedListenerWakesOneLoopAndWakeEndsAWait) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.Listen(0, 16));
  EventLoop a, b;
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  ASSERT_TRUE(a.Add(listener.Descriptor(), Interest::kRead, &listener, /*exclusive=*/true));
  ASSERT_TRUE(b.Add(listener.Descriptor(), Interest::kRead, &listener, /*exclusive=*/true));

  Socket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 2000));
  std::vector<LoopEvent> events;
  a.Wait(2000, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].token, &listener);
  EXPECT_TRUE(events[0].readable);
  StreamConnection server;
  EXPECT_TRUE(listener.Accept(server));
  b.Wait(0, events);
  EXPECT_TRUE(events.empty());  // taken: the other loop has nothing left to do

  // Wake from another thread ends a wait without a bound, and is consumed by it.
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.Wake();
  });
  a.Wait(-1, events);
  waker.join();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].wake);
  a.Wait(0, events);
  EXPECT_TRUE(events.empty());

  a.Remove(listener.Descriptor());
  Socket second;
  ASSERT_TRUE(second.Connect("127.0.0.1", listener.Port(), 2000));
  a.Wait(100, events);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace platform
