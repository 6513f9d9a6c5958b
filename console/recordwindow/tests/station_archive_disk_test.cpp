// A teacher station's archive unpacked into a chapter on a small disk of the test's own (a
// tmpfs in a private mount namespace): what fits is kept, the description and the presentation
// first; an entry past what such a file can be, or past the ratio, or with a control character
// in its name, is dropped alone; the teacher's message names the disk and what is missing.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LogLines.h"
#include "PrivateMounts.h"
#include "StationArchive.h"
#include "StationArchiveFiles.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "platform/zip.h"

namespace fs = std::filesystem;
namespace rw = recordwindow;

namespace {

constexpr std::uint64_t kArchiveLimit = std::uint64_t{2048} << 20;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The station's lesson of about 5.1 MB, in its order: the presentation, six slides of 800 KB,
// the description and the version file; `more` goes after the slides.
std::vector<platform::ZipSourceEntry> Lesson(const std::vector<platform::ZipSourceEntry>& more) {
  std::vector<platform::ZipSourceEntry> entries = {{"093000.ppt", Noise(300000, 1)}};
  for (int i = 1; i <= 6; ++i) entries.push_back({"slide_" + std::to_string(i) + ".jpg", Noise(800000, 10 + i)});
  entries.insert(entries.end(), more.begin(), more.end());
  entries.push_back({"tavixPresentation.xml", DescriptionOfSlides(6)});
  entries.push_back({"version.xml", "<record/>"});
  return entries;
}

const std::vector<std::string> kSixSlides = {"slide_1.jpg", "slide_2.jpg", "slide_3.jpg",
                                             "slide_4.jpg", "slide_5.jpg", "slide_6.jpg"};

class StationArchiveDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OwnMountNamespace(), "");
    base_ = FreshTestFolder("station_disk_");
  }
  void TearDown() override {
    for (const fs::path& m : mounts_) umount2(m.c_str(), MNT_DETACH);
  }
  // A tmpfs of `bytes` at `folder`.
  void MountDisk(const fs::path& folder, std::uint64_t bytes) {
    fs::create_directories(folder);
    ASSERT_EQ(0, mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()))
        << std::strerror(errno);
    mounts_.push_back(folder);
  }

  fs::path base_;
  std::vector<fs::path> mounts_;
};

TEST_F(StationArchiveDiskTest, WhatFitsIsKeptAndWhatIsNotIsNamed) {
  // Names are patched afterwards, in both headers: "slide_7#" gets a NUL, "slide_8~" a line break.
  auto controlNames = [](std::string* bytes) {
    for (const auto& [name, control] : {std::pair{"slide_7#", '\0'}, std::pair{"slide_8~", '\n'}})
      for (std::size_t at; (at = bytes->find(name)) != std::string::npos;) (*bytes)[at + 7] = control;
  };
  struct Case {
    const char* what;
    std::uint64_t disk;  // bytes beyond the archive's own
    std::vector<platform::ZipSourceEntry> more;
    std::function<void(std::string*)> patch;
    std::vector<std::string> thumbs;  // kept
    std::vector<std::string> lost;    // named
    bool diskFull;
  } cases[] = {
      {"room for all", 3 << 20, {}, nullptr, kSixSlides, {}, false},
      // Room for the description and the presentation, not for one slide.
      {"room for part", 600000, {}, nullptr, {}, kSixSlides, true},
      {"a slide past what a slide can be", 3 << 20, {{"slide_7.jpg", Noise(17 << 20, 7)}}, nullptr, kSixSlides,
       {"slide_7.jpg"}, false},
      {"a slide past the ratio", 3 << 20, {{"slide_7.jpg", std::string(8 << 20, '\0')}}, nullptr, kSixSlides,
       {"slide_7.jpg"}, false},
      {"names with a NUL or a line break", 3 << 20, {{"slide_7#.jpg", "seven"}, {"slide_8~.jpg", "eight"}},
       controlNames, kSixSlides, {"slide_7?.jpg", "slide_8?.jpg"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path made = base_ / (std::string(c.what) + ".zip");
    std::string error;
    ASSERT_TRUE(platform::ZipCompress(made.string(), Lesson(c.more), &error)) << error;
    std::string bytes = ReadBytes(made);
    if (c.patch) c.patch(&bytes);
    // The archive as the receiver left it in the chapter, on a disk that holds it and `disk` more.
    const fs::path disk = base_ / c.what;
    MountDisk(disk, bytes.size() + c.disk);
    const fs::path chapter = disk / "course" / "001";
    fs::create_directories(chapter / "data");
    const fs::path archive = chapter / "RecordFile.zip";
    std::ofstream(archive, std::ios::binary) << bytes;
    ASSERT_EQ(fs::file_size(archive), bytes.size());

    LogLines log;
    rw::StationDayCount today((base_ / (std::string(c.what) + ".day")).string(), kArchiveLimit, "2026-12-20");
    const rw::StationGaps gaps = rw::TakeStationArchive(0, archive.string(), chapter.string(),
                                                        rw::StationArchiveLimits(kArchiveLimit), today, false, 1);
    // The description and the presentation come first, whatever the room.
    EXPECT_EQ(Names(chapter / "data"), (std::vector<std::string>{"tavixPresentation.xml", "version.xml"}));
    EXPECT_EQ(ReadBytes(chapter / "093000.ppt"), Noise(300000, 1));
    EXPECT_EQ(Names(chapter / "thumb"), c.thumbs);
    if (!c.thumbs.empty()) EXPECT_EQ(ReadBytes(chapter / "thumb/slide_6.jpg"), Noise(800000, 16));
    std::vector<std::string> top = {"093000.ppt", "data"};  // no unpack folder, no archive left
    if (!c.thumbs.empty()) top.push_back("thumb");
    EXPECT_EQ(Names(chapter), top);

    EXPECT_EQ(gaps.lost, c.lost);
    EXPECT_EQ(gaps.diskFull, c.diskFull);
    EXPECT_EQ(gaps.slides, !c.lost.empty());
    EXPECT_FALSE(gaps.description);
    EXPECT_FALSE(gaps.presentation);
    const std::string text = platform::ToUtf8(rw::StationGapsText(gaps));
    EXPECT_EQ(text.find("磁盘空间不足") != std::string::npos, c.diskFull) << text;
    for (const std::string& name : c.lost) EXPECT_NE(text.find(name), std::string::npos) << text;
    if (c.lost.empty()) EXPECT_EQ(text, "");
    EXPECT_EQ(log.Count("文件接收成功"), c.lost.empty() ? 1u : 0u);
  }
}

}  // namespace
