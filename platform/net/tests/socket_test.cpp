// Sockets on loopback: dotted addresses only, bounded and abortable waits, the peer's address.
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Socket, AddressesAreDottedIPv4Only) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"127.0.0.1", true}, {"0.0.0.0", true}, {"localhost", false},
               {"127.1", false},    {"", false},       {"::1", false},
               {"256.0.0.1", false}};
  for (const auto& c : cases) {
    std::uint32_t address = 0;
    EXPECT_EQ(ParseIPv4(c.text, &address), c.valid) << c.text;
  }
  Socket socket;
  EXPECT_FALSE(socket.Connect("localhost", 26831, 100));
  EXPECT_EQ(socket.LastError(), EINVAL);
  EXPECT_FALSE(socket.IsOpen());  // refused before anything was opened
}

TEST(Socket, PairOverLoopback) {
  Socket listener;
  ASSERT_TRUE(listener.Open(SocketKind::Stream));
  ASSERT_TRUE(listener.Set(SocketOption::ReuseAddress));
  ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen(4));
  ASSERT_NE(listener.LocalPort(), 0);

  Socket none;
  auto start = Clock::now();
  EXPECT_FALSE(listener.Accept(none, nullptr, 150));
  EXPECT_EQ(listener.LastError(), ETIMEDOUT);
  EXPECT_GE(MsSince(start), 140);

  Socket client, server;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), 1000));
  ASSERT_TRUE(client.Set(SocketOption::NoDelay));
  std::string peer;
  ASSERT_TRUE(listener.Accept(server, &peer, 1000));
  EXPECT_EQ(peer, "127.0.0.1");
  EXPECT_EQ(server.PeerAddress(), "127.0.0.1");

  // A receive waits at most its bound, and an abort from another thread ends it sooner.
  char buffer[8];
  EXPECT_EQ(server.Receive(buffer, sizeof buffer, 100), -1);
  EXPECT_EQ(server.LastError(), ETIMEDOUT);
  SocketAbort abort;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    abort.Signal();
  });
  start = Clock::now();
  EXPECT_EQ(server.ReceiveAll(buffer, sizeof buffer, 5000, &abort), -1);
  EXPECT_EQ(server.LastError(), ECANCELED);
  EXPECT_LT(MsSince(start), 2000);
  stopper.join();
  abort.Clear();

  EXPECT_EQ(client.SendAll("abcdefgh", 8, 1000), 8);
  EXPECT_EQ(server.ReceiveAll(buffer, sizeof buffer, 1000, &abort), 8);
  client.Close();
  EXPECT_EQ(server.Receive(buffer, sizeof buffer, 1000), 0);  // the peer closed
  // Sending to a closed peer is an error result, not SIGPIPE.
  int result = 0;
  for (int i = 0; i < 50 && result >= 0; ++i) result = server.SendAll(buffer, sizeof buffer);
  EXPECT_EQ(result, -1);
}

// How many bytes the two kernels take, after `warmUp` bytes went through, from a sender whose
// peer has stopped reading: sends of 64 KiB until one waits past its bound.
std::size_t AbsorbedByAPeerThatStopsReading(int bytes, std::size_t warmUp) {
  Socket listener, client, server;
  EXPECT_TRUE(listener.Open(SocketKind::Stream));
  if (bytes > 0) {
    EXPECT_TRUE(listener.SetReceiveBuffer(bytes));
  }
  EXPECT_TRUE(listener.Bind(0, "127.0.0.1"));
  EXPECT_TRUE(listener.Listen(1));
  EXPECT_TRUE(client.Open(SocketKind::Stream));
  if (bytes > 0) {
    EXPECT_TRUE(client.SetSendBuffer(bytes));
  }
  EXPECT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), 1000));
  EXPECT_TRUE(listener.Accept(server, nullptr, 1000));
  std::vector<char> chunk(64 * 1024, 'x');
  // The reader first keeps up, which lets unbounded buffers grow.
  std::thread reader([&] {
    std::vector<char> in(chunk.size());
    std::size_t got = 0;
    while (got < warmUp) {
      const int n = server.Receive(in.data(), in.size(), 2000);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  std::size_t sent = 0;
  while (sent < warmUp) {
    if (client.SendAll(chunk.data(), chunk.size(), 2000) < 0) break;
    sent += chunk.size();
  }
  reader.join();
  std::size_t absorbed = 0;
  while (absorbed < (64u << 20) && client.SendAll(chunk.data(), chunk.size(), 200) >= 0) {
    absorbed += chunk.size();
  }
  return absorbed;
}

TEST(Socket, BoundedBuffersFillSoonWhenThePeerStopsReading) {
  struct Case {
    int bytes;
    std::size_t warmUp;
  } cases[] = {{64 * 1024, 0}, {64 * 1024, 32u << 20}, {256 * 1024, 8u << 20}};
  for (const Case& c : cases) {
    // Each kernel doubles its buffer: about four times the value in all, and some slack.
    EXPECT_LE(AbsorbedByAPeerThatStopsReading(c.bytes, c.warmUp), 5u * 2 * c.bytes)
        << c.bytes << " bytes, " << c.warmUp << " through first";
  }
}

TEST(Socket, DatagramsKeepTheirLengthAndSender) {
  Socket receiver, sender;
  ASSERT_TRUE(receiver.Open(SocketKind::Datagram));
  ASSERT_TRUE(receiver.Bind(0, "127.0.0.1"));
  ASSERT_TRUE(sender.Open(SocketKind::Datagram));
  ASSERT_TRUE(sender.Bind(0, "127.0.0.2"));
  unsigned char buffer[8];
  std::string from;
  EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &from, 100), -1);
  EXPECT_EQ(receiver.LastError(), ETIMEDOUT);
  // A datagram longer than the buffer reports its whole length, so it can be refused.
  EXPECT_EQ(sender.SendTo("123456789", 9, "127.0.0.1", receiver.LocalPort()), 9);
  EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &from, 1000), 9);
  EXPECT_EQ(from, "127.0.0.2");
  EXPECT_EQ(sender.SendTo("abcdefgh", 8, "127.0.0.1", receiver.LocalPort()), 8);
  EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, &from, 1000), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "abcdefgh");
  EXPECT_EQ(sender.SendTo("x", 1, "localhost", receiver.LocalPort()), -1);
  EXPECT_EQ(sender.LastError(), EINVAL);
}

}  // namespace
}  // namespace platform
