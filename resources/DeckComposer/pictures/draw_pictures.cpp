// Draws DeckComposer's flat pictures (icon, dialog skins, progress bar, message icons) into a
// folder at build time, so every picture comes from this source. Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QImage>
#include <QPainter>

using namespace picturekit;

namespace {

const QColor kBrand(0x25, 0x91, 0xA7);
const QColor kBrandDark(0x1B, 0x6F, 0x80);
const QColor kGrey(0xF0, 0xF0, 0xF0);

bool DrawAll() {
  bool ok = true;
  {
    // The program's sign: a slide with a play mark.
    QImage icon = Blank(64, 64);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 64, 64), 14, kBrand);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 16, 44, 32), 3, 3);
    p.setBrush(kBrand);
    p.drawPolygon(QPolygonF({QPointF(27, 24), QPointF(39, 32), QPointF(27, 40)}));
    ok &= Save(icon, "logo");
  }
  ok &= Save(DialogBackground(), "msgbox_bkg");
  ok &= Save(CaptionBar(kBrand), "general_capt");
  ok &= Save(CloseButton(kGrey), "general_close");
  ok &= Save(NormalButton(kGrey, kBrand, kBrandDark), "general_normal");
  {
    QImage bar = Blank(8, 14);
    QPainter p(&bar);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 8, 14), 3, QColor(0xE4, 0xE4, 0xE4));
    ok &= Save(bar, "progress_bkg");
  }
  {
    QImage pos = Blank(8, 14);
    QPainter p(&pos);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 8, 14), 3, kBrand);
    ok &= Save(pos, "progress_pos");
  }
  ok &= Save(WarningIcon(), "popup_warning");
  ok &= Save(FailedIcon(), "popup_failed");
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
