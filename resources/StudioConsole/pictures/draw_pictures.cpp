// Draws the console's flat pictures (skins, guide pages, splash) into a folder at build time,
// so every picture comes from this source. Usage: draw_pictures OUTDIR
#include "picturekit/PictureKit.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>

using namespace picturekit;

namespace {

// Paints window skins, icons, guide pages and tip pictures and saves each under its own name.
// RunDrawer receives DrawAll, which first runs four functions, one per group of windows, and then
// paints the shared dialog, guide, tip, check box and splash pictures itself. Look-alike pictures
// share a builder, either a function such as PanePicture or a local lambda such as rowButton,
// which prepares the canvas and calls a passed lambda for the part that differs. The bools are
// joined with &=, so one failed save doesn't stop the rest but makes the total false.
const QColor kBrand(0x25, 0x91, 0xA7);
const QColor kBrandDark(0x1B, 0x6F, 0x80);
const QColor kBrandLight(0xD6, 0xEE, 0xF2);
const QColor kGrey(0xF0, 0xF0, 0xF0);
// Besides thin lines this is also the disabled grey for the borders and ticks drawn below.
const QColor kLine(0xDF, 0xDF, 0xDF);
const QColor kText(0x33, 0x33, 0x33);

// A page of the first-run guide: a flat illustration with a title and a line of text.
QImage GuidePage(int number, const QString& title, const QString& text, const QColor& accent) {
  QImage image = Blank(800, 496);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(0xFA, 0xFB, 0xFC));
  p.setPen(Qt::NoPen);
  // Keeps only the accent's hue and makes a pale tint of it for the outer circle. A grey has no
  // hue (hsvHueF gives -1), so an accent has to be a real colour.
  p.setBrush(QColor::fromHsvF(accent.hsvHueF(), 0.16, 0.97));
  p.drawEllipse(QPointF(230, 230), 150, 150);
  p.setBrush(accent);
  p.drawEllipse(QPointF(230, 230), 96, 96);
  p.setPen(Qt::white);
  p.setFont(Font(96, true));
  // The text box is the square round the inner circle, from 230 - 96 = 134 with side 192, so the
  // number is centred on it.
  p.drawText(QRectF(134, 134, 192, 192), Qt::AlignCenter, QString::number(number));
  p.setPen(kText);
  p.setFont(Font(34, true));
  p.drawText(QRectF(430, 150, 340, 50), Qt::AlignLeft | Qt::AlignVCenter, title);
  p.setPen(QColor(0x64, 0x64, 0x64));
  p.setFont(Font(18));
  p.drawText(QRectF(430, 215, 330, 120), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  return image;
}

// The big picture of the mark tip: a symbol over a dark rounded panel.
QImage TipPicture(const std::function<void(QPainter&)>& symbol, const QString& text) {
  QImage image = Blank(300, 200);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  RoundBox(p, QRectF(0, 0, 300, 200), 12, QColor(0x22, 0x22, 0x22));
  // The symbol sets its own pen and brush, which is why the pen is set again for the text. Its
  // room ends at y 130, where the text box begins.
  symbol(p);
  p.setPen(Qt::white);
  p.setFont(Font(22, true));
  p.drawText(QRectF(0, 130, 300, 40), Qt::AlignCenter, text);
  return image;
}


// The main window: caption buttons, record tiles and their sub-buttons, the course list's
// icons and item buttons, and the menus' icons.
bool DrawMainWindow() {
  bool ok = true;
  {
    QImage logo = Blank(170, 32);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 2, 28, 28), 7, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawPolygon(QPolygonF({QPointF(10, 9), QPointF(21, 16), QPointF(10, 23)}));
    p.setPen(Qt::white);
    p.setFont(Font(18, true));
    p.drawText(QRectF(36, 0, 134, 32), Qt::AlignLeft | Qt::AlignVCenter, "Vorek 专业版");
    ok &= Save(logo, "main_logo");
  }
  // Caption buttons in white over the brand colour: normal, hover, pressed.
  auto captionButton = [](const std::function<void(QPainter&, QPointF)>& mark) {
    return Strip(24, 24, 3, [mark](QPainter& p, QRectF r, int f) {
      // Translucent white or black lets the caption's colour show through, lightened on hover and
      // darkened when pressed. The normal frame has no box at all.
      if (f > 0)
        RoundBox(p, r.adjusted(1, 1, -1, -1), 4,
                 f == 1 ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 50));
      p.setPen(QPen(QColor(0xF0, 0xF0, 0xF0), 2, Qt::SolidLine, Qt::RoundCap));
      mark(p, r.center());
    });
  };
  ok &= Save(captionButton([](QPainter& p, QPointF c) {
               for (int i = -1; i <= 1; ++i)
                 p.drawLine(c + QPointF(-6, 5 * i), c + QPointF(6, 5 * i));
             }),
             "btn_drop");
  ok &= Save(captionButton([](QPainter& p, QPointF c) {
               p.drawLine(c + QPointF(-6, 3), c + QPointF(6, 3));
             }),
             "btn_min");
  // Record tiles: a coloured tile with its symbol; the sub-buttons cover it on hover.
  struct Tile {
    // Names the picture and also picks the colour word in the names of the sub-buttons below.
    const char* name;
    QColor color;
    // Which symbols the tile carries; with both set the person is drawn smaller, over the screen's
    // lower right part.
    bool screen, person;
  };
  const QColor yellow(0xF2, 0xA2, 0x2C), green(0x3C, 0xB3, 0x71), blue(0x3C, 0x8D, 0xDE);
  for (const Tile& t : {Tile{"rec_sfp", yellow, true, true}, Tile{"rec_dsp", green, true, false},
                        Tile{"rec_camera", blue, false, true}}) {
    ok &= Save(Strip(150, 120, 3,
                     [&t](QPainter& p, QRectF r, int f) {
                       QColor fill = f == 0 ? t.color : f == 1 ? t.color.lighter(110) : t.color.darker(115);
                       RoundBox(p, r.adjusted(1, 1, -1, -1), 10, fill);
                       QPointF c = r.center();
                       p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                       p.setBrush(Qt::NoBrush);
                       if (t.screen) {
                         p.drawRoundedRect(QRectF(c.x() - 32, c.y() - 26, 64, 42), 4, 4);
                         p.drawLine(c + QPointF(-14, 28), c + QPointF(14, 28));
                       }
                       if (t.person) {
                         // k scales the whole person. Alone, the head has radius 10 and sits 12
                         // above the tile's centre; with a screen it has radius 6 and moves to
                         // (20, 4).
                         QPointF head = t.screen ? c + QPointF(20, 4) : c + QPointF(0, -12);
                         qreal k = t.screen ? 0.6 : 1.0;
                         p.setBrush(Qt::white);
                         p.drawEllipse(head, 10 * k, 10 * k);
                         // Shoulders: the upper half of an ellipse, cut flat at the middle of its
                         // box, 30 * k below the head's centre. That puts the cut 18 below the
                         // tile's centre for a person alone and 22 with a screen.
                         p.drawChord(QRectF(head.x() - 20 * k, head.y() + 12 * k, 40 * k, 36 * k),
                                     0, 180 * 16);
                       }
                     }),
               t.name);
    // name is a plain char pointer, so the other side is made a std::string to compare the
    // characters and not the addresses. A tile name other than the first two ends up as blue.
    const QString colorName = t.name == std::string("rec_sfp")   ? "yellow"
                              : t.name == std::string("rec_dsp") ? "green"
                                                                 : "blue";
    for (bool remote : {false, true}) {
      // Qt decodes plain literals as UTF-8, so this source has to stay saved as UTF-8 or the
      // labels come out garbled.
      const QString text = remote ? "教师端录制" : "本地录制";
      const QColor color = t.color;
      // Runs once for each pair of tile and station, six strips in all, with names such as
      // sub_local_yellow and sub_remote_blue.
      ok &= Save(Strip(108, 30, 2,
                       [&](QPainter& p, QRectF r, int f) {
                         RoundBox(p, r.adjusted(1, 1, -1, -1), 14,
                                  f == 0 ? QColor(255, 255, 255, 235) : color.darker(125));
                         p.setPen(f == 0 ? color.darker(120) : Qt::white);
                         p.setFont(Font(13, true));
                         p.drawText(r, Qt::AlignCenter, text);
                       }),
                 qPrintable(QString("sub_%1_%2").arg(remote ? "remote" : "local", colorName)));
    }
  }
  ok &= Save(Strip(30, 30, 3,
                   [](QPainter& p, QRectF r, int f) {
                     // The border has the brand colour throughout: it outlines the white normal
                     // frame and merges with the fill on hover.
                     RoundBox(p, r, 6, f == 0 ? Qt::white : f == 1 ? kBrand : kBrandDark, kBrand);
                   }),
             "btn_main_wide");
  // Course type icons of the list: grey, hover, selected.
  const QColor iconColors[] = {QColor(0x7A, 0x8A, 0x99), QColor(0x51, 0xAC, 0xBE), Qt::white};
  // One round per look. The names count from 1, so i = 0 saves listico_sfp1, listico_ppt1,
  // listico_dsp1 and arr_ico1.
  for (int i = 0; i < 3; ++i) {
    const QColor c = iconColors[i];
    // Gives the three type icons the same 15 by 13 canvas, with a pen in this round's colour and
    // no brush. c is held by reference, so the lambda is good only within the round.
    auto icon = [&c](const std::function<void(QPainter&)>& draw) {
      QImage image = Blank(15, 13);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(c, 1.5));
      p.setBrush(Qt::NoBrush);
      draw(p);
      return image;
    };
    const QString n = QString::number(i + 1);
    // qPrintable points into a temporary that lives until the end of the statement, so its result
    // goes straight into the call; a pointer kept in a variable would dangle.
    ok &= Save(icon([&c](QPainter& p) {
                 p.drawRect(QRectF(1, 1, 9, 7.5));
                 p.setBrush(c);
                 p.drawEllipse(QPointF(12.5, 5), 1.8, 1.8);
                 p.drawLine(QPointF(3, 11.5), QPointF(8, 11.5));
               }),
               qPrintable("listico_sfp" + n));
    ok &= Save(icon([](QPainter& p) {
                 p.drawRect(QRectF(1, 1, 13, 10));
                 p.drawLine(QPointF(4, 4.5), QPointF(11, 4.5));
                 p.drawLine(QPointF(4, 7.5), QPointF(9, 7.5));
               }),
               qPrintable("listico_ppt" + n));
    ok &= Save(icon([](QPainter& p) {
                 p.drawRect(QRectF(1, 1, 13, 8.5));
                 p.drawLine(QPointF(5, 11.5), QPointF(10, 11.5));
               }),
               qPrintable("listico_dsp" + n));
    QImage arrow = Blank(16, 16);
    QPainter a(&arrow);
    a.setRenderHint(QPainter::Antialiasing);
    // The arrow's first look has a neutral grey of its own instead of the icons' bluish one; the
    // other two follow the icons.
    a.setPen(QPen(i == 0 ? QColor(0x99, 0x99, 0x99) : c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    a.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(8, 10), QPointF(12, 6)}));
    // The painter shares its scope with the Save below, so it is ended by hand to be done with the
    // image first.
    a.end();
    ok &= Save(arrow, qPrintable("arr_ico" + n));
  }
  // Publish state marks on the type icon.
  auto mark = [](const QColor& color) {
    QImage image = Blank(10, 10);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The white rim sets the dot apart from the icon it is laid on.
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    return image;
  };
  ok &= Save(mark(QColor(0xE0, 0x4F, 0x4F)), "publish_fail");
  ok &= Save(mark(QColor(0x3C, 0xB3, 0x71)), "publish_done");
  ok &= Save(mark(QColor(0xF2, 0xA2, 0x2C)), "publish_refresh");
  // The buttons of a selected item: normal, hover, pressed, disabled; the text goes below and
  // may be four characters ("重新发布").
  auto rowButton = [](const std::function<void(QPainter&, QPointF)>& symbol) {
    return Strip(56, 42, 4, [symbol](QPainter& p, QRectF r, int f) {
      // Normal and disabled frames get no backdrop; they differ by the ink alone.
      if (f == 1 || f == 2)
        RoundBox(p, r.adjusted(1, 1, -1, -1), 4, f == 1 ? QColor(0xDD, 0xEF, 0xF3) : QColor(0xC3, 0xE3, 0xEA));
      const QColor ink = f == 3 ? QColor(0xBB, 0xBB, 0xBB) : kBrand;
      p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      // The symbol's origin is (28, 14), the middle of the width and a third of the way down. The
      // symbols reach about 10 px below it, so the frame from y 25 on is free for the text.
      symbol(p, r.topLeft() + QPointF(28, 14));
    });
  };
  ok &= Save(rowButton([](QPainter& p, QPointF c) {
               p.drawEllipse(c + QPointF(-5, 5), 3, 3);
               p.drawEllipse(c + QPointF(5, 5), 3, 3);
               // Each blade starts at the loop on its own side and ends on the other, so the two
               // cross just above c.
               p.drawLine(c + QPointF(-3, 3), c + QPointF(6, -8));
               p.drawLine(c + QPointF(3, 3), c + QPointF(-6, -8));
             }),
             "row_cut");
  ok &= Save(rowButton([](QPainter& p, QPointF c) {
               p.drawEllipse(c, 9, 9);
               p.drawPolygon(QPolygonF({c + QPointF(-3, -5), c + QPointF(5, 0), c + QPointF(-3, 5)}));
             }),
             "row_watch");
  ok &= Save(rowButton([](QPainter& p, QPointF c) {
               p.drawLine(c + QPointF(0, 8), c + QPointF(0, -7));
               p.drawPolyline(QPolygonF({c + QPointF(-6, -2), c + QPointF(0, -8), c + QPointF(6, -2)}));
               p.drawLine(c + QPointF(-9, 9), c + QPointF(9, 9));
             }),
             "row_upload");
  ok &= Save(rowButton([](QPainter& p, QPointF c) {
               p.drawEllipse(c + QPointF(-7, 0), 2.5, 2.5);
               p.drawEllipse(c + QPointF(6, -7), 2.5, 2.5);
               p.drawEllipse(c + QPointF(6, 7), 2.5, 2.5);
               p.drawLine(c + QPointF(-5, -1), c + QPointF(4, -6));
               p.drawLine(c + QPointF(-5, 1), c + QPointF(4, 6));
             }),
             "row_share");
  ok &= Save(rowButton([](QPainter& p, QPointF c) {
               // Fills the dots with the ink that rowButton chose for the pen, so they turn grey
               // in the disabled frame as well.
               p.setBrush(p.pen().color());
               for (int i = -1; i <= 1; ++i) p.drawEllipse(c + QPointF(7 * i, 0), 1.8, 1.8);
             }),
             "row_more");
  // The "more" menu's icons: rename, delete, re-time, open the folder.
  ok &= Save(Strip(16, 16, 4,
                   [](QPainter& p, QRectF r, int f) {
                     p.setPen(QPen(QColor(0x45, 0x49, 0x4C), 1.4, Qt::SolidLine, Qt::RoundCap,
                                   Qt::RoundJoin));
                     p.setBrush(Qt::NoBrush);
                     const QPointF o = r.topLeft();
                     // The chain follows the order of the icons in the strip. One more icon needs
                     // a higher frame count above and its own branch before the last else, which
                     // takes whatever frame is left.
                     if (f == 0) {
                       p.drawPolygon(QPolygonF({o + QPointF(3, 13), o + QPointF(3.5, 10),
                                                o + QPointF(11, 2.5), o + QPointF(13.5, 5),
                                                o + QPointF(6, 12.5)}));
                     } else if (f == 1) {
                       p.drawRect(QRectF(o + QPointF(4, 5), QSizeF(8, 9)));
                       p.drawLine(o + QPointF(2.5, 4), o + QPointF(13.5, 4));
                       p.drawLine(o + QPointF(6.5, 2), o + QPointF(9.5, 2));
                     } else if (f == 2) {
                       p.drawEllipse(QRectF(o + QPointF(2, 2), QSizeF(12, 12)));
                       p.drawPolyline(QPolygonF({o + QPointF(8, 4.5), o + QPointF(8, 8), o + QPointF(10.5, 9.5)}));
                     } else {
                       p.drawPolygon(QPolygonF({o + QPointF(1.5, 4), o + QPointF(6, 4), o + QPointF(7.5, 5.5),
                                                o + QPointF(14.5, 5.5), o + QPointF(14.5, 13),
                                                o + QPointF(1.5, 13)}));
                     }
                   }),
             "menu_course_icons");
  ok &= Save(Strip(30, 30, 2,
                   [](QPainter& p, QRectF r, int f) {
                     // Frame 0 is left unpainted, so there is no bar behind an item until it is
                     // highlighted.
                     if (f == 1) RoundBox(p, r, 3, kBrand);
                   }),
             "menu_item");
  return ok;
}


