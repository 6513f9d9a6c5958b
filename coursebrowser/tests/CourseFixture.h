// A course folder for the server's tests, made fresh for each test below its TMPDIR: pages,
// a media list, metafile media, a sparse 1 GiB video with marks at known places, a 0- and a
// 1-byte file, a FIFO, links inside and out of the folder, names with blanks and Chinese.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "TestFolder.h"
#include "platform/process.h"

namespace coursetest {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kBigSize = 1ull << 30;
inline constexpr const char* kSecret = "SECRET-OUTSIDE-THE-COURSE";
inline constexpr const char* kMediaXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<media>\r\n"
    "<LocalVideo-filename>001/data/video.mp4</LocalVideo-filename>\r\n"
    "<RemoteVideo-filename/>\r\n</media>\r\n";
inline constexpr const char* kMediaXmlRewritten =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<media>\r\n"
    "<LocalVideo-filename>001/data/video.mp4</LocalVideo-filename>\r\n"
    "<RemoteVideo-filename>001/data/video.mp4</RemoteVideo-filename>\r\n</media>\r\n";

// The byte of big.mp4 at `offset`: zero except the marks written at three places.
inline std::string BigMark(std::uint64_t at) { return "MARK@" + std::to_string(at); }
inline constexpr std::uint64_t kBigMarks[] = {0, 512ull << 20, kBigSize - 16};

struct CourseFixture {
  fs::path base;    // the test's folder
  fs::path course;  // the served folder (a canonical path)

  CourseFixture() {
    base = FreshTestFolder("course-");
    course = base / "课程 一";
    Write(base / "outside/secret.txt", kSecret);
    Write(course / "config.xml", "<config/>");
    Write(course / "index.htm", "<html>home page</html>");
    Write(course / "001/index.html", "<html>chapter one</html>");
    Write(course / "001/data/media.xml", kMediaXml);
    Write(course / "001/data/mymedia.xml", kMediaXml);
    Write(course / "002/index.htm", "<html>chapter two</html>");
    Write(course / "名字 有空格.html", "<html>名字</html>");
    Write(course / "v.wmv", "wmv bytes");
    Write(course / "V.WMV", "upper-case wmv bytes");
    Write(course / "a.rm", "rm bytes");
    Write(course / "b.rmvb", "rmvb bytes");
    Write(course / "one.bin", "Z");
    Write(course / "empty.bin", "");
    Write(course / "big-media.xml", std::string(4 * 1024 * 1024 + 1, ' ') + kMediaXml);
    fs::create_directories(course / "empty-folder");
    {
      std::ofstream big(course / "big.mp4", std::ios::binary);
      for (std::uint64_t at : kBigMarks) {
        big.seekp(static_cast<std::streamoff>(at));
        big << BigMark(at);
      }
    }
    fs::resize_file(course / "big.mp4", kBigSize);  // sparse: no gigabyte on the disk
    fs::create_symlink("index.htm", course / "link-in");
    fs::create_symlink("../outside/secret.txt", course / "link-out");
    fs::create_symlink(base / "outside/secret.txt", course / "link-out-absolute");
    fs::create_directory_symlink("../outside", course / "folder-out");
    platform::ChildProcess::Start("mkfifo", {(course / "pipe").string()}).Wait(std::chrono::seconds(5));
    course = fs::canonical(course);
  }

  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
};

}  // namespace coursetest
