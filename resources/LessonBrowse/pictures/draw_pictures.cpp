// Draws LessonBrowse's flat pictures (icon, about logo, dialog skins) into a folder at build
// time, so every picture comes from this source. Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <functional>

using namespace picturekit;

namespace {

const QColor kBrand(0x25, 0x91, 0xA7);
const QColor kBrandDark(0x1B, 0x6F, 0x80);
const QColor kGrey(0xF0, 0xF0, 0xF0);

// The program's sign: a page with a play mark, in a box of `size`.
void DrawSign(QPainter& p, const QRectF& box) {
  // The offsets below are laid out for a 64-unit box and scaled by s. A 64-wide box gives s = 1,
  // while the 56-wide box of the about logo gives 0.875, so the corner radius 14 becomes 12.25.
  // Only the width is measured, so a box that isn't square would draw the page out of place.
  const qreal s = box.width() / 64;
  RoundBox(p, box, 14 * s, kBrand);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(box.left() + 14 * s, box.top() + 12 * s, 36 * s, 40 * s), 4 * s, 4 * s);
  p.setBrush(kBrand);
  p.drawPolygon(QPolygonF({QPointF(box.left() + 27 * s, box.top() + 22 * s),
                           QPointF(box.left() + 41 * s, box.top() + 32 * s),
                           QPointF(box.left() + 27 * s, box.top() + 42 * s)}));
}

bool DrawAll() {
  // The &= still evaluates its right side once ok is false, so one failed save doesn't stop the
  // later pictures, and the failure stays in the result.
  bool ok = true;
  {
    QImage icon = Blank(64, 64);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    DrawSign(p, QRectF(0, 0, 64, 64));
    ok &= Save(icon, "logo");
  }
  {
    QImage logo = Blank(64, 64);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    // The sign starts at 4 and ends at 60, which leaves a margin of 4 pixels on each side.
    DrawSign(p, QRectF(4, 4, 56, 56));
    ok &= Save(logo, "about_logo");
  }
  ok &= Save(DialogBackground(), "msgbox_bkg");
  ok &= Save(CaptionBar(kBrand), "general_capt");
  ok &= Save(CloseButton(kGrey), "general_close");
  ok &= Save(NormalButton(kGrey, kBrand, kBrandDark), "general_normal");
  ok &= Save(Strip(20, 20, 3,
                   [](QPainter& p, QRectF r, int f) {
                     // Frame 0 gets no underline; frames 1 and 2 differ only in its colour.
                     if (f == 0) return;
                     p.setPen(QPen(f == 1 ? kBrand : kBrandDark, 1));
                     p.drawLine(QPointF(r.left(), r.bottom() - 1.5), QPointF(r.right(), r.bottom() - 1.5));
                   }),
             "btn_text");
  {
    QImage icon = Blank(30, 30);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF2, 0xA2, 0x2C));
    p.drawEllipse(QRectF(1, 1, 28, 28));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 8), QPointF(15, 17));
    // The point takes the pen's width and round cap, so it shows as a dot 3 pixels across. The
    // stroke above ends at 18.5 with its cap and the dot starts at 20.5, which keeps a gap of 2.
    p.drawPoint(QPointF(15, 22));
    ok &= Save(icon, "popup_warning");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
