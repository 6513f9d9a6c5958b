// Parsers for the attribute texts of layouts, skins and the UI definition.
#pragma once

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace platform::ui {

// Decimal, or hexadecimal with "0x". Empty or malformed text gives nothing.
std::optional<int> ParseInt(const QString& text);
std::optional<double> ParseDouble(const QString& text);
// "#RGB", "#RRGGBB", "#RRGGBBAA" (alpha last), "rgb(r,g,b)", "rgba(r,g,b,a)". Empty is rejected.
std::optional<QColor> ParseColor(const QString& text);
// "l,t,r,b" (one value stands for all four).
std::optional<QMargins> ParseMargins(const QString& text);
// "x,y".
std::optional<QPoint> ParsePoint(const QString& text);
bool ParseBool(const QString& text);  // non-zero integer, "true"

// One coordinate of a position: where it is measured from, and the distance.
struct PosItem {
  enum class From {
    kStart,     // "10": from the parent's left or top
    kEnd,       // "-10": from the parent's right or bottom ("-0" is the edge itself)
    kCenter,    // "|-15": from the parent's middle
    kPrevFar,   // "[5": from the previous sibling's right or bottom edge
    kPrevNear,  // "]5": from the previous sibling's left or top edge
    kPercent,   // "%50": a share of the parent's width or height
  };
  From from = From::kStart;
  double value = 0;
};

// One size value: pixels, the parent's size ("full" or -2), or the content's size (-1).
struct SizeItem {
  enum class Kind { kPixels, kParent, kContent, kPercent };
  Kind kind = Kind::kContent;
  double value = 0;
};

// The place of an element: "x1,y1,x2,y2", or "x,y" with a size (content size when none).
struct PosSpec {
  std::vector<PosItem> items;  // empty: fill the parent
  SizeItem width, height;
  double offsetX = 0, offsetY = 0;  // shares of the own size ("-0.5,-0.5" centres on the point)
};

std::optional<PosItem> ParsePosItem(const QString& token);
std::optional<std::vector<PosItem>> ParsePos(const QString& text);  // 2 or 4 items
std::optional<SizeItem> ParseSizeItem(const QString& token);

// Where an element lands inside `parent`, with `prev` the previous sibling's rectangle and
// `content` the element's own preferred size.
QRect ResolvePos(const PosSpec& spec, const QRect& parent, const QRect& prev, const QSize& content);

}  // namespace platform::ui
