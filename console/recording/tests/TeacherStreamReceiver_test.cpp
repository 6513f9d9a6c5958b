// The console's end of the teacher stream against the test station and hostile peers (loopback).
#include "TeacherStreamReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClientSocket.h"
#include "LogLines.h"
#include "RawPeer.h"
#include "TestStation.h"
#include "TestWait.h"

namespace recording {
namespace {

using namespace teacherlink;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The baseline codec record that set-up accepts. Tests that need a refused or recognisable record
// copy it and change one field, so these values must stay acceptable or those cases would fail for
// the wrong reason.
CodecRecord GoodRecord() {
  CodecRecord r;
  r.codecId = kWireCodecH264;
  r.extradataSize = 4;
  r.timeBaseNum = 1;
  r.timeBaseDen = 5;
  r.width = 320;
  r.height = 240;
  return r;
}

// Builds the header bytes alone, with no body. `total` is signed so that a test can put zero or
// negative lengths on the wire.
Bytes Header(std::uint8_t type, std::int32_t total, std::uint8_t tag = kTag) {
  Bytes out(kHeaderSize);
  EncodeHeader({type, total, tag}, out.data());
  return out;
}

// A whole packet message without parameter sets. pts doubles as a sequence number, and `fill` lets
// a test tell one message's data from another's.
Bytes Packet(std::int64_t pts, std::size_t dataSize, std::uint8_t fill = 0x5a) {
  PacketRecord r;
  r.pts = pts;
  r.dts = pts;
  r.flags = kKeyFrameFlag;
  const Bytes data(dataSize, fill);
  return EncodePacketMessage(r, nullptr, 0, data.data(), data.size());
}

// Takes `a` by value, so the caller's bytes stay as they were. Joined messages leave in one Send,
// which lets a test put a message boundary in the middle of what the receiver reads.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives each test a listening receiver on its own port and a counter of reported link errors.
// Tests that need other limits, or one receiver per case, build their own from Limits().
class StreamReceiverTest : public testing::Test {
 protected:
  // Static because the initializer of `receiver` calls it too. maxMessage caps one message and,
  // together with kReceiveSize, sets the size of the ring, so changing it moves the figures in the
  // length and back-pressure tests.
  static StreamLinkLimits Limits(int acceptTimeoutMs = 2000, int receiveTimeoutMs = 2000) {
    StreamLinkLimits limits;
    limits.acceptTimeoutMs = acceptTimeoutMs;
    limits.receiveTimeoutMs = receiveTimeoutMs;
    limits.maxMessage = 256 * 1024;
    return limits;
  }

  void SetUp() override {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // chosen port is read back for the peers.
    ASSERT_EQ(receiver.Listen(0), 0);
    port = receiver.ListeningPort();
  }

  // A raw peer from 127.0.0.1 whose codec message was accepted; the receive thread runs.
  void OpenWithRawPeer(station::RawPeer& peer) {
    // Connecting and sending before AcceptStation works on one thread: the kernel completes the
    // connection on the listening socket and buffers the codec message until it is accepted.
    ASSERT_TRUE(peer.Connect("127.0.0.1", port));
    ASSERT_TRUE(peer.Send(EncodeCodecMessage(GoodRecord())));
    CodecRecord codec;
    ASSERT_EQ(receiver.AcceptStation("127.0.0.1", &codec), 0);
    receiver.StartReceiving([this] { ++linkErrors; });
  }

