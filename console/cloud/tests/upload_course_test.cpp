// A whole course against the played service, a sparse video over 4 GiB included: every file in
// parts in the walk's order, each part the file's own bytes, then the same course again by hash.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>

#include "UploadFixture.h"
#include "course/QZUtils.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

std::string Sha1Hex(const std::string& bytes) {
  unsigned char digest[20];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned char byte : digest) hex += FormatString("%02x", byte);
  return hex;
}

// The digest of each block of a file, read from its own place.
std::vector<std::string> BlockDigests(const fs::path& file) {
  std::vector<std::string> digests;
  std::ifstream in(file, std::ios::binary);
  std::string block(kUploadBlockSize, '\0');
  for (;;) {
    in.read(block.data(), kUploadBlockSize);
    const auto got = static_cast<std::size_t>(in.gcount());
    digests.push_back(Sha1Hex(block.substr(0, got)));
    if (got < kUploadBlockSize) return digests;
  }
}

// A sparse file: zeros but for a few pieces, and what each of its blocks must hash to, worked
// out from the pieces rather than read back.
struct SparseFile {
  std::uint64_t size;
  std::vector<std::pair<std::uint64_t, std::string>> pieces;

  void Write(const fs::path& path) const {
    WriteFile(path, "");
    fs::resize_file(path, size);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, bytes] : pieces) {
      out.seekp(static_cast<std::streamoff>(offset));
      out << bytes;
    }
  }
  std::vector<std::string> BlockDigests() const {
    const std::string zeros = Sha1Hex(std::string(kUploadBlockSize, '\0'));
    std::vector<std::string> digests;
    for (std::uint64_t start = 0;; start += kUploadBlockSize) {
      const std::uint64_t length = std::min<std::uint64_t>(kUploadBlockSize, size - start);
      std::string block;
      for (const auto& [offset, bytes] : pieces) {
        if (offset >= start + length || offset + bytes.size() <= start) continue;
        if (block.empty()) block.assign(length, '\0');
        for (std::uint64_t i = std::max(offset, start); i < std::min(offset + bytes.size(), start + length); ++i) {
          block[i - start] = bytes[i - offset];
        }
      }
      digests.push_back(block.empty() && length == kUploadBlockSize ? zeros
                        : block.empty() ? Sha1Hex(std::string(length, '\0'))
                                        : Sha1Hex(block));
      if (length < kUploadBlockSize) return digests;
    }
  }
};

std::string Element(const fs::path& file, const std::wstring& path) {
  CXmlFile xml;
  EXPECT_TRUE(xml.Load(platform::FromUtf8(file.string())));
  return xml.FindElement(path).text().get();
}

