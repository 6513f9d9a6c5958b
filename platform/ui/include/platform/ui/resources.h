// Resources by name ("LAYOUT:XML_MSGDLG", "IMG:MSGBOX_BKG", "values:string", "UIDEF:XML_INIT").
// Each program keeps its resources below a Qt resource folder (":/StudioConsole") with an index
// "uires.xml" that maps type and name to a file:
//   <resource><LAYOUT><file name="XML_MSGDLG" path="layout/msgdlg.xml"/></LAYOUT>...</resource>
// Types and names are case-insensitive.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class Resources {
 public:
  static Resources& Instance();

  // Replaces the index with "<root>/uires.xml". False (and an empty index) when it is missing
  // or broken.
  bool Load(const QString& root);
  const QString& Root() const { return root_; }

  bool Has(std::wstring_view name) const;
  QByteArray Get(std::wstring_view name) const;  // empty when unknown or unreadable
  QImage Image(std::wstring_view name) const;    // null when unknown or undecodable
  // Every name of one type ("LAYOUT"), as "TYPE:NAME" in index order.
  std::vector<std::wstring> Names(std::wstring_view type) const;

  // The programs whose resources are compiled in: every folder of ":/" with an index.
  static std::vector<QString> CompiledInRoots();

 private:
  QString root_;
  std::map<QString, QString> paths_;  // "TYPE:NAME" upper-case → file path
  std::vector<QString> order_;
};

}  // namespace platform::ui
