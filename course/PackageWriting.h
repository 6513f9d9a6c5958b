// What the two package writers (CCourseUtil's and DeckComposer's) share: escaping, titles,
// the manifest's identifier rule and the atomic save of a document.
#pragma once

#include <set>
#include <string>

#include <pugixml.hpp>

namespace package {

// The manifest both writers start from: organizations and resources are filled in.
inline constexpr char kManifestTemplate[] = R"(<manifest identifier="SingleCourseManifest" version="1.1"
	xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"
	xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"
	xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
	xsi:schemaLocation="http://www.imsproject.org/xsd/imscp_rootv1p1p2 imscp_rootv1p1p2.xsd http://www.imsglobal.org/xsd/imsmd_rootv1p2p1 imsmd_rootv1p2p1.xsd http://www.adlnet.org/xsd/adlcp_rootv1p2 adlcp_rootv1p2.xsd">
	<metadata></metadata>
	<organizations default="TOC0">
		<organization identifier="TOC0">
			<metadata>
				<schema>ADL SCORM</schema>
				<schemaversion>1.2</schemaversion>
				<adlcp:location>Course01.xml</adlcp:location>
			</metadata>
		</organization>
	</organizations>
	<resources></resources>
</manifest>)";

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
