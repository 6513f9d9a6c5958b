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
  const std::string kept = KeepUnsavedArchive(archive, appData, "20261218153012").path;
  EXPECT_EQ(kept, appData + "RecordFile.zip.UnSave-20261218153012");
  EXPECT_EQ(fs::file_size(kept), 1000u);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_EQ(KeepUnsavedArchive(archive, appData, "20261218153013").path, "");
  // Two more records within the same second: each gets a name of its own, none replaces one.
  EXPECT_EQ(KeepUnsavedArchive(MakeArchive(folder, 2000), appData, "20261218153012").path,
            appData + "RecordFile.zip.UnSave-20261218153012-2");
  EXPECT_EQ(KeepUnsavedArchive(MakeArchive(folder, 3000), appData, "20261218153012").path,
            appData + "RecordFile.zip.UnSave-20261218153012-3");
  EXPECT_EQ(fs::file_size(kept), 1000u);
}

// Kept archives of these sizes, one after another, under a bound of three and 2500 bytes: which
// of them stay.
TEST(RecordArchive, KeepsOnlyTheNewestUnsentArchivesItMade) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::vector<bool> stay;
  } cases[] = {
      {"by count", {100, 100, 100, 100, 100}, {false, false, true, true, true}},
      {"by size", {1000, 1000, 1000, 1000}, {false, false, true, true}},
      {"the newest whatever its size", {1000, 5000}, {false, true}},
  };
  const KeptBounds bounds{3, 2500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = NewFolder();
    const std::string appData = NewFolder();
    std::vector<std::string> kept, removed;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const KeptOutcome outcome =
          KeepUnsavedArchive(MakeArchive(folder, c.sizes[i]), appData, "2026121815301" + std::to_string(i), bounds);
      kept.push_back(outcome.path);
      ASSERT_FALSE(kept.back().empty());
      removed.insert(removed.end(), outcome.removed.begin(), outcome.removed.end());
    }
    // What went is named, oldest first.
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(fs::exists(kept[i]), c.stay[i]) << kept[i];
      if (!c.stay[i]) gone.push_back(kept[i]);
    }
    EXPECT_EQ(removed, gone);
  }
  // Only what the station made and left as it was is removed: a look-alike, one the teacher
  // rewrote and one whose name became a link stay.
  const std::string folder = NewFolder();
  const std::string appData = NewFolder();
  const std::string lookalike = appData + "RecordFile.zip.UnSave-20200101000000";
  std::ofstream(lookalike) << "the teacher's own";
  const std::string rewritten = KeepUnsavedArchive(MakeArchive(folder, 100), appData, "20261218153010", bounds).path;
  const std::string linked = KeepUnsavedArchive(MakeArchive(folder, 100), appData, "20261218153011", bounds).path;
  std::ofstream(rewritten, std::ios::app) << "more";
  fs::remove(linked);
  fs::create_symlink(lookalike, linked);
  for (int i = 2; i < 6; ++i) {
    ASSERT_FALSE(KeepUnsavedArchive(MakeArchive(folder, 100), appData, "2026121815301" + std::to_string(i), bounds).path.empty());
  }
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::exists(rewritten));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_FALSE(fs::exists(appData + "RecordFile.zip.UnSave-20261218153012"));
  EXPECT_TRUE(fs::exists(appData + "RecordFile.zip.UnSave-20261218153013"));
}

}  // namespace
}  // namespace tutorstation
