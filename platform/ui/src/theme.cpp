/*
 * Holds the look of the interface: default font, strings, colours, skins, style classes and
 * default attributes per tag. Load reads a definition through Resources, whose index must
 * therefore be loaded first, and follows its references to the string, color and skin tables.
 * Elements then look values up by name, often through Resolve. Skin pictures are decoded only when
 * FindSkin first needs them.
 */
#include "platform/ui/theme.h"

#include "platform/ui/attributes.h"
#include "platform/ui/resources.h"

#include <QFontMetrics>

#include <glog/logging.h>
#include <pugixml.hpp>

#include <cstring>

namespace platform::ui {

namespace {

bool ParseDocument(const QByteArray& bytes, pugi::xml_document& doc) {
  return !bytes.isEmpty() && doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The strings are copied, so the list outlives the parsed document.
AttributeList Attributes(pugi::xml_node node) {
  AttributeList list;
  for (pugi::xml_attribute a : node.attributes())
    list.emplace_back(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
  return list;
}

}  // namespace

Theme& Theme::Instance() {
  static Theme instance;
  return instance;
}

bool Theme::Load(std::wstring_view uidefName) {
  // Everything is reset before reading, so a failed Load leaves the default font and empty tables.
  // Pointers returned earlier by FindSkin, StyleClass and TagDefaults are invalid from here on.
  face_ = QStringLiteral("微软雅黑");
  size_ = 15;
  strings_.clear();
  colors_.clear();
  skinSources_.clear();
  skins_.clear();
  classes_.clear();
  tagDefaults_.clear();
  pugi::xml_document doc;
  if (!ParseDocument(Resources::Instance().Get(uidefName), doc)) {
    LOG(ERROR) << "Theme::Load no UI definition";
    return false;
  }
  pugi::xml_node root = doc.child("uidef");
  if (pugi::xml_node font = root.child("font")) {
    // An empty or missing face keeps the default, as a missing size does below.
    if (*font.attribute("face").value()) face_ = QString::fromUtf8(font.attribute("face").value());
    size_ = font.attribute("size").as_int(size_);
  }
  // Each kind names both the element here and the root element of its table. A table that cannot
  // be read is logged, but Load still succeeds.
  for (const char* kind : {"string", "color", "skin"})
    if (pugi::xml_node table = root.child(kind))
      LoadTable(QString::fromUtf8(table.attribute("src").value()).toStdWString(), kind);
  for (pugi::xml_node c : root.child("style").children("class"))
    classes_[QString::fromUtf8(c.attribute("name").value())] = Attributes(c);
  for (pugi::xml_node tag : root.child("objattr").children())
    tagDefaults_[QString::fromUtf8(tag.name())] = Attributes(tag);
  return true;
}

void Theme::LoadTable(const std::wstring& name, const char* kind) {
  pugi::xml_document doc;
  if (!ParseDocument(Resources::Instance().Get(name), doc)) {
    LOG(ERROR) << "Theme::LoadTable missing table " << kind;
    return;
  }
  for (pugi::xml_node n : doc.child(kind).children()) {
    QString key = QString::fromUtf8(n.attribute("name").value());
    QString value = QString::fromUtf8(n.attribute("value").value());
    if (!strcmp(kind, "string")) {
      strings_[key] = value;
    } else if (!strcmp(kind, "color")) {
      // A colour that does not parse is left out, so looking it up gives nothing rather than
      // black.
      if (auto c = ParseColor(value)) colors_[key] = *c;
    } else {
      // Only the description is stored; missing states count as one, and unreadable margins as
      // none.
      skinSources_[key] = {
          QString::fromUtf8(n.attribute("src").value()), n.attribute("states").as_int(1),
          n.attribute("vertical").as_bool(false),
          ParseMargins(QString::fromUtf8(n.attribute("margin").value())).value_or(QMargins())};
    }
  }
}

// Reads comma-separated "key:value" parts in order, starting from the theme's font and ignoring
// unknown keys. "adding" counts from the theme's size, not from an earlier "size": with a default
// of 15, "size:20,adding:2" gives 17.
QFont Theme::MakeFont(const QString& spec) const {
  QString face = face_;
  int size = size_;
  bool bold = false, italic = false, underline = false;
  for (const QString& part : spec.split(',', Qt::SkipEmptyParts)) {
    QString key = part.section(':', 0, 0).trimmed().toLower();
    QString value = part.section(':', 1).trimmed();
    if (key == QLatin1String("face"))
      face = value;
    else if (key == QLatin1String("size"))
      size = ParseInt(value).value_or(size);
    else if (key == QLatin1String("adding"))
      size = size_ + ParseInt(value).value_or(0);
    else if (key == QLatin1String("bold"))
      bold = ParseBool(value);
    else if (key == QLatin1String("italic"))
      italic = ParseBool(value);
    else if (key == QLatin1String("underline"))
      underline = ParseBool(value);
  }
  QFont font(face);
  // Qt accepts only pixel sizes above zero, and a negative "adding" could go below that.
  font.setPixelSize(std::max(1, size));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  return font;
}

QString Theme::String(const QString& name) const {
  auto it = strings_.find(name);
  return it == strings_.end() ? QString() : it->second;
}

std::optional<QColor> Theme::Color(const QString& name) const {
  auto it = colors_.find(name);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

// Replaces a reference by its text and passes other values through. An unknown name gives an empty
// string. The replacement is not resolved again, so a string that itself starts with "@string/"
// stays as it is.
QString Theme::Resolve(const QString& value) const {
  if (value.startsWith(QLatin1String("@string/"))) return String(value.mid(8));
  if (value.startsWith(QLatin1String("@color/"))) {
    auto c = Color(value.mid(7));
    if (!c) return {};
    // Alpha goes last, the order ParseColor reads: an opaque 11, 22, 33 becomes "#112233ff".
    return QString::asprintf("#%02x%02x%02x%02x", c->red(), c->green(), c->blue(), c->alpha());
  }
  return value;
}

const Skin* Theme::FindSkin(const QString& name) const {
  // A null entry marks a picture that failed before, so it is neither loaded nor logged again
  // until the next Load.
  if (auto it = skins_.find(name); it != skins_.end()) return it->second.get();
  auto source = skinSources_.find(name);
  if (source == skinSources_.end()) return nullptr;
  const SkinSource& s = source->second;
  QImage image = Resources::Instance().Image(s.picture.toStdWString());
  if (image.isNull()) {
    LOG(ERROR) << "Theme skin without picture: " << name.toStdString();
    skins_.emplace(name, nullptr);  // said once
    return nullptr;
  }
  return skins_.emplace(name, std::make_shared<Skin>(image, s.states, s.vertical, s.margin))
      .first->second.get();
}

void Theme::LoadFonts() const {
  // Qt's font database is shared by all threads; measuring a text loads it, and the faces
  // (a Chinese one among them) that the default font falls back to.
  QFontMetrics(DefaultFont()).horizontalAdvance(QStringLiteral("课程 Course"));
}

// The pointer leads into the theme's own table and holds only until the next Load.
const AttributeList* Theme::StyleClass(const QString& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

const AttributeList* Theme::TagDefaults(const QString& tag) const {
  auto it = tagDefaults_.find(tag);
  return it == tagDefaults_.end() ? nullptr : &it->second;
}

}  // namespace platform::ui
