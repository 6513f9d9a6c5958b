// Draws PatchFetch's pictures (notice and download backgrounds, logo, buttons, message box)
// into a folder at build time, so every picture comes from this source.
// Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

using namespace picturekit;

namespace {

const QColor kNight(0x0D, 0x26, 0x36);
const QColor kDeep(0x15, 0x43, 0x5A);
const QColor kCyan(0x5C, 0xDA, 0xF1);
const QColor kAction(0x1F, 0xA7, 0xC4);
const QColor kMuted(0x8C, 0xA0, 0xA6);

// Despite the name, only frame 1 is lightened, by 15 percent; any frame other than 0 and 1 is
// darkened, its brightness divided by 1.2. For kAction, whose brightest channel is 196, that gives
// about 225 and 163. A strip with a fourth frame must pick that colour itself, or it would look
// like frame 2.
QColor Lighter(const QColor& c, int frame) {
  return frame == 0 ? c : frame == 1 ? c.lighter(115) : c.darker(120);
}

// The night sky behind both windows: a gradient with soft rings of light.
void Sky(QPainter& p, const QRectF& r, const QPointF& glow) {
  QLinearGradient sky(r.topLeft(), r.bottomRight());
  sky.setColorAt(0, kNight);
  sky.setColorAt(1, kDeep);
  p.fillRect(r, sky);
  // The light fades out at 0.6 of the width from the glow, so 318 pixels for a picture 530 wide.
  // It is translucent and has to be painted after the sky, which would otherwise cover it.
  QRadialGradient light(glow, r.width() * 0.6);
  light.setColorAt(0, QColor(0x5C, 0xDA, 0xF1, 70));
  light.setColorAt(1, Qt::transparent);
  p.fillRect(r, light);
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 4; ++i) {
    // Rings weaken as they grow: alpha is 30, 24, 18 and 12 at radii 60, 120, 180 and 240. A sixth
    // ring would have alpha 0 and a seventh a negative, invalid one, so a higher loop limit needs
    // a new formula.
    p.setPen(QPen(QColor(0x5C, 0xDA, 0xF1, 36 - i * 6), 1.5));
    p.drawEllipse(glow, 60.0 * i, 60.0 * i);
  }
}