// A preview pane's picture: the pane's grey with a symbol and a line of text.
QImage PanePicture(const QString& text, const QColor& accent,
                   const std::function<void(QPainter&, const QRectF&)>& symbol) {
  QImage image = Blank(432, 324);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(0xD3, 0xD7, 0xDA));
  // Pen and brush are set before the symbol runs, and the symbols below count on that: they only
  // trace outlines inside the rectangle they get, 100 by 80 and centred on x 216, half of the
  // width.
  p.setPen(QPen(accent, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  symbol(p, QRectF(166, 90, 100, 80));
  p.setPen(kText);
  p.setFont(Font(18));
  p.drawText(QRectF(0, 200, 432, 40), Qt::AlignCenter, text);
  return image;
}

// The recording window: its buttons, the level bar and the preview panes' pictures.
bool DrawRecordWindow() {
  bool ok = true;
  ok &= Save(Strip(24, 24, 3, [](QPainter& p, QRectF r, int state) {
               // Any state but 0 counts as true, so hover and pressed share the light tint.
               p.setPen(QPen(state ? kBrandLight : Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
               const QPointF c = r.center();
               // The two strokes meet at (-3, 0), which makes a chevron pointing left; the round
               // caps close the corner.
               p.drawLine(c + QPointF(5, -7), c + QPointF(-3, 0));
               p.drawLine(c + QPointF(-3, 0), c + QPointF(5, 7));
             }),
             "back_btn");
  ok &= Save(Strip(66, 22, 4, [](QPainter& p, QRectF r, int state) {
               // State 3 is tested before the last branch, which would otherwise paint the
               // disabled frame in the dark shade of hover and pressed.
               const QColor fill = state == 0 ? kBrand : state == 3 ? QColor(0xB8, 0xBC, 0xC0) : kBrandDark;
               RoundBox(p, r.adjusted(0, 0, -1, -1), 4, fill);
             }),
             "btn_record");
  ok &= Save(Strip(40, 25, 3, [](QPainter& p, QRectF r, int state) {
               RoundBox(p, r.adjusted(0, 0, -1, -1), 4, state == 0 ? kGrey : kBrandLight, kLine);
               p.setPen(kBrand);
               p.setFont(Font(14, true));
               p.drawText(r, Qt::AlignCenter, "F6");
             }),
             "btn_mark");
  {
    QImage dot = Blank(14, 14);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawEllipse(QRectF(1, 1, 12, 12));
    ok &= Save(dot, "img_recodtime");
  }
  {
    // These three are flat colour, so a fill does without a painter. The level bar's background
    // and its filled part have the same size and coincide when one is laid over the other.
    QImage bar = Blank(24, 20);
    bar.fill(QColor(0xE6, 0xE6, 0xE6));
    ok &= Save(bar, "soundbar_bkg");
    QImage pos = Blank(24, 20);
    pos.fill(QColor(0x5C, 0xC8, 0x3C));
    ok &= Save(pos, "soundbar_pos");
    QImage bg = Blank(24, 24);
    bg.fill(QColor(0xF5, 0xF5, 0xF5));
    ok &= Save(bg, "maindlg_bkg");
  }
  ok &= Save(Strip(120, 36, 3, [](QPainter& p, QRectF r, int state) {
               RoundBox(p, r.adjusted(0, 0, -1, -1), 6, state == 0 ? kBrand : kBrandDark);
               p.setPen(Qt::white);
               p.setFont(Font(14));
               p.drawText(r, Qt::AlignCenter, "连接教师机");
             }),
             "btn_remote_connect");
  // A monitor: the box leaves the lowest 20 px of the rectangle to the stand. With PanePicture's
  // rectangle the box covers y 90 to 150 and the stand goes on to 170.
  auto screen = [](QPainter& p, const QRectF& r) {
    p.drawRoundedRect(r.adjusted(0, 0, 0, -20), 6, 6);
    p.drawLine(QPointF(r.center().x(), r.bottom() - 20), QPointF(r.center().x(), r.bottom()));
  };
  ok &= Save(PanePicture("未连接", kBrand, screen), "disconnect_bk");
  ok &= Save(PanePicture("正在连接...", kBrand, screen), "connecting_bk");
  const QColor warning(0xE0, 0x80, 0x20);
  ok &= Save(PanePicture("摄像头无法使用", warning,
                         [](QPainter& p, const QRectF& r) {
                           p.drawRoundedRect(r.adjusted(0, 10, -30, -10), 6, 6);
                           // The camera's lens widens away from the body: its edge is 20 px high
                           // at x 236, where the body ends, and 50 px high at x 266.
                           p.drawPolygon(QPolygonF({r.topRight() + QPointF(-30, 30),
                                                    r.topRight() + QPointF(0, 15),
                                                    r.bottomRight() + QPointF(0, -15),
                                                    r.bottomRight() + QPointF(-30, -30)}));
                         }),
             "videoCapDevErr");
  ok &= Save(PanePicture("麦克风无法使用", warning,
                         [](QPainter& p, const QRectF& r) {
                           // A radius of half the width turns both ends into half circles, the
                           // shape of a microphone's head.
                           p.drawRoundedRect(QRectF(r.center().x() - 14, r.top(), 28, 50), 14, 14);
                           // Starts at nine o'clock and sweeps 180 degrees counter-clockwise
                           // through the bottom, which gives the holder under the head. Its lowest
                           // point is at top + 64, where the stem begins.
                           p.drawArc(QRectF(r.center().x() - 26, r.top() + 20, 52, 44), 180 * 16, 180 * 16);
                           p.drawLine(QPointF(r.center().x(), r.top() + 64), QPointF(r.center().x(), r.bottom()));
                         }),
             "audioCapDevErr");
  // The count-down: 3, 2, 1 seconds with the hot keys' legend, on black.
  ok &= Save(Strip(300, 200, 3, [](QPainter& p, QRectF r, int frame) {
               p.fillRect(r, Qt::black);
               p.setPen(Qt::white);
               p.setFont(Font(80, true));
               // Frame 0 shows 3 and frame 2 shows 1, so another number of frames needs another
               // start value. The digits have y 20 to 140 to themselves, and the legend's box
               // begins where theirs ends.
               p.drawText(r.adjusted(0, 20, 0, -60), Qt::AlignCenter,
                          QString::number(3 - frame) + QStringLiteral("秒"));
               p.setFont(Font(13));
               p.drawText(r.adjusted(0, 140, 0, -10), Qt::AlignCenter,
                          QStringLiteral("F6 标记　F9 暂停/继续　F10 结束录制"));
             }),
             "countdown");
  {
    QImage bar = Blank(24, 24);
    QPainter p(&bar);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 24, 24), 4, QColor(0x38, 0x40, 0x46));
    ok &= Save(bar, "dockdlg_bkg");
  }
  return ok;
}

// The login and share dialogs: the combo box's arrow, the share icons and the "copied" picture.
bool DrawCloudDialogs() {
  bool ok = Save(Strip(20, 20, 3,
                       [](QPainter& p, QRectF r, int f) {
                         p.setRenderHint(QPainter::Antialiasing);
                         p.setPen(Qt::NoPen);
                         p.setBrush(f == 0 ? kBrand : kBrandDark);
                         const QPointF c = r.center();
                         p.drawPolygon(QPolygonF({c + QPointF(-5, -2), c + QPointF(5, -2),
                                                  c + QPointF(0, 4)}));
                       }),
                 "combo_btn");
  auto badge = [](int w, int h, const QColor& fill, const QString& text) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the height as radius rounds the short sides fully: 30 by 30 becomes a circle, 36 by 29
    // a pill with radius 14.5.
    RoundBox(p, QRectF(0, 0, w, h), h / 2.0, fill);
    p.setPen(Qt::white);
    p.setFont(Font(11, true));
    p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, text);
    return image;
  };
  ok &= Save(badge(36, 29, QColor(0xE6, 0x16, 0x2D), "微博"), "share_sina");
  ok &= Save(badge(30, 30, QColor(0x12, 0xB7, 0xF5), "QQ"), "share_qq");
  ok &= Save(badge(35, 30, QColor(0x2D, 0xC1, 0x00), "微信"), "share_wechat");
  {
    QImage copied = Blank(160, 60);
    QPainter p(&copied);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 160, 60), 6, QColor(0x33, 0x33, 0x33, 220));
    p.setPen(Qt::white);
    p.setFont(Font(16, true));
    p.drawText(QRectF(0, 0, 160, 60), Qt::AlignCenter, "复制成功");
    ok &= Save(copied, "copy_success");
  }
  return ok;
}

