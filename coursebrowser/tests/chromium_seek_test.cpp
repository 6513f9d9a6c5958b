// A real browser against the server: headless Chromium loads a course page whose H.264 video
// (made here from lavfi by the ffmpeg tool) seeks to 3 s; the page shows where it got to and
// reports it back by loading "/report/<text>". Seeking needs the server's byte ranges.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ServerFixture.h"
#include "platform/machine_info.h"

namespace coursetest {
namespace {

constexpr const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<video id="v" src="%E8%A7%86%E9%A2%91%20one.mp4" preload="auto" muted></video><p id="result">waiting</p>
<script>
const v = document.getElementById('v');
function report(text) {
  document.getElementById('result').textContent = text;
  new Image().src = '/report/' + encodeURIComponent(text);
}
v.addEventListener('loadedmetadata', () => { v.currentTime = 3; });
v.addEventListener('seeked', () => report('seeked ' + v.currentTime.toFixed(2) + ' of ' + v.duration.toFixed(2)));
v.addEventListener('error', () => report('error ' + (v.error && v.error.code)));
</script></body></html>
)";

class Chromium : public ServerTest {};

TEST_F(Chromium, AVideoOfTheCourseSeeksThroughRanges) {
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "chromium is not installed (scripts/packages.txt)";
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  const fs::path folder = course_.course / "seek";
  CourseFixture::Write(folder / "page.html", kPage);
  QProcess ffmpeg;
  // Noise, losslessly coded, makes a file of some megabytes with its index at the end: the
  // browser cannot take it in one read before it seeks.
  ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc2=duration=4:size=320x240:rate=25,noise=alls=60:allf=t", "-c:v", "libx264",
                          "-preset", "ultrafast", "-crf", "0", "-pix_fmt", "yuv420p", "-g", "25",
                          QString::fromStdString((folder / "视频 one.mp4").string())});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000));
  ASSERT_EQ(ffmpeg.exitCode(), 0);
  ASSERT_NO_FATAL_FAILURE(StartServer());

  const fs::path profile = course_.base / "chromium-profile";  // new and empty
  QStringList args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                      "--user-data-dir=" + QString::fromStdString(profile.string())};
  if (platform::UserName() == "root") args << "--no-sandbox";  // Chromium refuses root otherwise
  args << QString("http://127.0.0.1:%1/seek/page.html").arg(port_);
  QProcess browser;
  browser.setStandardOutputFile(QProcess::nullDevice());
  browser.setStandardErrorFile(QProcess::nullDevice());
  browser.start("/usr/bin/chromium", args);
  ASSERT_TRUE(browser.waitForStarted(10000));

  std::string report;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (report.empty() && std::chrono::steady_clock::now() < deadline) {
    for (const webserver::ReplyRecord& record : Records()) {
      if (record.target.rfind("/report/", 0) == 0) report = record.target.substr(8);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  browser.terminate();
  if (!browser.waitForFinished(10000)) browser.kill();
  browser.waitForFinished(5000);

  EXPECT_EQ(report, "seeked%203.00%20of%204.00");
  int partial = 0;
  for (const webserver::ReplyRecord& record : Records()) {
    std::printf("%s %s -> %d\n", record.method.c_str(), record.target.c_str(), record.status);
    if (record.target == "/seek/page.html") {
      EXPECT_EQ(record.status, 200);
    }
    if (record.target.find(".mp4") != std::string::npos) {
      EXPECT_EQ(record.target, "/seek/%E8%A7%86%E9%A2%91%20one.mp4");
      EXPECT_TRUE(record.status == 206 || record.status == 200) << record.status;
      partial += record.status == 206;
    }
  }
  // At least the start and the index at the end, each a range of its own.
  EXPECT_GE(partial, 2) << "the video was not read in ranges";
}

}  // namespace
}  // namespace coursetest