// An upward arrow over a cloud, the sign of an update.
void CloudArrow(QPainter& p, const QPointF& c, qreal s) {
  QPainterPath cloud;
  // The shapes overlap, and the default odd-even rule would leave holes where two of them cross.
  // Winding fill keeps the cloud solid.
  cloud.setFillRule(Qt::WindingFill);
  cloud.addEllipse(QPointF(c.x() - 0.45 * s, c.y() + 0.1 * s), 0.35 * s, 0.3 * s);
  cloud.addEllipse(QPointF(c.x(), c.y() - 0.12 * s), 0.45 * s, 0.42 * s);
  cloud.addEllipse(QPointF(c.x() + 0.48 * s, c.y() + 0.1 * s), 0.33 * s, 0.3 * s);
  // The flat base ends at 0.4 * s below the centre, exactly where the two side ellipses end, so
  // the cloud has a level underside.
  cloud.addRoundedRect(QRectF(c.x() - 0.78 * s, c.y() + 0.05 * s, 1.56 * s, 0.35 * s), 0.17 * s,
                       0.17 * s);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawPath(cloud.simplified());
  p.setPen(QPen(kAction, 0.1 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(c.x(), c.y() + 0.3 * s), QPointF(c.x(), c.y() - 0.25 * s));
  // The head's tip is the same point as the top of the shaft, so both must move together if the
  // arrow is resized.
  p.drawPolyline(QPolygonF({QPointF(c.x() - 0.2 * s, c.y() - 0.05 * s),
                            QPointF(c.x(), c.y() - 0.25 * s),
                            QPointF(c.x() + 0.2 * s, c.y() - 0.05 * s)}));
}

bool DrawAll() {
  bool ok = true;
  {
    QImage top = Blank(530, 244);
    QPainter p(&top);
    p.setRenderHint(QPainter::Antialiasing);
    // The glow sits near the top right corner, so the larger rings run off the picture and are
    // clipped.
    Sky(p, top.rect(), QPointF(470, 40));
    ok &= Save(top, "main_top");
  }
  {
    QImage logo = Blank(67, 67);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 67, 67);
    fill.setColorAt(0, kCyan);
    fill.setColorAt(1, kAction);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(1, 1, 65, 65), 14, 14);
    p.setPen(Qt::white);
    p.setFont(Font(42, true));
    // The rectangle keeps the picture's height but starts at -2, which lifts the centred letter by
    // 2 pixels.
    p.drawText(QRectF(0, -2, 67, 67), Qt::AlignCenter, "V");
    ok &= Save(logo, "logo");
  }
  ok &= Save(Strip(22, 22, 4,
                   [](QPainter& p, QRectF r, int f) {
                     // Frame 1 gets a pale wash and frame 2 a dark one behind the cross. Frames 0
                     // and 3 have no wash and differ only in the strength of the cross.
                     if (f == 1 || f == 2) {
                       p.setPen(Qt::NoPen);
                       p.setBrush(f == 1 ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 60));
                       p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
                     }
                     // Disabled (while the download runs): faded.
                     p.setPen(QPen(QColor(0xE8, 0xF6, 0xF9, f == 3 ? 90 : 255), 2, Qt::SolidLine, Qt::RoundCap));
                     // Working from the frame's own centre keeps the cross, 10 units each way, in
                     // place wherever the frame lies.
                     const QPointF c = r.center();
                     p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
                     p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
                   }),
             "btn_close");
  // Each pair holds its name as a const char*, so both have the same type although the names
  // differ in length; the list needs that to compile.
  for (const auto& [name, color] : {std::pair{"btn_ok", kAction}, std::pair{"btn_cancel", kMuted}}) {
    // A lambda can't capture a structured binding before C++20, so the colour is copied into a
    // plain variable first.
    const QColor base = color;
    ok &= Save(Strip(12, 57, 3, [base](QPainter& p, QRectF r, int f) { p.fillRect(r, Lighter(base, f)); }),
               name);
  }
  {
    QImage bkg = Blank(529, 377);
    QPainter p(&bkg);
    p.setRenderHint(QPainter::Antialiasing);
    Sky(p, bkg.rect(), QPointF(264, 140));
    // Drawn after the sky so that it stays on top, with its centre 10 pixels below the glow's.
    CloudArrow(p, QPointF(264, 150), 120);
    ok &= Save(bkg, "download_bkg");
  }
  {
    QImage bar = Blank(8, 10);
    bar.fill(QColor(0x0A, 0x1C, 0x28));
    ok &= Save(bar, "progress_bkg");
    QImage pos = Blank(8, 10);
    QPainter p(&pos);
    // The gradient runs from top to bottom only, so every column of the picture is the same and it
    // can be repeated or stretched sideways without a seam.
    QLinearGradient fill(0, 0, 0, 10);
    fill.setColorAt(0, kCyan);
    fill.setColorAt(1, kAction);
    p.fillRect(pos.rect(), fill);
    ok &= Save(pos, "progress_pos");
  }
  ok &= Save(Strip(279, 56, 4,
                   [](QPainter& p, QRectF r, int f) {
                     p.setPen(Qt::NoPen);
                     // Frame 3 takes its grey here because Lighter would give it the same dark
                     // shade as frame 2.
                     p.setBrush(f == 3 ? QColor(0x6A, 0x7A, 0x84) : Lighter(kAction, f));
                     // The inset takes 2 off the height, 56 to 54, so a radius of 27 turns both
                     // ends into half circles.
                     p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 27, 27);
                     p.setPen(Qt::white);
                     p.setFont(Font(22, true));
                     p.drawText(r, Qt::AlignCenter, QStringLiteral("启动新版本"));
                   }),
             "btn_run");
  {
    ok &= Save(DialogBackground(), "msgbox_bkg");
    QImage capt = Blank(24, 40);
    QPainter c(&capt);
    QLinearGradient fill(0, 0, 24, 40);
    fill.setColorAt(0, kNight);
    fill.setColorAt(1, kDeep);
    c.fillRect(capt.rect(), fill);
    ok &= Save(capt, "msgbox_capt");
  }
  ok &= Save(Strip(22, 22, 3,
                   [](QPainter& p, QRectF r, int f) {
                     // This strip has no faded fourth frame, so every frame above 0 gets a wash.
                     if (f > 0) {
                       p.setPen(Qt::NoPen);
                       p.setBrush(f == 1 ? QColor(255, 255, 255, 50) : QColor(0, 0, 0, 60));
                       p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
                     }
                     p.setPen(QPen(QColor(0xF0, 0xF0, 0xF0), 2, Qt::SolidLine, Qt::RoundCap));
                     const QPointF c = r.center();
                     p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
                     p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
                   }),
             "msgbox_close");
  ok &= Save(Strip(30, 30, 3,
                   [](QPainter& p, QRectF r, int f) {
                     // Frame 0 is grey, so the action colours start one frame later: f - 1 gives
                     // frame 1 the plain colour and frame 2 the lighter one. The darker shade is
                     // not reached with three frames.
                     const QColor fill = f == 0 ? QColor(0xF0, 0xF0, 0xF0) : Lighter(kAction, f - 1);
                     // Only the grey frame has an edge that shows; on the others the pen matches
                     // the fill.
                     p.setPen(QPen(f == 0 ? QColor(0xC8, 0xC8, 0xC8) : fill, 1));
                     p.setBrush(fill);
                     // Half a unit of inset puts the one-pixel border on pixel centres, so its
                     // straight sides stay sharp and inside the frame.
                     p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                   }),
             "msgbox_btn");
  ok &= Save(WarningIcon(), "popup_warning");
  ok &= Save(FailedIcon(), "popup_failed");
  ok &= Save(QuestionIcon(kAction), "popup_question");
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