// The station selection dialog: the search button and the icon of a station's row.
bool DrawStationDialogs() {
  bool ok = Save(Strip(30, 30, 3,
                       [](QPainter& p, QRectF r, int f) {
                         p.setRenderHint(QPainter::Antialiasing);
                         const QColor c = f == 0 ? kBrand : f == 1 ? kBrand.lighter(115) : kBrandDark;
                         p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
                         p.setBrush(Qt::NoBrush);
                         p.drawEllipse(QRectF(r.left() + 6, r.top() + 6, 13, 13));
                         // The ring's centre is at 12.5 and its radius is 6.5, so on the diagonal
                         // its edge lies at about 17.1 and the handle starts right on it.
                         p.drawLine(QPointF(r.left() + 17, r.top() + 17), QPointF(r.left() + 24, r.top() + 24));
                       }),
                 "img_search");
  QImage icon = Blank(24, 24);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  RoundBox(p, QRectF(2, 3, 20, 14), 2, Qt::white, QColor(0x66, 0x66, 0x66));
  // Neck and foot are centred under the screen on x 12 and stack without gaps: the screen ends at
  // 17, the neck at 20 and the foot at 21.5.
  p.fillRect(QRectF(10, 17, 4, 3), QColor(0x66, 0x66, 0x66));
  p.fillRect(QRectF(7, 20, 10, 1.5), QColor(0x66, 0x66, 0x66));
  p.end();
  ok &= Save(icon, "ico_link");
  return ok;
}

