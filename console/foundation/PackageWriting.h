// What the two package writers (CCourseUtil's and DeckComposer's) share: escaping, titles,
// the manifest's identifier rule and the atomic save of a document.
#pragma once

#include <set>
#include <string>

#include <pugixml.hpp>

namespace package {

// SCORM 1.2 limits titles to 200 characters; the cut title in UTF-8.
std::string Title(const std::wstring& text);

std::string HtmlEscape(const std::string& text);

// One path segment of an address: the unreserved characters stay, every other byte is %XX.
std::string EncodeSegment(const std::string& segment);

// Prepends the declaration (version "1.0", the given encoding name) and writes the document
// with tabs, atomically.
bool SaveDocument(pugi::xml_document& doc, const std::string& path,
                  const char* encoding = "UTF-8");

// Every identifier of a manifest is an xsd:ID: valid and unique.
class ManifestIds {
 public:
  // Takes an identifier and its resource's "R_" twin.
  void Reserve(const std::wstring& id);
  // `wanted` when it is an ASCII XML ID that is free, else `<owner>_S<index>` (with "_<n>"
  // added while that is taken); reserved before it is returned.
  std::wstring Section(const std::wstring& wanted, const std::wstring& owner, int index);

 private:
  bool Free(const std::wstring& id) const;
  std::set<std::wstring> used_;
};

}  // namespace package
