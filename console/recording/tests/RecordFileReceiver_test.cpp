// The archive transfer's receiving end: the whole flow with the test station, and peers that
// close early, lie about the size, stall, or are not the station.
#include "RecordFileReceiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "ClientSocket.h"
#include "RawPeer.h"
#include "TestStation.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace recording {
namespace {

using namespace teacherlink;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Bytes that show a piece lost, repeated or out of place. i * 7 alone would repeat every 256
// bytes; i / 251 shifts each stretch, so byte 0 is 0 but byte 256 is 1792 + 1, which is 1 after
// the cast.
Bytes Pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

class RecordFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart. What an
    // earlier process with the same id left is removed first, since several tests count what lies
    // in the folder.
    folder = platform::TempFolder() + "archive-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    platform::MakeFolders(folder);
  }

  // Short timeouts so that the failing cases end soon. The 500 ms for receiving must stay below
  // the 1500 ms that a staying peer holds its link open, or the stall would turn into a close.
  static ArchiveLimits Quick() {
    ArchiveLimits limits;
    limits.acceptTimeoutMs = 2000;
    limits.receiveTimeoutMs = 500;
    limits.maxSize = 64 * 1024 * 1024;
    return limits;
  }

  // A peer from `from` that sends the record and `body`, then closes (or stays when `stay`).
  std::thread Peer(std::uint16_t port, Bytes bytes, bool stay = false, const char* from = "127.0.0.1") {
    // The bytes move into the thread, but only the pointer `from` is copied, so it must outlive
    // the thread, as the literals used here do. The caller has to join the returned thread.
    return std::thread([port, bytes = std::move(bytes), stay, from] {
      station::RawPeer peer;
      if (!peer.Connect(from, port)) return;
      peer.Send(bytes);
      // Outlasts the receive timeout of Quick(), so the receiver meets silence on an open link and
      // not its end.
      if (stay) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
  }

  // The announced size is independent of the body's, which lets a test promise more than it sends.
  // The record goes in front, as the receiver reads it first.
  static Bytes RecordAnd(std::uint64_t announced, const Bytes& body, const std::string& name = "RecordFile.zip") {
    const auto record = EncodeFindData({announced, name});
    Bytes out(body);
    out.insert(out.begin(), record.begin(), record.end());
    return out;
  }

  // Counts entries of any name, so a partial file under a temporary name is noticed too.
  bool NothingLeft() const { return fs::is_empty(folder); }

  std::string folder;
};

TEST_F(RecordFileTest, StationSendsItsArchiveAfterTheStopCommand) {
  CRecordFileReceiver receiver(Quick());
  // Port 0 lets the system choose a free one; the station is told which through ListeningPort()
  // below.
  ASSERT_EQ(receiver.Listen(0), 0);  // before the stop command goes out
  station::StationOptions options;
  options.archivePort = receiver.ListeningPort();
  // Three whole pieces and a remainder, so the last piece is a partial one.
  options.archive = Pattern(3 * kArchivePieceSize + 12345);
  options.archiveName = "..\\..\\evil\\other.zip";  // never used as a path
  station::TestStation station(options);
  ASSERT_TRUE(station.Start());
  CClientSocket commands;
  ASSERT_TRUE(commands.ConnectStation("127.0.0.1", station.CommandPort(), 2000) ||
              station.CommandPort() < 1024);
  ASSERT_TRUE(commands.SendCommand(Command::StartRecord, 0));
  ASSERT_TRUE(commands.SendCommand(Command::StopRecord));

  std::string path;
  ASSERT_EQ(receiver.Thread_ReceiveFile("127.0.0.1", folder, &path), 0) << receiver.LastErrorText();
  // The name is the receiver's own; nothing of the one the station announced is left in it.
  EXPECT_EQ(path, folder + "/RecordFile.zip");
  const auto content = platform::ReadFile(path);
  ASSERT_TRUE(content);
  EXPECT_TRUE(Bytes(content->begin(), content->end()) == options.archive);
  // Exactly one entry: no working file stays beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // Then the station says so on the command link.
  char over[32] = {};
  commands.SetTimeOut(2000);
  // 19 characters and the closing zero, which is sent too and lets the buffer be compared as a
  // string.
  ASSERT_EQ(commands.Receive(over, sizeof over), 20);
  EXPECT_STREQ(over, "CMD<SEND_FILE_OVER>");
}

TEST_F(RecordFileTest, AnEmptyArchiveIsAnEmptyFile) {
  CRecordFileReceiver receiver(Quick());
  ASSERT_EQ(receiver.Listen(0), 0);
  // A size of 0 is a complete transfer: the result is 0 and the file exists, unlike the broken
  // transfers, which leave none.
  auto peer = Peer(receiver.ListeningPort(), RecordAnd(0, {}));
  std::string path;
  EXPECT_EQ(receiver.Thread_ReceiveFile("127.0.0.1", folder, &path), 0);
  peer.join();
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(RecordFileTest, BrokenTransfersLeaveNoFile) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool stay;
    std::uint64_t limit;
  };
  const Bytes body = Pattern(300000);
  // Each case ends at a different check: a record cut at 100 bytes, 320 bytes without a zero among
  // them, 300000 bytes against a limit of 1000, and 2 to the 60th bytes with the limit at its
  // maximum, so that only the free disk space can refuse it.
  const Case cases[] = {
      {"closes inside the record", Bytes(100, 0), false, 64u << 20},
      {"record without a name's end", Bytes(320, 'a'), false, 64u << 20},
      {"above the size limit", RecordAnd(body.size(), body), false, 1000},
      {"above the free disk", RecordAnd(1ull << 60, body), false, ~0ull},
  };
  for (const auto& c : cases) {
    ArchiveLimits limits = Quick();
    limits.maxSize = c.limit;
    CRecordFileReceiver receiver(limits);
    ASSERT_EQ(receiver.Listen(0), 0);
    auto peer = Peer(receiver.ListeningPort(), c.bytes, c.stay);
    // A value the receiver has to clear: the empty path expected below proves that a failure
    // resets it.
    std::string path = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.Thread_ReceiveFile("127.0.0.1", folder, &path), -1) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.what;
    peer.join();
    EXPECT_EQ(path, "") << c.what;
    EXPECT_TRUE(NothingLeft()) << c.what;
    EXPECT_FALSE(receiver.LastErrorText().empty()) << c.what;
  }
}

