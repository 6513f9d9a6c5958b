// CXmlFile: a pugixml document addressed by "/"-separated element paths.
// Texts cross this class as std::wstring; pugixml runs in its 8-bit (UTF-8) mode.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

class CXmlFile {
 public:
  CXmlFile() = default;
  CXmlFile(const CXmlFile&) = delete;
  CXmlFile& operator=(const CXmlFile&) = delete;

  // Resets the document and parses the file. A file whose declaration names GB2312, GBK or
  // GB18030 is decoded to UTF-8 first; its declaration node stays as it was. The path is
  // remembered for Save() even when parsing fails. The second argument is ignored.
  bool Load(const std::wstring& path, int = 0);
  void Clear(const std::wstring& = {});  // the text callers pass is ignored
  bool HasDeclaration() const;

  // Writes UTF-8 with one tab per level, atomically. A document without a declaration gets
  // one (version "1.0", encoding "UTF-8"); an existing one keeps its attributes except that
  // its encoding becomes "UTF-8". False when the file could not be written.
  bool Save();
  bool SaveAs(const std::wstring& path);

  // These return 1 whatever happened; a path that is not found changes nothing.
  int AddNode(const std::wstring& path, const std::wstring& name, const std::wstring& text);
  int AddChildText(const std::wstring& path, const std::wstring& name, const std::wstring& text);
  int AddChildCData(const std::wstring& path, const std::wstring& name,
                    const std::wstring& text);
  int AddTextToChild(const std::wstring& path, const std::wstring& child,
                     const std::wstring& text);
  int SetChildValue(const std::wstring& path, const std::wstring& child,
                    const std::wstring& text);
  // Leaves `value` as it was when the path is missing; empties it when the child or its text is.
  int GetChildValue(const std::wstring& path, const std::wstring& child, std::wstring& value);
  // One child element per entry, in the map's (ordinal) order.
  int AddNodeMap(const std::wstring& path, const std::wstring& name,
                 const std::map<std::wstring, std::wstring>& values);

  // For the file classes built on this one (course list, course files).
  pugi::xml_document& Document() { return doc_; }
  const pugi::xml_document& Document() const { return doc_; }
  pugi::xml_node FindElement(const std::wstring& path) const;
  // The first child element whose name matches ignoring the case of ASCII letters.
  static pugi::xml_node ChildNoCase(pugi::xml_node parent, std::string_view name);
  static bool EqualsNoCase(std::string_view a, std::string_view b);

 private:
  bool WriteTo(const std::string& path);

  pugi::xml_document doc_;
  std::string path_;
};
