// The editing run on recordings of unequal lengths with the real avcut and players that report
// each file's own length: a save that stops after the previews replaced the recordings leaves a
// session on the course as saved, so a later cut and its undo cut the recordings once only.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EditorSession.h"
#include "MediaFixture.h"
#include "NullPlaybackHost.h"
#include "TestFolder.h"
#include "media/MediaCheck.h"
#include "platform/player/fake_media_player.h"
#include "platform/process.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace clipeditor {
namespace {

// A player whose media lasts as long as the file's pictures.
struct FilePlayer : platform::player::FakeMediaPlayer {
  std::int64_t Open(const std::string& path, unsigned long window) override {
    lengthMs = std::llround(VideoSeconds(path) * 1000);
    return FakeMediaPlayer::Open(path, window);
  }
};

struct Host : IEditorHost {
  std::vector<std::string> told;
  int Message(const std::wstring&, const std::wstring& text, const std::wstring&, int) override {
    told.push_back(platform::ToUtf8(text));
    return 1;
  }
  void RunBusy(const std::wstring&, const std::wstring&, const std::function<void()>& task) override {
    std::thread(task).join();
  }
  void ReleaseThumbnails() override {}
  void ShowEdit() override {}
  void Quit(int) override {}
};

TEST(SessionOnRecordings, AHalfDoneSaveReloadsTheCourseAsSaved) {
  const fs::path root = FreshTestFolder("session_media_") / "课程" / "001";
  const std::string data = (root / "data").string() + "/";
  fs::create_directories(data);
  // The camera runs 0.16 s past the screen, as the recorders leave them.
  mediafixture::ClipSpec camera;
  camera.seconds = 6.16;
  mediafixture::ClipSpec screen = camera;
  screen.seconds = 6;
  screen.fps = 5;
  screen.sound = false;
  screen.videoOptions = mediafixture::ClipSpec::RecorderScreen();
  ASSERT_EQ(mediafixture::MakeClip(data + "video.mp4", camera), "");
  ASSERT_EQ(mediafixture::MakeClip(data + "screen.mp4", screen), "");
  std::ofstream(data + "tavixPresentation.xml")
      << "<presentation><properties><title>课</title><video>data/video.mp4</video><screen>data/screen.mp4</screen>"
         "<type>1</type></properties><slides/><chapters/></presentation>";

  bool mobileVideo = false;
  SessionSettings settings = DefaultSessionSettings(fs::path(platform::ProgramPath("avcut/avcut")).parent_path().parent_path().string(), "ffmpeg");
  settings.makeMobileVideo = [&](const std::string&) { return mobileVideo; };
  FilePlayer video, main;
  NullPlaybackHost playbackHost;
  Host host;
  EditorSession session(video, main, playbackHost, host, std::move(settings));
  std::string error;
  ASSERT_TRUE(session.Load(data, error)) << error;
  session.OpenPlayers();
  ASSERT_NEAR(session.Duration(), 6, 1e-6);

  session.CutArea(1.52, 2.36);
  ASSERT_EQ(session.History().Size(), 1u) << (host.told.empty() ? "" : host.told.back());
  session.Save();  // the recordings are replaced, then the mobile video fails
  ASSERT_EQ(host.told.back(), "手机视频生成失败。");
  EXPECT_NEAR(VideoSeconds(data + "video.mp4"), 6.16 - 0.84, 0.04 + 1e-6) << "saved: cut once, its tail kept";
  EXPECT_EQ(session.History().Size(), 0u) << "the history of the old recordings is gone";
  EXPECT_TRUE(session.FrameMap().AllKept());
  EXPECT_NEAR(session.Duration(), 6 - 0.84, 0.04 + 1e-6);

  // A cut and its undo on what is on disk now; then the save completes.
  session.CutArea(1.0, 1.4);
  ASSERT_EQ(session.History().Size(), 1u) << host.told.back();
  session.Undo();
  session.CutArea(2.5, 2.9);
  ASSERT_EQ(session.History().Index(), 0);
  mobileVideo = true;
  session.Save();
  EXPECT_EQ(host.told.back(), "保存完成！");
  for (const auto& [name, length] : {std::pair{"video.mp4", 6.16}, std::pair{"screen.mp4", 6.0}}) {
    const MediaCheck check = CheckMedia(data + name);
    EXPECT_EQ(check.video.decodeErrors, 0) << name;
    EXPECT_NEAR(check.video.durationSeconds, length - 0.84 - 0.4, 0.04 + 1e-6) << name;
  }
  // The kept flashes meet their tones: nothing was cut twice or out of step.
  const mediafixture::Decoded d = mediafixture::DecodeAll(data + "video.mp4");
  const std::vector<double> flashes = mediafixture::Flashes(d), tones = mediafixture::ToneOnsets(d);
  // 2 s went in the first cut; 6 s is in the camera's own tail.
  const std::vector<double> expected = {0, 1, 3 - 0.84, 4 - 0.84 - 0.4, 5 - 0.84 - 0.4, 6 - 0.84 - 0.4};
  ASSERT_EQ(flashes.size(), expected.size());
  for (size_t i = 0; i < flashes.size(); ++i) EXPECT_NEAR(flashes[i], expected[i], 0.02) << i;
  ASSERT_EQ(tones.size(), flashes.size());
  for (size_t i = 0; i < flashes.size(); ++i) EXPECT_NEAR(tones[i], flashes[i], 512.0 / 44100) << i;
}

}  // namespace
}  // namespace clipeditor
