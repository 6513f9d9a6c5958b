// Draws ReelCutter's flat pictures (dialog skins, message icons, transport and window buttons,
// the busy animations, the ruler tip's backgrounds, menu skins) and the time line's pictures
// that the program opens by path, into a folder at build time (the thumbnails' fallback,
// screen.jpg, is DeckComposer's). Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QPainterPath>
#include <QtMath>

using namespace picturekit;

namespace {

// Paints a program's fixed pictures with QPainter and saves each under its own name, so those
// names and the frame order in a strip are what a loader relies on. main hands DrawAll to
// RunDrawer; DrawAll saves its pictures and then calls DrawTimeLinePictures, whose names go to
// SaveFile with their extension spelt out. TransportButton and NodeStrip fix the frames and
// colours and let a passed lambda draw the shape. Results are joined with &=, which doesn't
// short-circuit: after a failed save the remaining pictures are still drawn, and the total comes
// back false.
const QColor kBrand(0x25, 0x91, 0xA7);
const QColor kBrandDark(0x1B, 0x6F, 0x80);
const QColor kGrey(0xF0, 0xF0, 0xF0);
const QColor kIcon(0x45, 0x49, 0x4C);
const QColor kDisabled(0xB8, 0xBC, 0xC0);
const QColor kChapter(0xF5, 0x8A, 0x1F);
const QColor kThumb(0x25, 0x91, 0xA7);
const QColor kMark(0x6A, 0x5A, 0xCD);
const QColor kSelected(0xE1, 0x40, 0x40);

// A round transport button: normal, hover, pressed and disabled frames, the symbol drawn by
// `symbol` in the frame's colour.
QImage TransportButton(const std::function<void(QPainter&, QPointF, const QColor&)>& symbol) {
  return Strip(36, 36, 4, [&](QPainter& p, QRectF r, int f) {
    // Normal and disabled both fall through to white here; only the border and the symbol's colour
    // tell them apart.
    const QColor fill = f == 1 ? kBrand : f == 2 ? kBrandDark : QColor(0xFF, 0xFF, 0xFF);
    // Hover and pressed reuse the fill as border, so the disc shows no rim in those two frames.
    const QColor border = f == 3 ? QColor(0xDD, 0xDD, 0xDD) : f == 0 ? QColor(0xC8, 0xC8, 0xC8) : fill;
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The inset leaves a 33 px disc in the 36 px frame. The 1 px pen adds half a pixel outside it,
    // so a clear pixel remains at the edge.
    p.drawEllipse(r.adjusted(1.5, 1.5, -1.5, -1.5));
    // The border's pen and brush are still set at this point, so a symbol has to choose its own;
    // those in DrawAll switch the pen off and fill with the colour they are given.
    symbol(p, r.center(), f == 3 ? kDisabled : f == 0 ? kIcon : Qt::white);
  });
}

// Draws two blades crossing at c, each turned by open degrees to its own side, so the angle
// between them is twice open. All lengths scale with size: at 60 the pen is 6 wide, a blade runs
// from -13.2 to 54 and its loop sits at -22.8 with radius 9. The painter's state is restored, so
// callers can go on with their own pen.
void Scissors(QPainter& p, QPointF c, qreal size, qreal open, const QColor& color) {
  p.save();
  p.translate(c);
  p.setPen(QPen(color, size / 10, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  for (int side : {-1, 1}) {
    // Each side starts again from the unturned axes. Without this save and its restore the second
    // turn would add to the first, -open + open = 0, and that blade would lie flat.
    p.save();
    p.rotate(side * open);
    // Crossing at the pivot: the blade's other end carries the finger loop, on the far side.
    p.drawLine(QPointF(-size * 0.22, 0), QPointF(size * 0.9, 0));
    p.drawEllipse(QPointF(-size * 0.38, 0), size * 0.15, size * 0.15);
    p.restore();
  }
  p.restore();
}

// The busy animation of a cut: scissors opening and closing over a film strip that moves.
QImage ClipAnimation() {
  // Eight frames that loop without a jump: the holes move 5 px a frame, 40 px in a round, which is
  // two hole pitches, and the blades' angle has the same period.
  return Strip(400, 200, 8, [](QPainter& p, QRectF r, int f) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(r, Qt::white);
    const qreal y = r.top() + 80;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x3F, 0x44));
    p.drawRect(QRectF(r.left() + 40, y - 24, 320, 48));
    p.setBrush(Qt::white);
    for (int i = 0; i < 16; ++i) {
      // The remainder wraps a hole that leaves on the right back to the left: i = 15, f = 7 gives
      // 335, so 15. A hole at 315 sticks out past the strip's end, which doesn't show because it
      // is white on white.
      const qreal x = r.left() + 44 + std::fmod(i * 20 + f * 5, 320.0);
      p.drawRect(QRectF(x, y - 20, 8, 6));
      p.drawRect(QRectF(x, y + 14, 8, 6));
    }
    p.setPen(QPen(QColor(0xE1, 0x72, 0x72), 2, Qt::DashLine));
    p.drawLine(QPointF(r.left() + 200, y - 40), QPointF(r.left() + 200, y + 40));
    // Opens from 8 degrees at f = 0 to 26 at f = 4 and closes to about 15 at f = 7, so the step
    // into the next round is as large as the first one.
    const qreal open = 8 + 18 * std::abs(std::sin(f * M_PI / 8));
    Scissors(p, QPointF(r.left() + 160, y), 60, open, kBrand);
    p.setPen(QColor(0x65, 0x65, 0x60));
    p.setFont(Font(14));
    p.drawText(QRectF(r.left(), r.top() + 140, r.width(), 30), Qt::AlignCenter,
               QStringLiteral("正在剪切，请稍候…"));
  });
}

