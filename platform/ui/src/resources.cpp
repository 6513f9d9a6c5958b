/*
 * Builds an index from a root's uires.xml, mapping upper-case "TYPE:NAME" keys to file paths, and
 * reads the files behind it on demand. Lookups find nothing until Load has succeeded. Get opens
 * the file again at each call and keeps no bytes, and Image decodes whatever Get returns.
 */
#include "platform/ui/resources.h"

#include <QDir>
#include <QFile>
#include <glog/logging.h>
#include <pugixml.hpp>

namespace platform::ui {

namespace {
// Load upper-cases its keys as well, so "img:logo" and "IMG:Logo" both find "IMG:LOGO".
QString Key(std::wstring_view name) {
  return QString::fromWCharArray(name.data(), static_cast<qsizetype>(name.size())).toUpper();
}
}  // namespace

Resources& Resources::Instance() {
  static Resources instance;
  return instance;
}

bool Resources::Load(const QString& root) {
  root_ = root;
  // The old index goes before the new one is opened, so a failed Load leaves no entries from the
  // former root.
  paths_.clear();
  order_.clear();
  QFile file(root + "/uires.xml");
  if (!file.open(QIODevice::ReadOnly)) {
    LOG(ERROR) << "Resources::Load no index in " << root.toStdString();
    return false;
  }
  QByteArray bytes = file.readAll();
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()))) {
    LOG(ERROR) << "Resources::Load broken index in " << root.toStdString();
    return false;
  }
  for (pugi::xml_node type : doc.child("resource").children()) {
    for (pugi::xml_node f : type.children("file")) {
      QString key =
          (QString::fromUtf8(type.name()) + ":" + QString::fromUtf8(f.attribute("name").value()))
              .toUpper();
      // A repeated key keeps its first place in order_, while its later path replaces the earlier
      // one.
      if (!paths_.count(key)) order_.push_back(key);
      paths_[key] = root + "/" + QString::fromUtf8(f.attribute("path").value());
    }
  }
  return true;
}

bool Resources::Has(std::wstring_view name) const { return paths_.count(Key(name)) != 0; }

QByteArray Resources::Get(std::wstring_view name) const {
  auto it = paths_.find(Key(name));
  if (it == paths_.end()) return {};
  QFile file(it->second);
  if (!file.open(QIODevice::ReadOnly)) {
    LOG(ERROR) << "Resources::Get cannot read " << it->second.toStdString();
    return {};
  }
  return file.readAll();
}

QImage Resources::Image(std::wstring_view name) const {
  QByteArray bytes = Get(name);
  QImage image;
  if (!bytes.isEmpty()) image.loadFromData(bytes);
  return image;
}

std::vector<std::wstring> Resources::Names(std::wstring_view type) const {
  // The colon stops type "IMG" from matching keys that start with "IMGX:".
  QString prefix = Key(type) + ":";
  std::vector<std::wstring> names;
  for (const QString& key : order_)
    if (key.startsWith(prefix)) names.push_back(key.toStdWString());
  return names;
}

std::vector<QString> Resources::CompiledInRoots() {
  std::vector<QString> roots;
  const QStringList entries = QDir(":/").entryList(QDir::Dirs, QDir::Name);
  for (const QString& entry : entries)
    if (QFile::exists(":/" + entry + "/uires.xml")) roots.push_back(":/" + entry);
  return roots;
}

}  // namespace platform::ui