  // Reads until a result other than None, or `timeoutMs`.
  CTeacherStreamReceiver::ReadResult ReadWithin(StreamPacket* packet, int timeoutMs) {
    const auto due = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      const auto result = receiver.ReadPacket(packet);
      // The deadline is checked only after a read, so at least one read takes place even with a
      // timeout of 0. Broken is returned at once, like Packet; None means the time ran out.
      if (result != CTeacherStreamReceiver::ReadResult::None || Clock::now() > due) return result;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool WaitForLinkError(int timeoutMs) {
    return testwait::Until([&] { return linkErrors > 0; }, std::chrono::milliseconds(timeoutMs),
                           std::chrono::milliseconds(5));
  }

  CTeacherStreamReceiver receiver{Limits()};
  // Atomic because the callback raises it on the receive thread while the test thread polls it.
  std::atomic<int> linkErrors{0};
  std::uint16_t port = 0;
};

TEST_F(StreamReceiverTest, TestStationStreamArrivesPacketByPacket) {
  station::StationOptions options;
  options.streamPort = port;
  // Much faster than the stream's nominal 5 pictures a second, so the twelve packets arrive in a
  // fraction of a second.
  options.frameIntervalMs = 10;
  station::TestStation station(options);
  station.StartStreaming("127.0.0.1");

  CodecRecord codec;
  ASSERT_EQ(receiver.AcceptStation("127.0.0.1", &codec), 0);
  EXPECT_EQ(codec.width, 320);
  EXPECT_EQ(codec.height, 240);
  EXPECT_EQ(codec.timeBaseNum, 1);
  EXPECT_EQ(codec.timeBaseDen, 5);
  ASSERT_GT(codec.extradataSize, 0);
  receiver.StartReceiving([this] { ++linkErrors; });

  // The lowest value, so that the first dts passes the rising check even if it is negative, as it
  // may be with B-frames.
  std::int64_t lastDts = INT64_MIN;
  for (int i = 0; i < 12; ++i) {
    StreamPacket packet;
    ASSERT_EQ(ReadWithin(&packet, 3000), CTeacherStreamReceiver::ReadResult::Packet) << i;
    if (i == 0) {
      EXPECT_EQ(packet.record.pts, 0);
    }
    // Decode order with B-frames: dts rises, pts may jump ahead; one key frame a second.
    EXPECT_GT(packet.record.dts, lastDts);
    // A picture cannot be shown before it is decoded, so pts never lies below dts.
    EXPECT_GE(packet.record.pts, packet.record.dts);
    lastDts = packet.record.dts;
    // With a time base of 1/5, five ticks are one second: pts 0, 5 and 10 must carry the key flag,
    // and pts 1 to 4 must not.
    EXPECT_EQ(packet.record.flags & kKeyFrameFlag, packet.record.pts % 5 == 0 ? 1 : 0) << i;
    ASSERT_GT(packet.data.size(), static_cast<std::size_t>(codec.extradataSize));
    // Every message begins with the station's parameter sets: an Annex B sequence header.
    EXPECT_EQ(Bytes(packet.data.begin(), packet.data.begin() + 4), Bytes({0, 0, 0, 1}));
    // The low five bits of the byte after the start code are the H.264 NAL unit type, and 7 is a
    // sequence parameter set; a byte of 0x67, for example, gives 7.
    EXPECT_EQ(packet.data[4] & 0x1f, 7);
  }
  EXPECT_EQ(linkErrors, 0);
}

TEST_F(StreamReceiverTest, CodecMessageIsReadExactlyWhateverTcpDoes) {
  station::RawPeer peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", port));
  const Bytes codec = EncodeCodecMessage(GoodRecord());
  // A thread of its own, because AcceptStation blocks the test thread until the whole codec
  // message is there. The first piece, 5 bytes, ends inside the 12-byte header; the second ends
  // inside the body.
  std::thread sender([&] {
    // Split in three, and the last piece joined with the first packet message.
    peer.Send(Bytes(codec.begin(), codec.begin() + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.Send(Bytes(codec.begin() + 5, codec.begin() + 700));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.Send(Join(Bytes(codec.begin() + 700, codec.end()), Packet(7, 10)));
  });
  CodecRecord record;
  ASSERT_EQ(receiver.AcceptStation("127.0.0.1", &record), 0);
  sender.join();
  // The receive thread starts at the first byte AcceptStation left unread. Had the set-up read
  // past the codec message, the start of packet 7 would be lost and the next header misread.
  receiver.StartReceiving([this] { ++linkErrors; });
  StreamPacket packet;
  ASSERT_EQ(ReadWithin(&packet, 2000), CTeacherStreamReceiver::ReadResult::Packet);
  EXPECT_EQ(packet.record.pts, 7);
  EXPECT_EQ(packet.data, Bytes(10, 0x5a));
}

TEST_F(StreamReceiverTest, BadCodecMessagesFailTheSetUp) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes otherCodec = EncodeCodecMessage([] { auto r = GoodRecord(); r.codecId = 27; return r; }());
  Bytes otherPixels = EncodeCodecMessage([] { auto r = GoodRecord(); r.pixelFormat = 2; return r; }());
  Bytes noWidth = EncodeCodecMessage([] { auto r = GoodRecord(); r.width = 0; return r; }());
  Bytes shortTotal = EncodeCodecMessage(GoodRecord());
  // Rewrites only the header in place. The body keeps its full length, so the stated total, one
  // below the right 1004, is the only thing wrong.
  EncodeHeader({kTypeCodec, 1003, kTag}, shortTotal.data());
  Bytes longTotal = EncodeCodecMessage(GoodRecord());
  EncodeHeader({kTypeCodec, 1005, kTag}, longTotal.data());
  // 920 data bytes plus the 84 of header and record make 1004, the total of a codec message, so
  // the refusal must come from the type and not from the length.
  Bytes packetFirst = Packet(0, 1004 - 84);
  Bytes badTag = EncodeCodecMessage(GoodRecord());
  badTag[8] = 'x';
  const Case cases[] = {
      {"codec 27", otherCodec},      {"pixel format 2", otherPixels}, {"width 0", noWidth},
      {"total 1003", shortTotal},    {"total 1005", longTotal},       {"packet first", packetFirst},
      {"bad tag", badTag},           {"header only", Header(kTypeCodec, 1004)},
  };
  for (const auto& c : cases) {
    CTeacherStreamReceiver fresh(Limits());
    ASSERT_EQ(fresh.Listen(0), 0);
    station::RawPeer peer;
    ASSERT_TRUE(peer.Connect("127.0.0.1", fresh.ListeningPort()));
    ASSERT_TRUE(peer.Send(c.bytes));
    // For the message that is a header only, the close ends the wait for the body at once instead
    // of after the 2000 ms receive timeout.
    peer.Socket().Close();  // nothing more comes
    CodecRecord record;
    // Every malformed message gives the same code, distinct from the 40006 expected when the
    // commanded station does not come in time.
    EXPECT_EQ(fresh.AcceptStation("127.0.0.1", &record), 40007) << c.what;
    EXPECT_FALSE(fresh.LastErrorText().empty()) << c.what;
  }
}

TEST_F(StreamReceiverTest, HostileLengthsAndHeadersBreakTheLinkOnce) {
  struct Case {
    const char* what;
    Bytes header;
  };
  // The lengths sit on the edges: 83 is one less than a packet message with no data, and 256 *
  // 1024 + 1 is one more than maxMessage. The negative ones would turn into huge sizes if read as
  // unsigned.
  const Case cases[] = {
      {"length 0", Header(kTypePacket, 0)},
      {"length 83", Header(kTypePacket, 83)},
      {"length -1", Header(kTypePacket, -1)},
      {"length INT32_MIN", Header(kTypePacket, INT32_MIN)},
      {"above the cap", Header(kTypePacket, 256 * 1024 + 1)},
      {"type 'c' again", Header(kTypeCodec, 1004)},
      {"type 'x'", Header('x', 100)},
      {"tag 'u'", Header(kTypePacket, 100, 'u')},
  };
  for (const auto& c : cases) {
    CTeacherStreamReceiver fresh(Limits());
    ASSERT_EQ(fresh.Listen(0), 0);
    station::RawPeer peer;
    ASSERT_TRUE(peer.Connect("127.0.0.1", fresh.ListeningPort()));
    ASSERT_TRUE(peer.Send(Join(EncodeCodecMessage(GoodRecord()), Packet(1, 3))));
    CodecRecord record;
    ASSERT_EQ(fresh.AcceptStation("127.0.0.1", &record), 0);
    std::atomic<int> errors{0};
    fresh.StartReceiving([&] { ++errors; });
    // The 200 zero bytes keep the receiver supplied after the header, and the peer stays open, so
    // the break must come from the header itself and not from silence or a close.
    ASSERT_TRUE(peer.Send(Join(c.header, Bytes(200, 0))));

    StreamPacket packet;
    const auto due = Clock::now() + std::chrono::seconds(2);
    auto result = CTeacherStreamReceiver::ReadResult::None;
    int packets = 0;
    // Goes on past the good packet until Broken, counting packets on the way; the deadline keeps a
    // receiver that never breaks from hanging the test.
    while (result != CTeacherStreamReceiver::ReadResult::Broken && Clock::now() < due) {
      result = fresh.ReadPacket(&packet);
      if (result == CTeacherStreamReceiver::ReadResult::Packet) ++packets;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(packets, 1) << c.what;  // the good packet before it
    EXPECT_EQ(result, CTeacherStreamReceiver::ReadResult::Broken) << c.what;
    // Broken is lasting: a further read must not go back to None or resume inside the bad bytes.
    EXPECT_EQ(fresh.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::Broken) << c.what;
    EXPECT_EQ(errors, 1) << c.what;
    fresh.CloseDataLink();  // returns: the receive thread does not hang on a full ring
  }
}

TEST_F(StreamReceiverTest, PartialMessagesWaitForTheirLastByte) {
  station::RawPeer peer;
  OpenWithRawPeer(peer);
  const Bytes message = Packet(3, 100);
  StreamPacket packet;
  ASSERT_TRUE(peer.Send(Bytes(message.begin(), message.begin() + 12)));  // a header only
  // Gives the receive thread time to store the bytes, so that None shows an incomplete message and
  // not one still on its way.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(receiver.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::None);
  ASSERT_TRUE(peer.Send(Bytes(message.begin() + 12, message.end() - 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(receiver.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::None);
  ASSERT_TRUE(peer.Send(Bytes(message.end() - 1, message.end())));
  ASSERT_EQ(ReadWithin(&packet, 2000), CTeacherStreamReceiver::ReadResult::Packet);
  EXPECT_EQ(packet.record.pts, 3);
  EXPECT_EQ(packet.data.size(), 100u);
  // The data length is the header's, whatever the record's size field says.
  Bytes lying = Packet(4, 20);
  // The record follows the 12-byte header and its size field lies 28 bytes in, so this overwrites
  // bytes 40 to 43 with 99999 while the header still states the true length.
  PutLe32(lying.data() + 12 + 28, 99999);
  ASSERT_TRUE(peer.Send(lying));
  ASSERT_EQ(ReadWithin(&packet, 2000), CTeacherStreamReceiver::ReadResult::Packet);
  EXPECT_EQ(packet.data.size(), 20u);
  EXPECT_EQ(linkErrors, 0);
}

TEST_F(StreamReceiverTest, LargeMessagesPassTheRingInOrderWithoutLoss) {
  station::RawPeer peer;
  OpenWithRawPeer(peer);
  constexpr int kCount = 40;  // about 8 MiB through a ring of 356 KiB
  std::thread sender([&] {
    for (int i = 0; i < kCount; ++i) {
      // Sizes grow from 200000 to 203783 bytes, so messages end at shifting places in the ring.
      // Each stays below the 256 KiB cap, but two never fit in the ring together, which forces the
      // writer to wait and wrap.
      if (!peer.Send(Packet(i, 200000 + i * 97, static_cast<std::uint8_t>(i)))) return;
    }
  });
  for (int i = 0; i < kCount; ++i) {
    StreamPacket packet;
    ASSERT_EQ(ReadWithin(&packet, 3000), CTeacherStreamReceiver::ReadResult::Packet) << i;
    ASSERT_EQ(packet.record.pts, i);
    ASSERT_EQ(packet.data.size(), static_cast<std::size_t>(200000 + i * 97));
    // The fill value is the message's number, so checking the first and last byte shows data
    // shifted or mixed with a neighbour's.
    ASSERT_EQ(packet.data.front(), static_cast<std::uint8_t>(i));
    ASSERT_EQ(packet.data.back(), static_cast<std::uint8_t>(i));
    if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow reader
  }
  sender.join();
  EXPECT_EQ(linkErrors, 0);
}

TEST_F(StreamReceiverTest, AConsoleThatStopsReadingSoonHoldsUpTheStation) {
  station::RawPeer peer;
  OpenWithRawPeer(peer);
  ASSERT_TRUE(peer.Socket().SetSendBuffer(kStreamSendBufferBytes));  // as the station does
  // First the console keeps up with about 8 MiB, which would let an unbounded window grow.
  std::thread sender([&] {
    for (int i = 0; i < 40; ++i) {
      if (!peer.Send(Packet(i, 200000))) return;
    }
  });
  for (int i = 0; i < 40; ++i) {
    StreamPacket packet;
    ASSERT_EQ(ReadWithin(&packet, 3000), CTeacherStreamReceiver::ReadResult::Packet) << i;
  }
  sender.join();
  // Then it reads no more: the station's sends soon wait, past the ring and the kernel buffers.
  peer.Socket().SetTimeOut(300);
  std::size_t taken = 0;
  const Bytes small = Packet(1000, 16 * 1024);
  while (taken < (64u << 20) && peer.Send(small)) taken += small.size();
  const std::size_t ring = Limits().maxMessage + CTeacherStreamReceiver::kReceiveSize;
  // What the station can get rid of is the ring plus what the kernel holds on both ends, allowed
  // for here as eight send buffers. Only messages sent whole are counted.
  EXPECT_LE(taken, ring + 8 * kStreamSendBufferBytes);
  // A console that reads slowly is not a broken link: the receive thread waits for room in the
  // ring without reporting an error.
  EXPECT_EQ(linkErrors, 0);
}

TEST_F(StreamReceiverTest, AStationThatStopsSendingIsALinkError) {
  CTeacherStreamReceiver quick(Limits(2000, /*receiveTimeoutMs=*/300));
  ASSERT_EQ(quick.Listen(0), 0);
  station::StationOptions options;
  options.streamPort = quick.ListeningPort();
  options.frameIntervalMs = 10;
  options.stallAfterMessages = 3;
  station::TestStation station(options);
  station.StartStreaming("127.0.0.1");
  CodecRecord codec;
  ASSERT_EQ(quick.AcceptStation("127.0.0.1", &codec), 0);
  std::atomic<int> errors{0};
  const auto start = Clock::now();
  quick.StartReceiving([&] { ++errors; });
  // Keeps draining the ring, so that the silence of the station and not a full ring is what the
  // receiver meets.
  while (errors == 0 && Clock::now() - start < std::chrono::seconds(3)) {
    StreamPacket packet;
    quick.ReadPacket(&packet);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(errors, 1);
  // A few messages 10 ms apart and then 300 ms of silence come to well under half a second. The
  // bound leaves slack, yet stays below the fixture's usual 2000 ms, so it shows that this
  // receiver's own timeout counted.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(quick.IsBroken());
}

TEST_F(StreamReceiverTest, APeerThatClosesIsALinkError) {
  station::RawPeer peer;
  OpenWithRawPeer(peer);
  // Its last pictures, and half of one more, are in the ring when the close is reported.
  const Bytes partial = Packet(9, 50);
  ASSERT_TRUE(peer.Send(Join(Join(Packet(6, 10), Packet(7, 20)),
                             Join(Packet(8, 30), Bytes(partial.begin(), partial.begin() + 40)))));
  peer.Close();
  // Waits for the error before the first read, so the reads below prove that whole packets already
  // in the ring outlive the break.
  EXPECT_TRUE(WaitForLinkError(2000));
  StreamPacket packet;
  for (std::int64_t pts = 6; pts <= 8; ++pts) {
    ASSERT_EQ(receiver.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::Packet) << pts;
    EXPECT_EQ(packet.record.pts, pts);
  }
  // Packet 9 has only 40 of its 134 bytes, so it is never handed out; Broken comes once the last
  // whole packet is taken.
  EXPECT_EQ(receiver.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::Broken);
  EXPECT_EQ(receiver.ReadPacket(&packet), CTeacherStreamReceiver::ReadResult::Broken);
  EXPECT_EQ(linkErrors, 1);
}

TEST_F(StreamReceiverTest, OnlyTheCommandedStationIsAccepted) {
  // Another host sends a perfect codec message first: it is refused, the station is taken.
  station::RawPeer intruder;
  // Another loopback address stands for another host. It connects first and so is ahead of the
  // station in the accept queue.
  ASSERT_TRUE(intruder.Connect("127.0.0.2", port));
  ASSERT_TRUE(intruder.Send(EncodeCodecMessage([] {
    auto r = GoodRecord();
    // The width marks the sender: 320 in the accepted record below proves that it came from the
    // station and not from this peer.
    r.width = 640;
    return r;
  }())));
  station::RawPeer real;
  ASSERT_TRUE(real.Connect("127.0.0.1", port));
  ASSERT_TRUE(real.Send(EncodeCodecMessage(GoodRecord())));
  CodecRecord codec;
  ASSERT_EQ(receiver.AcceptStation("127.0.0.1", &codec), 0);
  EXPECT_EQ(codec.width, 320);

  // With only the wrong host there, the set-up gives up within its bound.
  CTeacherStreamReceiver other(Limits(/*acceptTimeoutMs=*/400));
  ASSERT_EQ(other.Listen(0), 0);
  station::StationOptions options;
  options.address = "127.0.0.2";
  options.streamPort = other.ListeningPort();
  station::TestStation wrongStation(options);
  wrongStation.StartStreaming("127.0.0.1");
  const auto start = Clock::now();
  EXPECT_EQ(other.AcceptStation("127.0.0.1", &codec), 40006);
  // Far above the 400 ms accept timeout to allow for a busy machine, but enough to show that a
  // refused connection does not keep the set-up waiting on and on.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(CommandSocket, RefusesLowPortsAndHostNamesWithoutTouchingTheNetwork) {
  CClientSocket commands;
  EXPECT_FALSE(commands.ConnectStation("127.0.0.1", 1023, 200));
  EXPECT_FALSE(commands.IsOpen());
  // The port is above the refused range, so the host name is the reason left for the refusal: only
  // a numeric address will do.
  EXPECT_FALSE(commands.ConnectStation("localhost", 26831, 200));
  EXPECT_FALSE(commands.SendCommand(Command::StartPreview));  // no link, nothing sent
}

TEST(StreamRing, WrapsAndNeverOverwritesUnreadBytes) {
  CStreamRing ring(10);
  const Bytes a = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(ring.Write(a.data(), a.size()));
  std::uint8_t out[8] = {};
  // Peek copies from an offset without removing anything: skipping 1 and 2 gives 3, 4, 5, and all
  // seven bytes are still there for Consume.
  ASSERT_TRUE(ring.Peek(2, out, 3));
  EXPECT_EQ(Bytes(out, out + 3), Bytes({3, 4, 5}));
  ring.Consume(5);
  const Bytes b = {8, 9, 10, 11, 12, 13, 14, 15};  // wraps: 2 unread + 8 = full
  ASSERT_TRUE(ring.Write(b.data(), b.size()));
  EXPECT_EQ(ring.Size(), 10u);
  // Reads across the wrap: 6 and 7 are left from the first write, and the bytes after them run
  // over the end of the storage to its beginning.
  ASSERT_TRUE(ring.Peek(0, out, 8));
  EXPECT_EQ(Bytes(out, out + 8), Bytes({6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_FALSE(ring.Peek(5, out, 6));  // only 10 there

  // A full ring makes the writer wait for the reader.
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const std::uint8_t c[3] = {16, 17, 18};
    written = ring.Write(c, 3);
  });
  // Time for the writer to reach the full ring; `written` must still be false then, since none of
  // the three bytes has room.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(written);
  // Frees exactly the three bytes the writer needs. The join then makes sure its write is finished
  // before the contents are compared.
  ring.Consume(3);
  writer.join();
  EXPECT_TRUE(written);
  std::uint8_t all[10];
  ASSERT_TRUE(ring.Peek(0, all, 10));
  EXPECT_EQ(Bytes(all, all + 10), Bytes({9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));

  // Stop wakes a waiting writer with a refusal.
  std::thread blocked([&] {
    const std::uint8_t d = 0;
    EXPECT_FALSE(ring.Write(&d, 1));
  });
  // Lets the writer get into its wait first, so that Stop has to wake it and not merely refuse a
  // later write.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ring.Stop();
  blocked.join();
  EXPECT_FALSE(ring.Write(all, 11));
}

// A station faster than the reader finds the ring full on every write: logged now and then,
// with the count of the writes that waited.
TEST(StreamRing, AWriterThatWaitsAgainAndAgainIsLoggedNowAndThen) {
  LogLines log;
  CStreamRing ring(10);
  const auto start = Clock::now();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    // Takes a byte only a while after the ring is full: the writes after the first ten wait.
    while (!done) {
      // Consuming only from a full ring, and after a pause, gives the writer time to come back and
      // find no room. Of the 2010 writes, ten fill the ring and about 2000 have to wait.
      if (ring.Size() == 10) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ring.Consume(1);
      }
      std::this_thread::yield();
    }
  });
  const std::uint8_t byte = 7;
  for (int i = 0; i < 2010; ++i) ASSERT_TRUE(ring.Write(&byte, 1));
  // Set only after the last write has returned; a reader that stopped earlier would leave the
  // writer waiting for room for ever.
  done = true;
  reader.join();
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const std::size_t lines = log.Count("缓存不够用");
  EXPECT_GE(lines, 1u);
  // One line for the first wait and at most one more for each full interval since: a run of two
  // and a half intervals allows 1 + 2 = 3 lines, however many writes waited.
  EXPECT_LE(lines, 1u + static_cast<std::size_t>(elapsedMs / kRingFullToldEveryMs));
  // The first wait is logged at once with a count of 1. Later lines carry the running total, so
  // this text must appear exactly once.
  EXPECT_EQ(log.Count("(1 writes waited so far)"), 1u);
}

}  // namespace
}  // namespace recording
