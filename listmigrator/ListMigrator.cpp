/*
 * Upgrades a course list in place in stages: read the bytes, check the declared encoding, decode
 * and parse into records, back up, write. MigrateCourseList drives the stages and turns the first
 * failure into exit code 1. The checks that can reject the input run before the first write, so
 * bad input leaves neither a changed list nor a new backup. The records are the only link between
 * reading and writing: an element that is not copied into a CourseRecord does not reach the new
 * list.
 */
#include "ListMigrator.h"

#include <cstdlib>
#include <filesystem>

#include <glog/logging.h>

#include "xml/XmlFile.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

std::wstring Text(pugi::xml_node node, const char* name) {
  return platform::FromUtf8(CXmlFile::ChildNoCase(node, name).text().get());
}

// A signed integer in decimal or, with "0x", hexadecimal; 0 when there is none.
int Number(pugi::xml_node node, const char* name) {
  std::string text = CXmlFile::ChildNoCase(node, name).text().get();
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return 0;
  text.erase(0, start);
  // A sign moves the prefix test by one character: for "-0x10" digits is 1, the prefix is found
  // there, and strtol, which accepts both sign and prefix in base 16, gives -16. Without a prefix
  // base 10 is forced, so "010" is 10 and not octal 8.
  const std::size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
  return static_cast<int>(std::strtol(text.c_str(), nullptr, hex ? 16 : 10));
}

// GB18030 maps every character one to one, so bytes that decode and encode back unchanged are
// valid; anything else would be a silent substitution.
bool DecodeGb18030Strict(std::string_view bytes, std::string& utf8) {
  const std::wstring text = platform::FromGb18030(bytes);
  if (platform::ToGb18030(text) != bytes) return false;
  utf8 = platform::ToUtf8(text);
  return true;
}

}  // namespace

bool IsOldLayoutDeclaration(std::string_view bytes) {
  pugi::xml_document doc;
  // The declaration is plain ASCII in every encoding the old lists used.
  const std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return false;
  // pugixml reports a document without any element as an error, so a dummy root follows the
  // declaration. The rest of the file stays out because it is not decoded yet.
  const std::string declaration = std::string(bytes.substr(0, end + 2)) + "<x/>";
  // The default parse flags drop the declaration node; parse_declaration keeps it so its encoding
  // can be read.
  if (!doc.load_buffer(declaration.data(), declaration.size(), pugi::parse_declaration,
                       pugi::encoding_utf8)) {
    return false;
  }
  const pugi::xml_node node = doc.first_child();
  if (node.type() != pugi::node_declaration) return false;
  const std::string_view encoding = node.attribute("encoding").value();
  return CXmlFile::EqualsNoCase(encoding, "GB2312") || CXmlFile::EqualsNoCase(encoding, "GBK") ||
         CXmlFile::EqualsNoCase(encoding, "GB18030");
}

bool ReadOldCourseList(std::string_view bytes, CourseList& single, std::string& error) {
  std::string utf8;
  if (!DecodeGb18030Strict(bytes, utf8)) {
    error = "the file holds bytes that are not GBK/GB18030 text";
    return false;
  }
  pugi::xml_document doc;
  // The text still declares its old encoding, but the bytes are UTF-8 by now, so the encoding is
  // given explicitly.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    error = std::string("the file does not parse: ") + parsed.description() + " at byte " +
            std::to_string(parsed.offset);
    return false;
  }
  pugi::xml_node root = CXmlFile::ChildNoCase(doc, "CourseList");
  if (!root) {
    error = "the file holds no CourseList";
    return false;
  }
  // A missing SingCourseList is a null node without children, which gives no records and still
  // success. The failure returns all lie above this loop, so a failed call adds nothing to single.
  for (pugi::xml_node entry : CXmlFile::ChildNoCase(root, "SingCourseList").children()) {
    if (entry.type() != pugi::node_element || !CXmlFile::EqualsNoCase(entry.name(), "Course")) {
      continue;
    }
    auto record = std::make_unique<CourseRecord>();
    record->Name = Text(entry, "Name");
    record->Path = Text(entry, "Path");
    record->Status = Number(entry, "Status");
    record->CourseType = Number(entry, "CourseType");
    record->PublishURL = Text(entry, "PublishURL");
    record->CreateTime = Text(entry, "CreateTime");
    record->TeacherName = Text(entry, "TeacherName");
    record->LastModTime = Text(entry, "LastModTime");
    for (pugi::xml_node chapter : CXmlFile::ChildNoCase(entry, "Chapters").children()) {
      if (chapter.type() == pugi::node_element) {
        record->AddChapter(Text(chapter, "Name"), Text(chapter, "Path"));
      }
    }
    single.push_back(std::move(record));
  }
  return true;
}

bool WriteNewCourseList(const std::string& path, const CourseList& single) {
  CXmlFile xml;
  xml.AddNode(L"", L"CourseList", L"");
  xml.AddNode(L"CourseList", L"SingCourseList", L"");
  WriteCourseList(xml, L"CourseList/SingCourseList", L"Course", single);
  // The multi-course list of the old program is never filled.
  xml.AddNode(L"CourseList", L"MultiCourseList", L"");
  return xml.SaveAs(platform::FromUtf8(path));
}

int MigrateCourseList(const std::string& path) {
  const auto bytes = platform::ReadFile(path);
  if (!bytes) {
    LOG(ERROR) << "ListMigrator: cannot read " << path;
    return 1;
  }
  // A list already in UTF-8 would be decoded into nonsense, and its backup not retaken.
  if (!IsOldLayoutDeclaration(*bytes)) {
    LOG(ERROR) << "ListMigrator: " << path << " does not declare GB2312, GBK or GB18030; "
               << "nothing was changed";
    return 1;
  }
  CourseList single;
  std::string error;
  if (!ReadOldCourseList(*bytes, single, error)) {
    LOG(ERROR) << "ListMigrator: " << path << ": " << error << "; nothing was changed";
    return 1;
  }
  // The backup is the file as it was, taken before anything is written; an earlier backup
  // is the older original and stays.
  const std::string backup = path + ".bk";
  // An error in the existence check reads as "no backup", so writing one is then attempted.
  std::error_code ec;
  if (!std::filesystem::exists(backup, ec) && !platform::WriteFileAtomic(backup, *bytes)) {
    LOG(ERROR) << "ListMigrator: cannot write the backup " << backup << "; nothing was changed";
    return 1;
  }
  // A failure here leaves the backup in place; the next run finds it and does not take it again.
  if (!WriteNewCourseList(path, single)) {
    LOG(ERROR) << "ListMigrator: cannot write " << path << "; it was left as it was";
    return 1;
  }
  LOG(INFO) << "ListMigrator: " << path << " upgraded, " << single.size() << " courses";
  return 0;
}
