// The UI definition ("UIDEF:XML_INIT") of the program whose resources are loaded: the default
// font, the string, colour and skin tables, style classes and default attributes per tag.
//   <uidef>
//     <font face="微软雅黑" size="15"/>
//     <string src="values:string"/> <color src="values:color"/> <skin src="values:skin"/>
//     <style><class name="normalbtn" colorText="#000000"/></style>
//     <objattr><imgbtn cursor="hand"/></objattr>
//   </uidef>
// Tables: <string><s name="title" value="..."/></string>, <color><c name="x"
// value="#fff"/></color>, <skin><imglist name="skin_x" src="IMG:X" states="3" vertical="0"
// margin="4,4,4,4"/></skin>. Layout values "@string/name" and "@color/name" refer to the tables.
#pragma once

#include "platform/ui/skin.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

using AttributeList = std::vector<std::pair<QString, QString>>;

class Theme {
 public:
  static Theme& Instance();

  // Reads the UI definition and its tables from the loaded resources (Resources::Load first).
  bool Load(std::wstring_view uidefName = L"UIDEF:XML_INIT");

  // "face:微软雅黑,size:12,adding:1,bold:1,italic:1,underline:1"; sizes are pixels and "adding"
  // is relative to the default size.
  QFont MakeFont(const QString& spec) const;
  QFont DefaultFont() const { return MakeFont({}); }
  // Loads the font database and the default font's faces, from any thread once the theme is
  // loaded: a window's first text otherwise waits for them on the GUI thread.
  void LoadFonts() const;

  QString String(const QString& name) const;  // empty when unknown
  std::optional<QColor> Color(const QString& name) const;
  // "@string/x" and "@color/x" become the table values; other text is returned unchanged.
  QString Resolve(const QString& value) const;

  // Null when unknown or when its picture does not decode. A skin's picture is decoded on its
  // first use: a program starts without decoding the pictures of windows it never opens.
  const Skin* FindSkin(const QString& name) const;
  void RemoveSkin(const QString& name) {
    skinSources_.erase(name);
    skins_.erase(name);
  }
  void SetString(const QString& name, const QString& value) { strings_[name] = value; }

  const AttributeList* StyleClass(const QString& name) const;
  const AttributeList* TagDefaults(const QString& tag) const;

 private:
  void LoadTable(const std::wstring& name, const char* kind);
  QString face_ = QStringLiteral("微软雅黑");
  int size_ = 15;
  std::map<QString, QString> strings_;
  std::map<QString, QColor> colors_;
  struct SkinSource {
    QString picture;
    int states = 1;
    bool vertical = false;
    QMargins margin;
  };
  std::map<QString, SkinSource> skinSources_;
  mutable std::map<QString, std::shared_ptr<Skin>> skins_;  // the decoded ones
  std::map<QString, AttributeList> classes_;
  std::map<QString, AttributeList> tagDefaults_;
};

}  // namespace platform::ui
