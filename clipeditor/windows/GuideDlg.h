// The guide: SShadowDlg shades the main window and opens GuideDlg over it, which plays the
// demonstration video <program folder>/uires/image/guide.mp4 when it is installed. The close
// button ends both.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/player/media_player.h"
#include "platform/ui/host.h"

std::string GuideVideoPath();
// The main window hides "查看演示动画" when this is false.
bool IsGuideInstalled();

using GuidePlayerFactory = std::function<std::unique_ptr<platform::player::IMediaPlayer>()>;
// A libvlc PlayerRecord.
std::unique_ptr<platform::player::IMediaPlayer> MakeGuidePlayer();

class GuideDlg : public platform::ui::HostDialog {
 public:
  explicit GuideDlg(GuidePlayerFactory makePlayer = MakeGuidePlayer);
  ~GuideDlg() override;
  // The player of the video, null when nothing plays.
  platform::player::IMediaPlayer* Player() const { return player_.get(); }

 protected:
  void OnInit() override;

 private:
  GuidePlayerFactory makePlayer_;
  std::unique_ptr<platform::player::IMediaPlayer> player_;
};

class SShadowDlg : public platform::ui::HostDialog {
 public:
  explicit SShadowDlg(GuidePlayerFactory makePlayer = MakeGuidePlayer);
  ~SShadowDlg() override;
  // The guide while it shows, else null.
  GuideDlg* Guide() const { return guide_.get(); }

 protected:
  void OnInit() override;

 private:
  void RunGuide();
  GuidePlayerFactory makePlayer_;
  std::unique_ptr<GuideDlg> guide_;
};
