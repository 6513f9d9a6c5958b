// The bridge from FFmpeg's log to glog: whole lines, warning level and above.
#include "media/FfmpegLog.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Collects what reaches glog from the bridge.
class Lines : public google::LogSink {
 public:
  // Registered for the object's lifetime, so each test's own sink sees just what is logged while
  // it is in scope.
  Lines() { google::AddLogSink(this); }
  ~Lines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const std::tm*,
            const char* message, size_t length) override {
    const std::string text(message, length);
    // Other glog messages reach the sink too; those starting with the 8-character "ffmpeg: " are
    // kept, with it cut off, so "ffmpeg: next" is stored as "next".
    if (text.rfind("ffmpeg: ", 0) == 0) lines.emplace_back(severity, text.substr(8));
  }
  std::vector<std::pair<google::LogSeverity, std::string>> lines;
};

using Line = std::pair<google::LogSeverity, std::string>;

TEST(FfmpegLogTest, WholeLinesOfWarningsAndErrorsOnly) {
  recording::InitFFmpeg();
  Lines sink;
  // Without a newline the text must be held back until the next call ends the line, which gives
  // one entry, not two.
  av_log(nullptr, AV_LOG_ERROR, "first half, ");
  av_log(nullptr, AV_LOG_ERROR, "second half\n");
  av_log(nullptr, AV_LOG_INFO, "not for the log\n");
  av_log(nullptr, AV_LOG_DEBUG, "nor this\n");
  av_log(nullptr, AV_LOG_WARNING, "a warning %d\n", 7);
  const std::vector<Line> expected = {{google::GLOG_ERROR, "first half, second half"},
                                      {google::GLOG_WARNING, "a warning 7"}};
  EXPECT_EQ(expected, sink.lines);
}

TEST(FfmpegLogTest, AMessageLongerThanTheBufferEndsItsLine) {
  recording::InitFFmpeg();
  Lines sink;
  const std::string longText(3000, 'x');
  av_log(nullptr, AV_LOG_ERROR, "%s\n", longText.c_str());
  av_log(nullptr, AV_LOG_ERROR, "next\n");
  // Had the long message lost its newline without its line being ended, "next" would be joined to
  // the x's and one entry would be missing.
  ASSERT_EQ(2u, sink.lines.size());
  EXPECT_EQ(std::string::npos, sink.lines[0].second.find_first_not_of('x'));
  EXPECT_GT(sink.lines[0].second.size(), 900u);
  EXPECT_EQ("next", sink.lines[1].second);
}

}  // namespace