bool DrawAll() {
  // The four groups share no state, so their order is free; the picture names have to stay
  // distinct across all of them and the ones below.
  bool ok = DrawMainWindow();
  ok &= DrawStationDialogs();
  ok &= DrawRecordWindow();
  ok &= DrawCloudDialogs();
  // Dialog background and caption bar.
  ok &= Save(DialogBackground(), "msgbox_bkg");
  ok &= Save(CaptionBar(kBrand), "general_capt");
  // Close button: normal, hover, pressed.
  ok &= Save(CloseButton(kGrey), "general_close");
  // Ordinary button: normal, hover, pressed (nine-grid).
  ok &= Save(NormalButton(kGrey, kBrand, kBrandDark), "general_normal");
  // Select button ("修改"): normal, hover, pressed, disabled.
  ok &= Save(Strip(30, 25, 4,
                   [](QPainter& p, QRectF r, int f) {
                     QColor border = f == 3 ? kLine : kBrand;
                     // Only the pressed frame changes the fill and only the disabled one the
                     // border, so frames 0 and 1 come out alike.
                     QColor fill = f == 2 ? kBrandLight : Qt::white;
                     RoundBox(p, r, 3, fill, border);
                   }),
             "btn_select");
  // Text-like button: transparent, light underline on hover.
  ok &= Save(Strip(20, 20, 3,
                   [](QPainter& p, QRectF r, int f) {
                     if (f == 0) return;
                     p.setPen(QPen(f == 1 ? kBrand : kBrandDark, 1));
                     // At 1.5 px above the bottom the 1 px line falls exactly on the last but one
                     // pixel row and stays sharp.
                     p.drawLine(QPointF(r.left(), r.bottom() - 1.5),
                                QPointF(r.right(), r.bottom() - 1.5));
                   }),
             "btn_text");
  // Message box icons.
  ok &= Save(WarningIcon(), "popup_warning");
  ok &= Save(FailedIcon(), "popup_failed");
  ok &= Save(SucceededIcon(), "popup_successed");
  ok &= Save(QuestionIcon(kBrand), "popup_question");
  // About logo.
  {
    QImage logo = Blank(200, 48);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRoundedRect(QRectF(2, 4, 40, 40), 9, 9);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(16, 14), QPointF(32, 24), QPointF(16, 34)}));
    p.setPen(kBrandDark);
    p.setFont(Font(30, true));
    p.drawText(QRectF(52, 0, 148, 48), Qt::AlignLeft | Qt::AlignVCenter, "Vorek");
    ok &= Save(logo, "about_logo");
  }
  // Guide: background, pages, enter button, page dots and the current-page marker.
  {
    QImage bk = Blank(900, 700);
    QPainter p(&bk);
    // The gradient ends at the picture's height. A taller picture would repeat the end colour
    // below y 700 unless this is changed with it.
    QLinearGradient g(0, 0, 0, 700);
    g.setColorAt(0, QColor(0x4A, 0x4F, 0x57));
    g.setColorAt(1, QColor(0x2E, 0x32, 0x38));
    p.fillRect(bk.rect(), g);
    ok &= Save(bk, "guide_bk");
  }
  // The page number appears twice, as the digit in the circle and in the saved name, and the two
  // have to be kept in step.
  ok &= Save(GuidePage(1, "录制课程", "选择录制模式，一键开始录制摄像头、屏幕和声音。", kBrand),
             "guide_1");
  ok &= Save(GuidePage(2, "同步幻灯片", "放映幻灯片时自动记录每一页和它出现的时间。",
                       QColor(0x3C, 0xB3, 0x71)),
             "guide_2");
  ok &= Save(
      GuidePage(3, "编辑与打标", "录制中随时打标，录完后剪辑、加章节。", QColor(0xF2, 0xA2, 0x2C)),
      "guide_3");
  ok &= Save(GuidePage(4, "发布分享", "把课件上传到云端，生成链接和二维码分享给学生。",
                       QColor(0x8E, 0x6C, 0xD8)),
             "guide_4");
  ok &=
      Save(Strip(140, 44, 3,
                 [](QPainter& p, QRectF r, int f) {
                   RoundBox(p, r, 22, f == 0 ? kBrand : f == 1 ? kBrand.lighter(115) : kBrandDark);
                   p.setPen(Qt::white);
                   p.setFont(Font(18, true));
                   p.drawText(r, Qt::AlignCenter, "立即体验");
                 }),
           "btn_enter");
  ok &= Save(Strip(12, 12, 3,
                   [](QPainter& p, QRectF r, int f) {
                     p.setPen(Qt::NoPen);
                     p.setBrush(f == 0 ? QColor(0xC4, 0xC8, 0xCC) : kBrand.lighter(130));
                     p.drawEllipse(r.adjusted(1, 1, -1, -1));
                   }),
             "btn_nav");
  {
    QImage marker = Blank(28, 28);
    QPainter p(&marker);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBrand, 2));
    p.setBrush(Qt::NoBrush);
    // Ring and dot are both centred on 14, the middle of the picture. The 2 px pen puts the ring
    // between 2 and 26 and leaves 5 px clear around the dot.
    p.drawEllipse(QRectF(3, 3, 22, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawEllipse(QRectF(9, 9, 10, 10));
    ok &= Save(marker, "btn_nav_current");
  }
  // Busy tip: five frames of a turning ring of dots.
  ok &= Save(Strip(80, 80, 5,
                   [](QPainter& p, QRectF r, int f) {
                     QPointF c = r.center();
                     for (int i = 0; i < 10; ++i) {
                       // Dots are 36 degrees apart and a frame turns the ring by 72, so five
                       // frames make one full turn and the loop closes. In frame 1 dot 0 stands
                       // where dot 2 stood in frame 0.
                       qreal angle = (i * 36 + f * 72) * M_PI / 180;
                       QColor dot = kBrand;
                       // The tail fades along the ring: 40 for the first dot up to 40 + 9 * 21 =
                       // 229 for the last. A twelfth dot would pass the limit of 255.
                       dot.setAlpha(40 + i * 21);
                       p.setPen(Qt::NoPen);
                       p.setBrush(dot);
                       p.drawEllipse(c + QPointF(28 * qCos(angle), 28 * qSin(angle)), 5, 5);
                     }
                   }),
             "save_ani");
  // Tip window pictures: pause, continue, mark.
  ok &= Save(TipPicture(
                 [](QPainter& p) {
                   p.setPen(Qt::NoPen);
                   p.setBrush(Qt::white);
                   // The two bars lie 10 px to either side of x 150, the panel's middle.
                   p.drawRoundedRect(QRectF(122, 45, 18, 70), 4, 4);
                   p.drawRoundedRect(QRectF(160, 45, 18, 70), 4, 4);
                 },
                 "已暂停"),
             "pause_pic");
  ok &=
      Save(TipPicture(
               [](QPainter& p) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(Qt::white);
                 p.drawPolygon(QPolygonF({QPointF(128, 45), QPointF(186, 80), QPointF(128, 115)}));
               },
               "继续录制"),
           "continue_pic");
  ok &= Save(TipPicture(
                 [](QPainter& p) {
                   p.setPen(Qt::NoPen);
                   p.setBrush(QColor(0xF2, 0xA2, 0x2C));
                   QPainterPath flag;
                   // Pole and cloth go into one path. The default odd-even fill would leave a hole
                   // where parts overlap, so the cloth only touches the pole's edge at x 134.
                   flag.addRect(QRectF(128, 40, 6, 80));
                   flag.moveTo(134, 42);
                   flag.lineTo(182, 58);
                   flag.lineTo(134, 76);
                   flag.closeSubpath();
                   p.drawPath(flag);
                 },
                 "已打标"),
             "mark_pic");
  // Check boxes: plain (8 frames), list (2 frames), partly-selected (12 frames).
  auto box = [](QPainter& p, QRectF r, bool checked, bool part, int state) {
    // state is 0 normal, 1 hover, 2 pressed, 3 disabled. The inset leaves a 14 by 14 box, and the
    // offsets of tick and dash are laid out for that size.
    QRectF b = r.adjusted(1, 1, -1, -1);
    QColor border = state == 3 ? kLine : (state >= 1 ? kBrand : QColor(0xA0, 0xA0, 0xA0));
    // A marked box is solid brand colour unless it is disabled; then it stays white and its tick
    // or dash is drawn in grey, since white would vanish on it.
    QColor fill = (checked || part) && state != 3 ? kBrand : Qt::white;
    // Has to come after the fill is chosen, as it replaces the white: only an unmarked box gets
    // the light tint when pressed.
    if (state == 2 && !(checked || part)) fill = kBrandLight;
    // A marked, enabled box takes its own fill as border, so the border colour chosen above counts
    // only for unmarked and disabled ones.
    RoundBox(p, b, 2.5, fill, (checked || part) && state != 3 ? fill : border);
    p.setPen(QPen(state == 3 ? kLine : Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A tick wins over the dash, though the three strips below set at most one of the two flags.
    if (checked) {
      QPointF o = b.topLeft();
      p.drawPolyline(
          QPolygonF({o + QPointF(3.5, 7.5), o + QPointF(6, 10), o + QPointF(10.5, 4.5)}));
    } else if (part) {
      p.drawLine(b.topLeft() + QPointF(3.5, b.height() / 2),
                 b.topRight() + QPointF(-3.5, b.height() / 2));
    }
  };
  // Frames come in groups of four, one per state, the unchecked group first. Frame 6 is checked
  // and pressed: 6 >= 4, and 6 % 4 = 2.
  ok &=
      Save(Strip(16, 16, 8, [&](QPainter& p, QRectF r, int f) { box(p, r, f >= 4, false, f % 4); }),
           "check");
  // The state is fixed at 0, so the list's boxes have no hover, pressed or disabled look.
  ok &= Save(Strip(16, 16, 2, [&](QPainter& p, QRectF r, int f) { box(p, r, f == 1, false, 0); }),
             "list_check");
  // Adds a third group for partly selected: frame 9 is partly selected under the mouse, as 9 >= 8
  // and 9 % 4 = 1. Without the limit f < 8 the last group would show ticks instead of dashes.
  ok &=
      Save(Strip(16, 16, 12,
                 [&](QPainter& p, QRectF r, int f) { box(p, r, f >= 4 && f < 8, f >= 8, f % 4); }),
           "check_partselect");
  // Tooltip bubble, 40 x 46: a 15-pixel top row with the arrow in 12..27.
  {
    QImage bubble = Blank(40, 46);
    QPainter p(&bubble);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 15.5, 39, 30), 5, 5);
    QPainterPath arrow;
    arrow.moveTo(12.5, 16);
    arrow.lineTo(19.5, 5);
    arrow.lineTo(26.5, 16);
    arrow.closeSubpath();
    // Uniting the two shapes gives one outline that runs round the arrow; drawn one by one, the
    // border would cross the arrow's base. The base at y 16 lies half a pixel inside the bubble,
    // which starts at 15.5, so the shapes really overlap.
    path = path.united(arrow);
    p.setPen(QPen(kLine, 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    ok &= Save(bubble, "tip_bkg");
  }
  // Sub-buttons of the big record buttons: local and teacher station (normal, hover).
  auto subButton = [](const QString& text) {
    // text is copied into the inner lambda. The radius 12 is half the height, so the ends are half
    // circles.
    return Strip(64, 24, 2, [text](QPainter& p, QRectF r, int f) {
      RoundBox(p, r, 12, f == 0 ? QColor(255, 255, 255, 210) : kBrand);
      p.setPen(f == 0 ? kBrand : Qt::white);
      p.setFont(Font(12));
      p.drawText(r, Qt::AlignCenter, text);
    });
  };
  // These names carry no colour word and so stay apart from the sub_local_yellow kind that
  // DrawMainWindow saves.
  ok &= Save(subButton("本地"), "sub_local");
  ok &= Save(subButton("教师端"), "sub_remote");
  // Splash: a ring with a bright arc that the splash window turns.
  {
    QImage splash = Blank(175, 175);
    QPainter p(&splash);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 200), 14));
    p.setBrush(Qt::NoBrush);
    // Centred on 87.5, the middle of the 175 px picture, so a turn about the middle keeps the ring
    // in place. The 14 px pen spreads it from 13 to 162, clear of the edges.
    p.drawEllipse(QRectF(20, 20, 135, 135));
    p.setPen(QPen(kBrand, 14, Qt::SolidLine, Qt::RoundCap));
    // A negative span runs clockwise: from twelve o'clock over 110 degrees, ending 20 degrees past
    // three o'clock. The rectangle equals the ring's, so the arc lies exactly on it.
    p.drawArc(QRectF(20, 20, 135, 135), 90 * 16, -110 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawPolygon(QPolygonF({QPointF(74, 62), QPointF(112, 87.5), QPointF(74, 113)}));
    ok &= Save(splash, "splash");
  }
  // Program icon.
  {
    QImage icon = Blank(64, 64);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    RoundBox(p, QRectF(0, 0, 64, 64), 14, kBrand);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The corners' mean is within a pixel of the middle at (32, 32), so the triangle looks centred
    // in the box.
    p.drawPolygon(QPolygonF({QPointF(24, 18), QPointF(46, 32), QPointF(24, 46)}));
    ok &= Save(icon, "logo");
  }
  return ok;
}

}  // namespace

// DrawAll is passed as a function and runs only when RunDrawer calls it; what RunDrawer returns is
// the exit status.
int main(int argc, char** argv) { return RunDrawer(argc, argv, DrawAll); }
