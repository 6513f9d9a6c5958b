// The archive's transfer against a console end on loopback: what arrives, and every way the
// console can fail it, each reported as a failure so the archive is kept.
#include "RecordArchive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "teacherlink/LinkWire.h"

namespace tutorstation {
namespace {
namespace fs = std::filesystem;
using teacherlink::CTimeOutSocket;

std::string NewFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/archive-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
}

std::string MakeArchive(const std::string& folder, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string path = folder + "RecordFile.zip";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct Received {
  bool recordOk = false;
  std::uint64_t announced = 0;
  std::string bytes;
};

// A console that reads the record and then everything until the station closes.
Received ReceiveAll(CTimeOutSocket& listener) {
  Received r;
  CTimeOutSocket peer;
  if (!listener.Accept(peer)) return r;
  std::uint8_t record[teacherlink::kFindDataSize];
  if (peer.ReceiveAll(record, sizeof record) != static_cast<int>(sizeof record)) return r;
  const auto found = teacherlink::DecodeFindData(record);
  r.recordOk = found && found->name == "RecordFile.zip";
  r.announced = found ? found->size : 0;
  char buffer[65536];
  for (int n; (n = peer.Receive(buffer, sizeof buffer)) > 0;) r.bytes.append(buffer, n);
  return r;
}

TEST(RecordArchive, SendsTheRecordThenExactlyTheArchive) {
  const std::string folder = NewFolder();
  for (std::size_t size : {std::size_t{0}, std::size_t{204800}, std::size_t{204801}, std::size_t{700000}}) {
    const std::string archive = MakeArchive(folder, size);
    CTimeOutSocket listener;
    ASSERT_TRUE(listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    auto console = std::async(std::launch::async, [&] { return ReceiveAll(listener); });
    EXPECT_TRUE(SendRecordFile("127.0.0.1", listener.LocalPort(), archive)) << size;
    const Received r = console.get();
    EXPECT_TRUE(r.recordOk) << size;
    EXPECT_EQ(r.announced, size);
    std::ifstream in(archive, std::ios::binary);
    EXPECT_EQ(r.bytes, std::string(std::istreambuf_iterator<char>(in), {})) << size;
  }
}

TEST(RecordArchive, AFailedTransferIsAFailure) {
  const std::string folder = NewFolder();
  const std::string archive = MakeArchive(folder, 64 << 20);

  // A refused port.
  CTimeOutSocket closed;
  ASSERT_TRUE(closed.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
  const std::uint16_t port = closed.LocalPort();
  closed.Close();
  EXPECT_FALSE(SendRecordFile("127.0.0.1", port, archive));

  // A console that accepts and never reads: the send bound ends it.
  CTimeOutSocket listener;
  ASSERT_TRUE(listener.Create(0, teacherlink::SocketType::Stream, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen());
  CTimeOutSocket peer;
  std::thread accept([&] { listener.Accept(peer); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendRecordFile("127.0.0.1", listener.LocalPort(), archive, {2000, 300}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  accept.join();

  // No archive at all.
  EXPECT_FALSE(SendRecordFile("127.0.0.1", listener.LocalPort(), folder + "missing.zip"));
}

TEST(RecordArchive, KeepsAnUnsentArchiveUnderItsUnsavedName) {
  const std::string folder = NewFolder();
  const std::string appData = NewFolder();
  const std::string archive = MakeArchive(folder, 1000);
  const std::string kept = KeepUnsavedArchive(archive, appData, "20261218153012");
  EXPECT_EQ(kept, appData + "RecordFile.zip.UnSave-20261218153012");
  EXPECT_EQ(fs::file_size(kept), 1000u);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(KeepUnsavedArchive(archive, appData, "20261218153013"), "");
}

}  // namespace
}  // namespace tutorstation
