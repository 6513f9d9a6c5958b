/*
 * Turns the text of layout attributes into typed values and works out a control's rectangle from
 * them. The parsers trim the text and return no value when it doesn't fit their form, so a caller
 * can tell a bad value from a zero. ParsePos and ParseSizeItem record where a coordinate or size
 * is measured from, since the parent, the previous sibling and the content are not known while
 * parsing. ResolvePos combines those records with the real rectangles at layout time.
 */
#include "platform/ui/attributes.h"

#include <QStringList>
#include <cmath>

namespace platform::ui {

// The whole trimmed text has to be a number: "12px" gives no value. Hex is read as unsigned and
// then cast, so "0xFFFFFFFF" is accepted and becomes -1.
std::optional<int> ParseInt(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  int value = 0;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    value = static_cast<int>(t.mid(2).toUInt(&ok, 16));
  else
    value = t.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(const QString& text) {
  bool ok = false;
  double value = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Text that is neither "true" nor a number counts as false, so "yes" is false while "1" and "-1"
// are true.
bool ParseBool(const QString& text) {
  QString t = text.trimmed().toLower();
  if (t == QLatin1String("true")) return true;
  auto value = ParseInt(t);
  return value && *value != 0;
}

std::optional<QColor> ParseColor(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  if (t.startsWith('#')) {
    QString hex = t.mid(1);
    bool ok = false;
    uint v = hex.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    switch (hex.size()) {
      // Each digit is spread over a full byte by 17, as 0xF * 17 is 255: "#f80" becomes 255, 136,
      // 0.
      case 3:
        return QColor(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
      case 6:
        return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      // Alpha comes last here, unlike Qt's own "#AARRGGBB" order: "#FF000080" is red with alpha
      // 128.
      case 8:
        return QColor((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
      default:
        return std::nullopt;
    }
  }
  int open = t.indexOf('('), close = t.lastIndexOf(')');
  if (open < 0 || close < open) return std::nullopt;
  QString kind = t.left(open).trimmed().toLower();
  QStringList parts = t.mid(open + 1, close - open - 1).split(',');
  std::vector<int> v;
  for (const QString& p : parts) {
    auto n = ParseInt(p);
    // One component that is unreadable or outside 0 to 255 rejects the whole colour; nothing is
    // clamped.
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    v.push_back(*n);
  }
  if (kind == QLatin1String("rgb") && v.size() == 3) return QColor(v[0], v[1], v[2]);
  if (kind == QLatin1String("rgba") && v.size() == 4) return QColor(v[0], v[1], v[2], v[3]);
  return std::nullopt;
}

// One number serves for the four sides; four are left, top, right, bottom. Other counts are
// refused.
std::optional<QMargins> ParseMargins(const QString& text) {
  QStringList parts = text.split(',');
  std::vector<int> v;
  for (const QString& p : parts) {
    auto n = ParseInt(p);
    if (!n) return std::nullopt;
    v.push_back(*n);
  }
  if (v.size() == 1) return QMargins(v[0], v[0], v[0], v[0]);
  if (v.size() == 4) return QMargins(v[0], v[1], v[2], v[3]);
  return std::nullopt;
}

std::optional<QPoint> ParsePoint(const QString& text) {
  QStringList parts = text.split(',');
  if (parts.size() != 2) return std::nullopt;
  auto x = ParseInt(parts[0]), y = ParseInt(parts[1]);
  if (!x || !y) return std::nullopt;
  return QPoint(*x, *y);
}

// The first character chooses the reference point and the rest is the distance from it. "-10" is
// therefore stored as kEnd with the value 10, not as a negative number, and "|-20" is 20 before
// the centre.
std::optional<PosItem> ParsePosItem(const QString& token) {
  QString t = token.trimmed();
  if (t.isEmpty()) return std::nullopt;
  PosItem item;
  QChar c = t.at(0);
  if (c == '|')
    item.from = PosItem::From::kCenter;
  else if (c == '[')
    item.from = PosItem::From::kPrevFar;
  else if (c == ']')
    item.from = PosItem::From::kPrevNear;
  else if (c == '%')
    item.from = PosItem::From::kPercent;
  else if (c == '-')
    item.from = PosItem::From::kEnd;
  if (item.from != PosItem::From::kStart) t = t.mid(1);
  auto v = ParseDouble(t);
  if (!v) return std::nullopt;
  item.value = *v;
  return item;
}

// Yields either two items (left, top) or four (left, top, right, bottom); ResolvePos indexes the
// list relying on that.
std::optional<std::vector<PosItem>> ParsePos(const QString& text) {
  QStringList parts = text.split(',');
  if (parts.size() != 2 && parts.size() != 4) return std::nullopt;
  std::vector<PosItem> items;
  for (const QString& p : parts) {
    auto item = ParsePosItem(p);
    if (!item) return std::nullopt;
    items.push_back(*item);
  }
  return items;
}

std::optional<SizeItem> ParseSizeItem(const QString& token) {
  QString t = token.trimmed();
  SizeItem item;
  if (t == QLatin1String("full")) {
    item.kind = SizeItem::Kind::kParent;
    return item;
  }
  if (t.startsWith('%')) {
    auto v = ParseDouble(t.mid(1));
    if (!v) return std::nullopt;
    item.kind = SizeItem::Kind::kPercent;
    item.value = *v;
    return item;
  }
  auto v = ParseDouble(t);
  if (!v) return std::nullopt;
  // Two negative numbers are codes rather than lengths: -1 fits the content and -2 fills the
  // parent, the same as "full". Other negative sizes are refused.
  if (*v == -1)
    item.kind = SizeItem::Kind::kContent;
  else if (*v == -2)
    item.kind = SizeItem::Kind::kParent;
  else if (*v < 0)
    return std::nullopt;
  else {
    item.kind = SizeItem::Kind::kPixels;
    item.value = *v;
  }
  return item;
}

namespace {

// start/length of the parent and of the previous sibling along one axis
int Coordinate(const PosItem& item, int start, int length, int prevStart, int prevLength) {
  // Fractions are cut off towards zero except for percentages, which are rounded. With a parent
  // starting at 10 and 200 long, "-30" gives 180, "|-20" gives 90 and "%25" gives 60.
  double v = item.value;
  switch (item.from) {
    case PosItem::From::kStart:
      return start + static_cast<int>(v);
    case PosItem::From::kEnd:
      return start + length - static_cast<int>(v);
    case PosItem::From::kCenter:
      return start + length / 2 + static_cast<int>(v);
    case PosItem::From::kPrevFar:
      return prevStart + prevLength + static_cast<int>(v);
    case PosItem::From::kPrevNear:
      return prevStart + static_cast<int>(v);
    case PosItem::From::kPercent:
      return start + static_cast<int>(std::lround(length * v / 100));
  }
  return start;
}

int Length(const SizeItem& item, int parentLength, int contentLength) {
  switch (item.kind) {
    case SizeItem::Kind::kPixels:
      return static_cast<int>(item.value);
    case SizeItem::Kind::kParent:
      return parentLength;
    case SizeItem::Kind::kContent:
      return contentLength;
    case SizeItem::Kind::kPercent:
      return static_cast<int>(std::lround(parentLength * item.value / 100));
  }
  return contentLength;
}

}  // namespace

QRect ResolvePos(const PosSpec& spec, const QRect& parent, const QRect& prev,
                 const QSize& content) {
  // Without a position the control covers its parent.
  if (spec.items.empty()) return QRect(parent.topLeft(), parent.size());
  int x1 = Coordinate(spec.items[0], parent.left(), parent.width(), prev.left(), prev.width());
  int y1 = Coordinate(spec.items[1], parent.top(), parent.height(), prev.top(), prev.height());
  int w, h;
  if (spec.items.size() == 4) {
    int x2 = Coordinate(spec.items[2], parent.left(), parent.width(), prev.left(), prev.width());
    int y2 = Coordinate(spec.items[3], parent.top(), parent.height(), prev.top(), prev.height());
    // A far edge that lies before the near one gives an empty size instead of a negative one.
    w = std::max(0, x2 - x1);
    h = std::max(0, y2 - y1);
  } else {
    w = Length(spec.width, parent.width(), content.width());
    h = Length(spec.height, parent.height(), content.height());
  }
  // The offsets are fractions of the control's own size, so they can be applied only once w and h
  // are known: offsetX -0.5 with a width of 100 moves it 50 to the left.
  x1 += static_cast<int>(std::lround(spec.offsetX * w));
  y1 += static_cast<int>(std::lround(spec.offsetY * h));
  return QRect(x1, y1, w, h);
}

}  // namespace platform::ui
