/*
 * Fills the busy tip when it opens: sets the caption, sizes the dialog to its animation, centres
 * it on its owner and then starts the work.
 */
#include "AnimationTipDlg.h"

#include "OwnerPlacement.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {
constexpr int kCaptionHeight = 40;
}  // namespace

CAnimationTipDlg::CAnimationTipDlg() : BusyTaskDialog(L"LAYOUT:ANIMATION_TIP", "busy-tip-work", IDCANCEL) {}

void CAnimationTipDlg::OnInit() {
  if (Element* caption = FindChildByName("captionText"))
    caption->SetWindowText(QString::fromStdWString(caption_));
  if (auto* picture = FindChildByName2<AnimateImg>(QString::fromStdWString(animation_))) {
    // The tip takes the picture's size below the caption band.
    const QSize size = picture->ContentSize();
    resize(size.width(), size.height() + kCaptionHeight);
    picture->Move(QRect(QPoint(0, kCaptionHeight), size));
    picture->show();
    picture->Start();
  }
  // Centring follows the resize because it depends on the final size.
  CenterOnOwner(*this);
  StartWork();
}