// The busy animation of a restore: an arrow turning back round a clock.
QImage RestoreAnimation() {
  // Each frame is turned 45 degrees further than the last, so eight make a full circle. The arc,
  // the head's place and the head's rotation all derive from f and must keep the same step.
  return Strip(400, 200, 8, [](QPainter& p, QRectF r, int f) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(r, Qt::white);
    const QPointF c(r.left() + 200, r.top() + 80);
    p.setPen(QPen(QColor(0xD5, 0xDA, 0xDE), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 46, 46);
    p.setPen(QPen(kBrand, 6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negative start moves the ring clockwise, and its 270 degrees trail counter-clockwise behind
    // the head.
    const int start = -f * 45 * 16;
    p.drawArc(QRectF(c.x() - 46, c.y() - 46, 92, 92), start, 270 * 16);
    const qreal a = qDegreesToRadians(-f * 45.0);
    // Screen y grows downwards, hence the minus before the sine: f = 2 gives -90 degrees and the
    // offset (0, 46), the ring's bottom, where the arc starts too.
    const QPointF tip = c + QPointF(46 * std::cos(a), -46 * std::sin(a));
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.save();
    p.translate(tip);
    // Positive angles turn clockwise here, the opposite of drawArc, so the sign differs from the
    // start angle. At f = 0 the head points down from three o'clock, along the movement.
    p.rotate(f * 45.0);
    p.drawPolygon(QPolygonF({QPointF(-12, 0), QPointF(12, 0), QPointF(0, 14)}));
    p.restore();
    p.setPen(QPen(kIcon, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(0, -26));
    p.drawLine(c, c + QPointF(18, 10));
    p.setPen(QColor(0x65, 0x65, 0x60));
    p.setFont(Font(14));
    p.drawText(QRectF(r.left(), r.top() + 140, r.width(), 30), Qt::AlignCenter,
               QStringLiteral("正在还原，请稍候…"));
  });
}

// The ruler tip's background: a dark rounded box with a notch at the top-left, where the tip
// points at its time.
QImage RulerTipBackground(int width) {
  QImage image = Blank(width, 26);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x33, 0x33, 0x33, 230));
  p.drawRoundedRect(QRectF(0, 4, width, 22), 4, 4);
  // The base at 4.5 reaches half a pixel into the box, which starts at 4, so no gap shows between
  // them.
  p.drawPolygon(QPolygonF({QPointF(8, 0), QPointF(16, 4.5), QPointF(4, 4.5)}));
  return image;
}

// A node strip of four frames (normal, selected thumbnail, selected chapter, hover) drawn by
// `shape` in the frame's colour.
QImage NodeStrip(int size, const QColor& normal,
                 const std::function<void(QPainter&, QRectF, const QColor&)>& shape) {
  return Strip(size, size, 4, [&](QPainter& p, QRectF r, int f) {
    // Indexed by frame, so it needs as many entries as the strip has frames. The two selected
    // frames share one colour; hover is the normal colour made a quarter brighter.
    const QColor colors[] = {normal, kSelected, kSelected, normal.lighter(125)};
    shape(p, r, colors[f]);
  });
}

bool DrawTimeLinePictures() {
  bool ok = true;
  {
    // The play head: a red marker pointing down at the ruler's bottom.
    QImage head = Blank(15, 20);
    QPainter p(&head);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x00, 0x00), 1));
    p.setBrush(QColor(0xFD, 0x00, 0x00));
    p.drawPolygon(QPolygonF({QPointF(1, 1), QPointF(14, 1), QPointF(14, 13), QPointF(7.5, 19),
                             QPointF(1, 13)}));
    ok &= SaveFile(head, "float_btn.png");
  }
  ok &= SaveFile(NodeStrip(16, kChapter,
                           [](QPainter& p, QRectF r, const QColor& c) {
                             // A flag on its pole.
                             p.setPen(QPen(c.darker(130), 1.5));
                             p.drawLine(QPointF(r.left() + 4, r.top() + 1), QPointF(r.left() + 4, r.bottom() - 1));
                             p.setPen(Qt::NoPen);
                             p.setBrush(c);
                             p.drawPolygon(QPolygonF({QPointF(r.left() + 4.5, r.top() + 1.5),
                                                      QPointF(r.right() - 1.5, r.top() + 5),
                                                      QPointF(r.left() + 4.5, r.top() + 9)}));
                           }),
                 "Time_Node.png");
  ok &= SaveFile(NodeStrip(14, kThumb,
                           [](QPainter& p, QRectF r, const QColor& c) {
                             // A small slide.
                             RoundBox(p, r.adjusted(1, 2.5, -1, -2.5), 2, c, c.darker(130));
                             p.setPen(Qt::NoPen);
                             p.setBrush(Qt::white);
                             p.drawRect(QRectF(r.left() + 4, r.top() + 5.5, 6, 1.5));
                           }),
                 "Thumb_Node.png");
  ok &= SaveFile(NodeStrip(14, kMark,
                           [](QPainter& p, QRectF r, const QColor& c) {
                             // A drop-shaped pin.
                             QPainterPath pin;
                             // Starts at the tip, goes up the left side to the top and comes down
                             // the mirrored right side. The outer control points lie 1 px outside
                             // the frame, but the curve itself stays about 2 px within it.
                             pin.moveTo(r.center().x(), r.bottom() - 0.5);
                             pin.cubicTo(r.left() - 1, r.top() + 6, r.left() + 2, r.top() + 0.5, r.center().x(), r.top() + 0.5);
                             pin.cubicTo(r.right() - 2, r.top() + 0.5, r.right() + 1, r.top() + 6, r.center().x(), r.bottom() - 0.5);
                             p.setPen(Qt::NoPen);
                             p.setBrush(c);
                             p.drawPath(pin);
                             p.setBrush(Qt::white);
                             p.drawEllipse(QPointF(r.center().x(), r.top() + 5), 2, 2);
                           }),
                 "Mark_Node.png");
  {
    // Where a cut was made: a dashed column from the ruler down, scissors in its lowest 15 px.
    QImage marker = Blank(15, 100);
    QPainter p(&marker);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE1, 0x72, 0x72), 1, Qt::DashLine));
    p.drawLine(QPointF(7.5, 0), QPointF(7.5, 85));
    Scissors(p, QPointF(3.5, 92.5), 10, 22, QColor(0xE1, 0x72, 0x72));
    ok &= SaveFile(marker, "CutHistoryMark.png");
  }
  {
    // An area's handle below the track, pointing up at its edge.
    QImage handle = Blank(12, 14);
    QPainter p(&handle);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(QColor(0x27, 0x27, 0x27));
    // Corners on half pixels let the 1 px border cover whole pixels, so the straight sides stay
    // sharp under antialiasing.
    p.drawPolygon(QPolygonF({QPointF(6, 0.5), QPointF(11.5, 6), QPointF(11.5, 13.5), QPointF(0.5, 13.5),
                             QPointF(0.5, 6)}));
    ok &= SaveFile(handle, "mark_point.png");
  }
  return ok;
}

