// Which videos go into a course as they are: every video stream H.264, every sound stream AAC.
#include <gtest/gtest.h>

#include "ComposerFixture.h"
#include "TestFolder.h"
#include "VideoCodecs.h"
#include "platform/text.h"

namespace {

using namespace composer_test;

TEST(CheckVideoCodecs, TableOfClips) {
  const fs::path root = FreshTestFolder("codecs_");
  const std::string h264 = "-c:v libx264 -pix_fmt yuv420p ";
  struct Case {
    const char* name;
    std::string ffmpeg;  // empty: the file is written as text
    std::wstring warning;
  } cases[] = {
      {"h264_aac.mp4", kH264Aac, L""},
      {"h264_mp3.mp4", kVideo + kSound + h264 + "-c:a libmp3lame", L"*音频不是aac"},
      {"silent.mp4", kVideo + h264, L"*没有发现音视频流"},
      {"sound_only.mp4", kSound + "-c:a aac", L"*没有发现音视频流"},
      {"mpeg4_aac.mp4", kVideo + kSound + "-c:v mpeg4 -c:a aac", L"*视频不是h264"},
      // Two video streams, the second MPEG-4: browsers play the first, but the course is refused.
      {"h264_mpeg4.mp4",
       kVideo + kVideo + kSound + "-map 0:v -map 1:v -map 2:a -c:v:0 libx264 -pix_fmt yuv420p "
                                  "-c:v:1 mpeg4 -c:a aac",
       L"*视频不是h264"},
      {"mpeg4_h264.mp4",
       kVideo + kVideo + kSound + "-map 0:v -map 1:v -map 2:a -c:v:0 mpeg4 -c:v:1 libx264 "
                                  "-pix_fmt yuv420p -c:a aac",
       L"*视频不是h264"},
      {"text.mp4", "", L"*打开输入流失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = root / c.name;
    if (c.ffmpeg.empty()) Touch(clip, "this is no video at all\n");
    else MakeClip(clip, c.ffmpeg);
    std::wstring warning = L"earlier text";
    EXPECT_EQ(composer::CheckVideoCodecs(platform::FromUtf8(clip.string()), &warning),
              c.warning.empty());
    EXPECT_EQ(warning, c.warning);
  }
  std::wstring warning;
  EXPECT_FALSE(composer::CheckVideoCodecs(platform::FromUtf8((root / "none.mp4").string()), &warning));
  EXPECT_EQ(warning, L"*打开输入流失败");
}

}  // namespace
