// Draws TutorStation's pictures (the program's logo, the tray icon without and with a console,
// the menu's about and exit marks) into a folder at build time.
// Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QPainterPath>

using namespace picturekit;

namespace {

const QColor kIdle(0x8C, 0xA0, 0xA6);
const QColor kConnected(0x2E, 0xA0, 0x43);
const QColor kAction(0x1F, 0xA7, 0xC4);

// A screen on its stand with a signal arc above it: the station that streams its screen.
QImage Station(int size, const QColor& body, bool linked) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  RoundBox(p, QRectF(0.1 * s, 0.3 * s, 0.8 * s, 0.5 * s), 0.06 * s, body);
  p.fillRect(QRectF(0.16 * s, 0.36 * s, 0.68 * s, 0.38 * s), QColor(255, 255, 255, 220));
  p.fillRect(QRectF(0.45 * s, 0.8 * s, 0.1 * s, 0.08 * s), body);
  p.fillRect(QRectF(0.3 * s, 0.88 * s, 0.4 * s, 0.06 * s), body);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(linked ? body : body.lighter(130), 0.06 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(0.3 * s, 0.06 * s, 0.4 * s, 0.4 * s), 40 * 16, 100 * 16);
  if (linked) p.drawArc(QRectF(0.18 * s, -0.04 * s, 0.64 * s, 0.6 * s), 50 * 16, 80 * 16);
  return image;
}

QImage MenuMark(const std::function<void(QPainter&)>& mark) {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  mark(p);
  return image;
}

bool DrawAll() {
  bool ok = Save(Station(48, kAction, true), "logo");
  ok &= Save(Station(32, kIdle, false), "tray_idle");
  ok &= Save(Station(32, kConnected, true), "tray_connected");
  ok &= Save(MenuMark([](QPainter& p) {
               p.setPen(Qt::NoPen);
               p.setBrush(kAction);
               p.drawEllipse(QRectF(1, 1, 14, 14));
               p.setBrush(Qt::white);
               p.drawEllipse(QRectF(7, 3.5, 2, 2));
               p.drawRect(QRectF(7, 6.5, 2, 6));
             }),
             "menu_about");
  ok &= Save(MenuMark([](QPainter& p) {
               p.setPen(QPen(QColor(0xD9, 0x4B, 0x3A), 2, Qt::SolidLine, Qt::RoundCap));
               p.setBrush(Qt::NoBrush);
               p.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
               p.drawLine(QPointF(8, 1.5), QPointF(8, 7.5));
             }),
             "menu_exit");
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
