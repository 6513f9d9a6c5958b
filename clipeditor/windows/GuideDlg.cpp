/*
 * Runs the guide as two nested modal dialogs: the shade covers the main window, opens the video
 * dialog over itself and ends once that one returns. The player comes from a factory passed down
 * from the shade, and without a playable video the guide still opens, just empty.
 */
#include "GuideDlg.h"

#include <QMetaObject>
#include <QTimer>
#include <sys/stat.h>

#include <glog/logging.h>

#include "OwnerPlacement.h"
#include "platform/folders.h"
#include "platform/ui/realwnd.h"

using namespace platform::ui;

std::string GuideVideoPath() { return platform::ProgramFolder() + "/uires/image/guide.mp4"; }

bool IsGuideInstalled() {
  struct stat st {};
  // A directory or an empty file counts as not installed.
  return ::stat(GuideVideoPath().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::unique_ptr<platform::player::IMediaPlayer> MakeGuidePlayer() {
  return std::make_unique<platform::player::PlayerRecord>();
}

GuideDlg::GuideDlg(GuidePlayerFactory makePlayer)
    : HostDialog(L"LAYOUT:XML_GUIDE"), makePlayer_(std::move(makePlayer)) {
  OnCommand("btn_guide_close", [this] { EndDialog(IDCANCEL); });
}

GuideDlg::~GuideDlg() {
  // The player draws into a child's native window, so it is closed before the base destructor
  // takes the children down.
  if (player_) player_->Close();
}

void GuideDlg::OnInit() {
  CenterOnOwner(*this);
  auto* video = FindChildByName2<RealWnd>("guideflash");
  if (!video || !IsGuideInstalled() || !makePlayer_) {
    LOG(WARNING) << "guide: nothing to play (" << GuideVideoPath() << ")";
    return;
  }
  player_ = makePlayer_();
  // A result of zero or less means failure; the player is then dropped so that Player() gives
  // null.
  if (player_->Open(GuideVideoPath(), video->NativeId()) <= 0) {
    LOG(WARNING) << "guide: cannot open " << GuideVideoPath();
    player_.reset();
    return;
  }
  player_->Play();
}

SShadowDlg::SShadowDlg(GuidePlayerFactory makePlayer)
    : HostDialog(L"LAYOUT:XML_SHADOW"), makePlayer_(std::move(makePlayer)) {}

SShadowDlg::~SShadowDlg() = default;

void SShadowDlg::OnInit() {
  if (QWidget* owner = parentWidget()) {
    const QRect covered = owner->window()->geometry();  // the main window is frameless
    setFixedSize(covered.size());
    move(covered.topLeft());
  }
  // The guide opens once the shade's own modal run has started.
  QMetaObject::invokeMethod(this, [this] { RunGuide(); }, Qt::QueuedConnection);
}

void SShadowDlg::RunGuide() {
  guide_ = std::make_unique<GuideDlg>(makePlayer_);
  guide_->DoModal(this);
  guide_.reset();
  EndDialog(IDCANCEL);
}