bool DrawAll() {
  bool ok = true;
  {
    // The program's sign: a film frame cut through, bold enough for the 24 px caption.
    QImage icon = Blank(64, 64);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 64, 64), 14, kBrand);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 16, 20, 32), 3, 3);
    p.drawRoundedRect(QRectF(34, 16, 20, 32), 3, 3);
    p.setBrush(kBrand);
    for (int i = 0; i < 3; ++i) {
      // Holes at y 20, 29 and 38, inside the frames' 16 to 48. The columns at x 13 and 47 mirror
      // each other about the middle at 32.
      p.drawRect(QRectF(13, 20 + i * 9, 4, 5));
      p.drawRect(QRectF(47, 20 + i * 9, 4, 5));
    }
    p.setPen(QPen(Qt::white, 3, Qt::DashLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 8), QPointF(32, 56));
    ok &= Save(icon, "logo");
  }
  ok &= Save(DialogBackground(), "msgbox_bkg");
  ok &= Save(CaptionBar(kBrand), "general_capt");
  ok &= Save(CloseButton(kGrey), "general_close");
  ok &= Save(NormalButton(kGrey, kBrand, kBrandDark), "general_normal");
  ok &= Save(MinimiseButton(kGrey), "sys_min");
  ok &= Save(MaximiseButton(kGrey), "sys_max");
  ok &= Save(RestoreButton(kGrey), "sys_restore");
  ok &= Save(WarningIcon(), "popup_warning");
  ok &= Save(QuestionIcon(kBrand), "popup_question");
  ok &= Save(SucceededIcon(), "popup_successed");

  ok &= Save(TransportButton([](QPainter& p, QPointF c, const QColor& col) {
               p.setPen(Qt::NoPen);
               p.setBrush(col);
               // The corners' mean x is 0, so the triangle looks centred though it reaches 8 to
               // the right and only 4 to the left.
               p.drawPolygon(QPolygonF({c + QPointF(-4, -7), c + QPointF(8, 0), c + QPointF(-4, 7)}));
             }),
             "btn_play");
  ok &= Save(TransportButton([](QPainter& p, QPointF c, const QColor& col) {
               p.setPen(Qt::NoPen);
               p.setBrush(col);
               p.drawRect(QRectF(c + QPointF(-6, -7), QSizeF(4, 14)));
               p.drawRect(QRectF(c + QPointF(2, -7), QSizeF(4, 14)));
             }),
             "btn_pause");
  ok &= Save(TransportButton([](QPainter& p, QPointF c, const QColor& col) {
               p.setPen(Qt::NoPen);
               p.setBrush(col);
               p.drawRect(QRectF(c + QPointF(-6, -6), QSizeF(12, 12)));
             }),
             "btn_stop");
  for (int dir : {-1, 1}) {
    ok &= Save(TransportButton([dir](QPainter& p, QPointF c, const QColor& col) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(col);
                 // Two arrow heads in a row: offsets -5 and 3 give -7 to 1 and 1 to 9, so the
                 // first tip touches the second base. dir = -1 mirrors both for the backward
                 // button.
                 for (qreal o : {-5.0, 3.0})
                   p.drawPolygon(QPolygonF({c + QPointF(dir * (o - 2), -6), c + QPointF(dir * (o + 6), 0),
                                            c + QPointF(dir * (o - 2), 6)}));
               }),
               dir < 0 ? "btn_prev_second" : "btn_next_second");
  }

  ok &= Save(ClipAnimation(), "animation_tip");
  ok &= Save(RestoreAnimation(), "animation_restore");
  ok &= Save(RulerTipBackground(52), "layerdtip_bk1");
  ok &= Save(RulerTipBackground(66), "layerdtip_bk2");
  {
    // The thumbnail's time icon: a small clock.
    QImage clock = Blank(12, 12);
    QPainter p(&clock);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1.2));
    p.drawEllipse(QRectF(0.8, 0.8, 10.4, 10.4));
    p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(6, 6), QPointF(8.5, 7.5)}));
    ok &= Save(clock, "thumb_icon");
  }
  ok &= Save(Strip(202, 152, 3,
                   [](QPainter& p, QRectF r, int f) {
                     p.setPen(QPen(f == 0 ? QColor(0xC1, 0xC1, 0xC1) : kBrand, 1));
                     p.setBrush(Qt::NoBrush);
                     p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
                   }),
             "thumb_frame");
  ok &= Save(Strip(30, 30, 2,
                   [](QPainter& p, QRectF r, int f) {
                     if (f == 1) RoundBox(p, r, 3, kBrand);
                   }),
             "menu_item");
  // The menus' icons: cut, cut all, add chapter, rename, delete, restore, change time.
  ok &= Save(Strip(16, 16, 7,
                   [](QPainter& p, QRectF r, int f) {
                     const QPointF o = r.topLeft();
                     p.setPen(QPen(kIcon, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                     p.setBrush(Qt::NoBrush);
                     switch (f) {
                       // The pivot is left of the middle, at 5, because the blades reach 9 to the
                       // right and the loops only 5.3 to the left.
                       case 0: Scissors(p, o + QPointF(5, 8), 10, 22, kIcon); break;
                       case 1:
                         Scissors(p, o + QPointF(5, 5), 8, 22, kIcon);
                         Scissors(p, o + QPointF(5, 11), 8, 22, kIcon);
                         break;
                       case 2:
                         p.drawLine(o + QPointF(8, 3), o + QPointF(8, 13));
                         p.drawLine(o + QPointF(3, 8), o + QPointF(13, 8));
                         break;
                       case 3:
                         p.drawPolygon(QPolygonF({o + QPointF(3, 13), o + QPointF(3.5, 10), o + QPointF(11, 2.5),
                                                  o + QPointF(13.5, 5), o + QPointF(6, 12.5)}));
                         break;
                       case 4:
                         p.drawRect(QRectF(o + QPointF(4, 5), QSizeF(8, 9)));
                         p.drawLine(o + QPointF(2.5, 4), o + QPointF(13.5, 4));
                         p.drawLine(o + QPointF(6.5, 2), o + QPointF(9.5, 2));
                         break;
                       case 5:
                         // Starts at twelve o'clock and runs 270 degrees counter-clockwise to
                         // three, leaving the top-right quarter open. The arrow's tip at (8, 2.5)
                         // is the arc's start.
                         p.drawArc(QRectF(o + QPointF(2.5, 2.5), QSizeF(11, 11)), 90 * 16, 270 * 16);
                         p.drawPolyline(QPolygonF({o + QPointF(5, 1), o + QPointF(8, 2.5), o + QPointF(5, 5)}));
                         break;
                       default:
                         p.drawEllipse(QRectF(o + QPointF(2, 2), QSizeF(12, 12)));
                         p.drawPolyline(QPolygonF({o + QPointF(8, 4.5), o + QPointF(8, 8), o + QPointF(10.5, 9.5)}));
                     }
                   }),
             "menu_icons");
  {
    // The guide's close button: a white cross on a dark disc.
    ok &= Save(Strip(32, 32, 3,
                     [](QPainter& p, QRectF r, int f) {
                       p.setPen(Qt::NoPen);
                       p.setBrush(f == 0 ? QColor(0, 0, 0, 120) : f == 1 ? QColor(0, 0, 0, 170) : QColor(0, 0, 0, 210));
                       p.drawEllipse(r.adjusted(1, 1, -1, -1));
                       p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                       const QPointF c = r.center();
                       p.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
                       p.drawLine(c + QPointF(6, -6), c + QPointF(-6, 6));
                     }),
               "guide_close");
  }
  {
    // The empty chapter page's picture: a list with a flag.
    QImage empty = Blank(96, 72);
    QPainter p(&empty);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(4, 4, 88, 64), 6, Qt::white, QColor(0xD0, 0xD4, 0xD8));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE2, 0xE6, 0xEA));
    // Rows at y 16, 32 and 48. They begin at x 30 to clear the flag, which ends at 27.
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(30, 16 + i * 16, 50, 7), 3, 3);
    p.setPen(QPen(kChapter.darker(120), 2));
    p.drawLine(QPointF(16, 14), QPointF(16, 56));
    p.setPen(Qt::NoPen);
    p.setBrush(kChapter);
    p.drawPolygon(QPolygonF({QPointF(17, 14), QPointF(27, 19), QPointF(17, 24)}));
    ok &= Save(empty, "chapter_empty");
  }
  ok &= DrawTimeLinePictures();
  return ok;
}

}  // namespace

// RunDrawer's return value becomes the exit status of the build step.
int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
