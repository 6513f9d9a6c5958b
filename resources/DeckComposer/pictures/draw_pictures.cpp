// Draws DeckComposer's flat pictures (icon, dialog skins, progress bar, message icons, the slide
// strip's frames and fixed pictures) into a folder at build time, so every picture comes from
// this source. Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QImage>
#include <QPainter>

using namespace picturekit;

namespace {

const QColor kBrand(0x25, 0x91, 0xA7);
const QColor kBrandDark(0x1B, 0x6F, 0x80);
const QColor kGrey(0xF0, 0xF0, 0xF0);
const QColor kWait(0xF5, 0xA6, 0x23);

// A 200 x 150 frame over a strip item: a border, and a dot in the corner when the slide has a
// time.
QImage StripFrame(const QColor& border, int width, bool dot) {
  QImage frame = Blank(200, 150);
  QPainter p(&frame);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, width));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(width / 2.0, width / 2.0, 200 - width, 150 - width));
  if (dot) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawEllipse(QPointF(186, 14), 6, 6);
  }
  return frame;
}

// A slide-sized grey picture: where a thumbnail is missing, and (with the end mark, the words
// "已是最后一页") as the next slide after the last.
QImage NoPicture(bool endMark) {
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(QColor(0xE8, 0xE8, 0xE8));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 2));
  p.drawRect(QRectF(20, 20, 360, 260));
  if (endMark) {  // shown as the next page after the last slide
    p.setPen(QColor(0x88, 0x88, 0x88));
    p.setFont(Font(28));
    p.drawText(QRectF(20, 20, 360, 260), Qt::AlignCenter, QStringLiteral("已是最后一页"));
  }
  return image;
}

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
  ok &= Save(MinimiseButton(kGrey), "sys_min");
  ok &= Save(MaximiseButton(kGrey), "sys_max");
  ok &= Save(RestoreButton(kGrey), "sys_restore");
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
  {
    QImage thumb = Blank(14, 14);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBrand, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1, 1, 12, 12));
    ok &= Save(thumb, "slider_thumb");
  }
  ok &= SaveFile(StripFrame(QColor(0xCC, 0xCC, 0xCC), 2, true), "thumb_frame_doted.png");
  ok &= SaveFile(StripFrame(kBrand, 4, true), "thumb_frame_play.png");
  ok &= SaveFile(StripFrame(kWait, 4, false), "thumb_frame_wait.png");
  ok &= SaveFile(StripFrame(QColor(0xCC, 0xCC, 0xCC), 2, false), "thumb_frame_ndot.png");
  ok &= SaveFile(StripFrame(kWait, 4, true), "thumb_frame_doted_wait.png");
  ok &= SaveFile(NoPicture(false), "screen.jpg");
  ok &= SaveFile(NoPicture(true), "lastPage.png");
  ok &= Save(WarningIcon(), "popup_warning");
  ok &= Save(FailedIcon(), "popup_failed");
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
