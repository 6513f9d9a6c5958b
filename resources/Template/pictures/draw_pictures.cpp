// Draws the pictures of the course templates (the chapter list's bullet, the player's waiting
// ring and the stand-in for a slide without a thumbnail) at build time, so every picture of a
// course comes from this source. Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

using namespace picturekit;

namespace {

const QColor kAccent(0x00, 0x77, 0xD5);  // the title bar of the course pages
const QColor kBullet(0x21, 0x96, 0xF3);  // the chapter list's title row
const QColor kSlate(0x3A, 0x3A, 0x40);
const QColor kSlateLight(0x8A, 0x8A, 0x94);

// 10 x 10, the marker in front of each chapter of the chapter list.
QImage Bullet() {
  QImage image = Blank(10, 10);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kBullet);
  p.drawEllipse(QRectF(1, 1, 8, 8));
  return image;
}

// A white ring with a bright arc, shown over the mobile video while it loads.
QImage Wait() {
  QImage image = Blank(96, 96);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF ring(12, 12, 72, 72);
  p.setPen(QPen(QColor(255, 255, 255, 70), 8));
  p.drawEllipse(ring);
  p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(ring, 90 * 16, -100 * 16);
  return image;
}

// 160 x 90: a slide frame with a picture mark, for slides whose thumbnail is missing.
QImage NoThumb() {
  QImage image(160, 90, QImage::Format_ARGB32_Premultiplied);
  image.fill(kSlate);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kSlateLight, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(52, 24, 56, 42), 4, 4);
  QPainterPath hill;
  hill.moveTo(56, 62);
  hill.lineTo(72, 44);
  hill.lineTo(84, 56);
  hill.lineTo(92, 48);
  hill.lineTo(104, 62);
  hill.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kSlateLight);
  p.drawPath(hill);
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(90, 30, 8, 8));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  return RunDrawer(argc, argv, [] {
    return Save(Bullet(), "m_03") && Save(Wait(), "wait") && Save(NoThumb(), "nothumb");
  });
}
