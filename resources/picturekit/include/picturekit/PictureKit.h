// What every program's picture drawer shares: transparent canvases, state strips, the
// programs' font, rounded boxes, and the drawer's command line ("draw_pictures OUTDIR").
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

#include <functional>

namespace picturekit {

// The face the layouts name as "微软雅黑" maps to.
inline const char* const kFace = "Noto Sans CJK SC";

QImage Blank(int w, int h);
// A strip of `frames` frames of w x h, each drawn by `draw(painter, rect, frame)`.
QImage Strip(int w, int h, int frames, const std::function<void(QPainter&, QRectF, int)>& draw);
QFont Font(int px, bool bold = false);
void RoundBox(QPainter& p, const QRectF& r, qreal radius, const QColor& fill,
              const QColor& border = Qt::transparent);

// The message boxes' icons, 30 x 30: a filled circle with a white mark drawn by `mark`; the
// warning, failure and success marks every program shows alike; a question mark on `color`.
QImage PopupIcon(const QColor& color, const std::function<void(QPainter&)>& mark);
QImage WarningIcon();
QImage FailedIcon();
QImage SucceededIcon();
QImage QuestionIcon(const QColor& color);

// The dialog chrome the message box base and the kit's dialogs name: a white background with
// a grey border (24 x 24, nine-grid), a caption bar of `fill` (24 x 40), a close button with a
// cross of `cross` (normal, hover, pressed, disabled; 24 x 24 each), and an ordinary button of
// `idle`, `hover` and `pressed` fills and a pale disabled one (30 x 30 each, nine-grid).
QImage DialogBackground();
QImage CaptionBar(const QColor& fill);
QImage CloseButton(const QColor& cross);
QImage NormalButton(const QColor& idle, const QColor& hover, const QColor& pressed);
// The caption bar's window buttons, 30 x 30 (normal, hover, pressed): a line mark of `mark`
// on the bar itself, a lighter field under the mouse.
QImage MinimiseButton(const QColor& mark);
QImage MaximiseButton(const QColor& mark);
QImage RestoreButton(const QColor& mark);

// Writes `image` as OUTDIR/<name>.png; false (and a line on standard error) when it cannot.
bool Save(const QImage& image, const char* name);
// Writes `image` as OUTDIR/<fileName>, in the format its suffix names ("screen.jpg").
bool SaveFile(const QImage& image, const char* fileName);

// The drawer's main: checks the command line, makes OUTDIR and runs `drawAll`.
int RunDrawer(int argc, char** argv, const std::function<bool()>& drawAll);

}  // namespace picturekit