// A station that closes or stalls half-way: what came is kept, for the entries in it that came
// whole, and the result says the archive is not all there.
TEST_F(RecordFileTest, ACutTransferKeepsWhatCame) {
  // 300000 bytes of the 500000 announced below, so 200000 are missing in both rounds; the peer
  // closes in the first and stalls in the second.
  const Bytes body = Pattern(300000);
  for (const bool stay : {false, true}) {
    CRecordFileReceiver receiver(Quick());
    ASSERT_EQ(receiver.Listen(0), 0);
    auto peer = Peer(receiver.ListeningPort(), RecordAnd(500000, body), stay);
    std::string path;
    // 1 is neither the 0 of a whole archive nor the -1 of a transfer that left nothing, so a
    // caller can tell that the file is there but incomplete.
    EXPECT_EQ(receiver.Thread_ReceiveFile("127.0.0.1", folder, &path), 1) << stay;
    peer.join();
    ASSERT_FALSE(path.empty()) << stay;
    std::ifstream file(path, std::ios::binary);
    const Bytes kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, body) << stay;
    EXPECT_NE(receiver.LastErrorText().find("kept"), std::string::npos) << stay;
    // The second round receives into the same folder and must not find the first round's file.
    fs::remove(path);
  }
}

TEST_F(RecordFileTest, OnlyTheStationMaySendTheArchive) {
  ArchiveLimits limits = Quick();
  // The station itself never connects in this test, so this caps any wait for it.
  limits.acceptTimeoutMs = 500;
  CRecordFileReceiver receiver(limits);
  ASSERT_EQ(receiver.Listen(0), 0);
  const Bytes body = Pattern(1000);
  // The whole 127 network is loopback on Linux, so this peer reaches the same listener from
  // another address. Its record and body are valid, which leaves the address as the only ground
  // for refusing it.
  auto intruder = Peer(receiver.ListeningPort(), RecordAnd(body.size(), body), false, "127.0.0.2");
  std::string path;
  EXPECT_EQ(receiver.Thread_ReceiveFile("127.0.0.1", folder, &path), -1);
  intruder.join();
  EXPECT_TRUE(NothingLeft());
  // The listener is closed afterwards: a late station finds nobody.
  SAsyncSocket late;
  EXPECT_FALSE(late.Connect("127.0.0.1", receiver.ListeningPort(), 500));
}

}  // namespace
}  // namespace recording