TEST(CourseUpload, ACourseGoesUpInPartsVideosFirstThenByHash) {
  UploadRun run;
  run.fixture_.service().KeepBodiesUpTo(0);  // the service's copy of every request: no 4 GiB
  const fs::path course = run.folder_ / "课程 A";
  WriteFile(course / "a" / "video.mp4", Pattern(1300000, 1));
  WriteFile(course / "a" / "tavixPresentation.xml", kDescription);
  WriteFile(course / "b" / "SCREEN.MP4", Pattern(600000, 2));
  WriteFile(course / "config.xml", kConfig);
  // Sparse, with bytes in blocks past 2 and 4 GiB; its last block ends in one of them.
  const fs::path lecture = course / "c" / "lecture.mp4";
  const SparseFile sparse{4 * kGiB + 4097,
                          {{0, Pattern(1000, 3)},
                           {2 * kGiB - 100, Pattern(3000, 4)},
                           {4 * kGiB + 1, Pattern(4096, 5)}}};
  sparse.Write(lecture);

  LogLines log;
  const UploadCompletion* end = run.Publish(course, L"课程 A");
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(end->state, TS_DONE) << platform::ToUtf8(end->errorText);
  EXPECT_TRUE(run.fixture_.cloud().Violations().empty()) << run.fixture_.cloud().Violations()[0];
  const auto shares = run.fixture_.cloud().Shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(end->shareUrl, L"https://share.example/cloud/" + platform::FromUtf8(shares[0].id));
  EXPECT_EQ(end->localPath, platform::FromUtf8(course.string()));
  EXPECT_EQ(end->runId, run.task_.runId());

  // Videos first, then the rest; each in the walk's order.
  const std::vector<std::string> order = {"课程 A/a/video.mp4", "课程 A/c/lecture.mp4",
                                          "课程 A/a/tavixPresentation.xml", "课程 A/b/SCREEN.MP4",
                                          "课程 A/config.xml"};
  EXPECT_EQ(run.AskedPaths(), order);

  // Every part is the file's bytes at index × 524288, sent in order; the service recomputed
  // each file's hash from them.
  const std::map<std::string, fs::path> files = {
      {order[0], course / "a" / "video.mp4"}, {order[1], lecture},
      {order[2], course / "a" / "tavixPresentation.xml"}, {order[3], course / "b" / "SCREEN.MP4"},
      {order[4], course / "config.xml"}};
  const auto stored = run.fixture_.cloud().Stored();
  const auto parts = run.fixture_.cloud().Parts();
  ASSERT_EQ(stored.size(), order.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(stored[i].path);
    EXPECT_EQ(stored[i].path, order[i]);
    EXPECT_FALSE(stored[i].instant);
    std::vector<std::string> expected;
    if (stored[i].path == order[4]) {
      expected = {Sha1Hex(kConfig)};  // sent before the link went in
    } else if (stored[i].path == order[1]) {
      expected = sparse.BlockDigests();
    } else {
      expected = BlockDigests(files.at(stored[i].path));
    }
    std::vector<std::string> sent;
    for (const auto& part : parts) {
      if (part.uploadId != stored[i].uploadId) continue;
      EXPECT_EQ(part.index, static_cast<int>(sent.size()));
      sent.push_back(part.sha1);
    }
    EXPECT_EQ(sent, expected);
  }
  EXPECT_EQ(stored[1].size, 4 * kGiB + 4097);

  // Progress only grows, and stops at 9999 although the descriptions grew meanwhile.
  const std::vector<unsigned> progress = run.inbox_.progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(), std::less_equal<>()) &&
              std::adjacent_find(progress.begin(), progress.end()) == progress.end());
  EXPECT_EQ(progress.back(), 9999u);

  // The description holds the video's cloud path, config.xml the link.
  const fs::path description = course / "a" / "tavixPresentation.xml";
  EXPECT_EQ(Element(description, L"presentation/properties/videocloud"), "cloud/课程 a/a/video.mp4");
  EXPECT_EQ(Element(description, L"presentation/properties/screencloud"), "");
  EXPECT_EQ(Element(course / "config.xml", L"config/shareurl"), platform::ToUtf8(end->shareUrl));
  EXPECT_EQ(shares[0].form, "vorcreate");
  EXPECT_EQ(shares[0].basenames, "课程 A");
  EXPECT_EQ(shares[0].duration, "00:01:30");
  const std::uint64_t sizeAtShare = 4 * kGiB + 4097 + 1300000 + 600000 +
                                    fs::file_size(description) + std::string(kConfig).size();
  EXPECT_EQ(shares[0].size, std::to_string(sizeAtShare));

  const std::vector<std::string> secrets = run.fixture_.cloud().Secrets();
  for (const std::string& line : log.Lines()) {
    for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(kPasswordMd5), std::string::npos) << line;
  }

  // Again: every content the service holds goes by hash; only config.xml, which took the
  // link since, is sent in parts.
  const std::size_t partsBefore = parts.size();
  end = run.Publish(course, L"课程 A");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->state, TS_DONE);
  const auto again = run.fixture_.cloud().Stored();
  ASSERT_EQ(again.size(), 2 * order.size());
  for (std::size_t i = order.size(); i < again.size(); ++i) {
    EXPECT_EQ(again[i].instant, again[i].path != order[4]) << again[i].path;
  }
  EXPECT_EQ(run.fixture_.cloud().Parts().size(), partsBefore + 1);
  EXPECT_EQ(run.inbox_.completions(), 2u);
}

}  // namespace
