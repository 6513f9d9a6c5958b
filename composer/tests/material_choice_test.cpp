// What "导入" accepts: both files chosen, a video that plays in browsers, a course folder made.
#include <gtest/gtest.h>

#include "ComposerFixture.h"
#include "MaterialChoice.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using namespace composer_test;

// Runs AcceptMaterial over a table of choices and checks the verdict, the state and the disk
// together. A refusal puts its reason beside the choice at fault, stores no path and makes no
// folder. An accepted pair stores both paths and creates the course with its chapter. The folder
// made by the accepted row is then used again to provoke the failure message.
TEST(AcceptMaterial, TableOfChoices) {
  const fs::path root = FreshTestFolder("material_");
  const std::wstring program = platform::FromUtf8(MakeProgramFolder(root).string());
  const fs::path good = root / "good.mp4";
  MakeClip(good, kH264Aac);
  const fs::path mp3 = root / "mp3.mp4";
  // The picture is ordinary H.264 in an mp4 file, so the sound alone is the reason for refusal.
  MakeClip(mp3, kVideo + kSound + "-c:v libx264 -pix_fmt yuv420p -c:a libmp3lame");
  // No file is written at this path; the accepted row passes with the name alone.
  const std::wstring deck = platform::FromUtf8((root / "deck.pptx").string());
  const std::wstring video = platform::FromUtf8(good.string());
  struct Case {
    const char* name;
    std::wstring presentation, video;
    bool accepted;
    std::wstring presentationText, videoText;
  } cases[] = {
      {"nothing chosen", L"", L"", false, L"*您未选择PPT", L"*您未选择视频"},
      {"no deck", L"", video, false, L"*您未选择PPT", L""},
      {"no video", deck, L"", false, L"", L"*您未选择视频"},
      {"mp3 sound", deck, platform::FromUtf8(mp3.string()), false, L"", L"*音频不是aac"},
      {"accepted", deck, video, true, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    composer::ComposerState state;
    state.programFolder = program;
    // Each row has its own course folder, so one row's result can't affect the next.
    state.courseFolder = platform::FromUtf8((root / c.name).string());
    const composer::MaterialVerdict verdict = composer::AcceptMaterial(state, c.presentation, c.video);
    EXPECT_EQ(verdict.accepted, c.accepted);
    EXPECT_EQ(verdict.presentationText, c.presentationText);
    EXPECT_EQ(verdict.videoText, c.videoText);
    EXPECT_EQ(verdict.message, L"");
    EXPECT_EQ(fs::exists(root / c.name / "001/index.html"), c.accepted);
    EXPECT_EQ(state.videoPath, c.accepted ? c.video : L"");
    EXPECT_EQ(state.presentationPath, c.accepted ? c.presentation : L"");
  }
  // A course folder that exists already: the message, nothing stored.
  composer::ComposerState state;
  state.programFolder = program;
  // This state is new and has not made the folder itself, so the existing one is refused.
  state.courseFolder = platform::FromUtf8((root / "accepted").string());
  EXPECT_EQ(composer::AcceptMaterial(state, deck, video).message, L"创建课程文件夹失败。");
  EXPECT_EQ(state.videoPath, L"");
}

}  // namespace
