/*
 * Paints small interface pictures in memory and writes them into the folder named on the command
 * line. RunDrawer stores that folder in g_out before it calls drawAll, which builds images and
 * passes them to Save or SaveFile, so saving depends on RunDrawer having run first. Button
 * pictures go through Strip, which sets their states side by side in one image; message icons go
 * through PopupIcon, which paints a disc and then the mark.
 */
#include "picturekit/PictureKit.h"

#include <QDir>
#include <QGuiApplication>
#include <QPen>

#include <cstdio>

namespace picturekit {

namespace {
// Set once by RunDrawer; while it is empty, SaveFile would build a path at the file system root.
QString g_out;
}  // namespace

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage Strip(int w, int h, int frames, const std::function<void(QPainter&, QRectF, int)>& draw) {
  QImage image = Blank(w * frames, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < frames; ++i) {
    // Keeps one frame's pen and brush out of the next. The painter is neither moved nor clipped,
    // so draw must stay inside its rectangle: with w = 24, frame 2 starts at x = 48.
    p.save();
    draw(p, QRectF(i * w, 0, w, h), i);
    p.restore();
  }
  return image;
}

QFont Font(int px, bool bold) {
  QFont font(QString::fromLatin1(kFace));
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

void RoundBox(QPainter& p, const QRectF& r, qreal radius, const QColor& fill, const QColor& border) {
  p.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
  p.setBrush(fill);
  // The half-pixel inset keeps a 1-pixel outline whole: a box from 0 to 30 is traced from 0.5 to
  // 29.5, and the stroke covers 0 to 30.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QImage PopupIcon(const QColor& color, const std::function<void(QPainter&)>& mark) {
  QImage image = Blank(30, 30);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(QRectF(1, 1, 28, 28));
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  mark(p);
  return image;
}

QImage WarningIcon() {
  return PopupIcon(QColor(0xF2, 0xA2, 0x2C), [](QPainter& p) {
    p.drawLine(QPointF(15, 8), QPointF(15, 17));
    // The round cap of the 3-pixel pen turns this point into a dot.
    p.drawPoint(QPointF(15, 22));
  });
}

QImage FailedIcon() {
  return PopupIcon(QColor(0xE0, 0x4F, 0x4F), [](QPainter& p) {
    p.drawLine(QPointF(10, 10), QPointF(20, 20));
    p.drawLine(QPointF(20, 10), QPointF(10, 20));
  });
}

QImage SucceededIcon() {
  return PopupIcon(QColor(0x3C, 0xB3, 0x71), [](QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(8.5, 15.5), QPointF(13, 20), QPointF(21.5, 10.5)}));
  });
}

QImage QuestionIcon(const QColor& color) {
  return PopupIcon(color, [](QPainter& p) {
    p.setPen(Qt::white);
    p.setFont(Font(20, true));
    p.drawText(QRectF(0, 0, 30, 30), Qt::AlignCenter, "?");
  });
}

QImage DialogBackground() {
  QImage image = Blank(24, 24);
  QPainter p(&image);
  p.fillRect(image.rect(), Qt::white);
  p.setPen(QColor(0xC8, 0xC8, 0xC8));
  // A 1-pixel outline is one pixel larger than its rectangle, so 23 fills the 24-pixel canvas to
  // its edge.
  p.drawRect(0, 0, 23, 23);
  return image;
}

QImage CaptionBar(const QColor& fill) {
  QImage image = Blank(24, 40);
  QPainter p(&image);
  p.fillRect(image.rect(), fill);
  return image;
}

QImage CloseButton(const QColor& cross) {
  return Strip(24, 24, 4, [cross](QPainter& p, QRectF r, int f) {
    if (f == 1 || f == 2) RoundBox(p, r.adjusted(1, 1, -1, -1), 4, f == 1 ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 50));
    QColor pen = cross;
    if (f == 3) pen.setAlpha(90);  // disabled: faded
    // Set after RoundBox, which leaves its own pen and brush on the painter.
    p.setPen(QPen(pen, 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
    p.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
  });
}

QImage NormalButton(const QColor& idle, const QColor& hover, const QColor& pressed) {
  return Strip(30, 30, 4, [=](QPainter& p, QRectF r, int f) {
    const QColor fill = f == 0 ? idle : f == 1 ? hover : f == 2 ? pressed : QColor(0xF4, 0xF4, 0xF4);
    // Hover and pressed use the fill as border colour, so only the idle and disabled frames show a
    // distinct outline.
    RoundBox(p, r, 4, fill, f == 0 ? QColor(0xC8, 0xC8, 0xC8) : f == 3 ? QColor(0xE0, 0xE0, 0xE0) : fill);
  });
}

namespace {
QImage CaptionButton(const QColor& colour, const std::function<void(QPainter&, QPointF)>& mark) {
  return Strip(30, 30, 3, [&](QPainter& p, QRectF r, int f) {
    if (f > 0) RoundBox(p, r.adjusted(1, 1, -1, -1), 4, f == 1 ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 50));
    p.setPen(QPen(colour, 1.6));
    // Clears the brush RoundBox left, or the rectangle marks would be filled in the hover and
    // pressed frames.
    p.setBrush(Qt::NoBrush);
    mark(p, r.center());
  });
}
}  // namespace

QImage MinimiseButton(const QColor& mark) {
  return CaptionButton(mark, [](QPainter& p, QPointF c) { p.drawLine(c + QPointF(-6, 4), c + QPointF(6, 4)); });
}

QImage MaximiseButton(const QColor& mark) {
  return CaptionButton(mark, [](QPainter& p, QPointF c) { p.drawRect(QRectF(c + QPointF(-6, -5), QSizeF(12, 10))); });
}

QImage RestoreButton(const QColor& mark) {
  return CaptionButton(mark, [](QPainter& p, QPointF c) {
    p.drawRect(QRectF(c + QPointF(-6, -2), QSizeF(9, 8)));
    // Traces just the part of the rear window that the front one leaves visible; both are 9 x 8,
    // the rear shifted by (3, -3).
    p.drawPolyline(QPolygonF({c + QPointF(-3, -2), c + QPointF(-3, -5), c + QPointF(6, -5),
                              c + QPointF(6, 3), c + QPointF(3, 3)}));
  });
}

bool Save(const QImage& image, const char* name) {
  return SaveFile(image, qPrintable(QString::fromUtf8(name) + ".png"));
}

bool SaveFile(const QImage& image, const char* fileName) {
  const QString path = g_out + "/" + QString::fromUtf8(fileName);
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

int RunDrawer(int argc, char** argv, const std::function<bool()>& drawAll) {
  // Created before the count is checked because Qt removes the options it recognises from argc;
  // text drawing also needs it.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_pictures OUTDIR\n");
    return 2;
  }
  g_out = QString::fromLocal8Bit(argv[1]);
  // An existing folder counts as success. Exit code 1 means a folder or drawing failure, 2 a wrong
  // command line.
  if (!QDir().mkpath(g_out)) return 1;
  return drawAll() ? 0 : 1;
}

}  // namespace picturekit
