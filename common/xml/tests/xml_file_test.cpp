/*
 * Checks CXmlFile against real files. Each test gets its own folder under TMPDIR, named after the
 * test and emptied by SetUp. Tests either load hand-written bytes through WriteAndLoad or build a
 * document from nothing, then look at the result through the getters, the pugixml nodes or the raw
 * text of the saved file.
 */
#include "xml/XmlFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(std::getenv("TMPDIR")) /
              ("xml_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run left behind; the missing-file test, for one, relies on new.xml
    // being absent.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  std::wstring PathOf(const std::string& name) const { return (folder_ / name).wstring(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = (folder_ / name).string();
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    return path;
  }
  // Writes `bytes` as `name` in the test's folder and loads that file.
  bool WriteAndLoad(CXmlFile& xml, const std::string& name, const std::string& bytes) const {
    Write(name, bytes);
    return xml.Load(PathOf(name));
  }
  static std::string Read(const std::wstring& path) {
    // An unreadable file yields this marker, so a comparison fails with a visible value.
    return platform::ReadFile(fs::path(path).string()).value_or("<missing>");
  }

  fs::path folder_;
};

TEST_F(XmlFileTest, GetChildValueLeavesOutputWhenPathMissingAndEmptiesWhenChildMissing) {
  CXmlFile xml;
  ASSERT_TRUE(
      WriteAndLoad(xml, "a.xml", "<config><setting><CopyRight>c</CopyRight></setting></config>"));
  std::wstring value = L"keep";
  // No "media" element exists, so GetChildValue returns before it assigns anything.
  xml.GetChildValue(L"config/media", L"VideoDev", value);
  EXPECT_EQ(value, L"keep");
  // Here the parent is found and only the child is absent, so the value is overwritten with an
  // empty text.
  xml.GetChildValue(L"config/setting", L"NoRemind", value);
  EXPECT_EQ(value, L"");
  xml.GetChildValue(L"config/setting", L"CopyRight", value);
  EXPECT_EQ(value, L"c");
}

TEST_F(XmlFileTest, LeafNamesIgnoreCaseButPathsDoNot) {
  CXmlFile xml;
  ASSERT_TRUE(
      WriteAndLoad(xml, "a.xml", "<config><setting><coursename>数学</coursename></setting></config>"));
  std::wstring value = L"keep";
  xml.GetChildValue(L"config/setting", L"CourseName", value);
  EXPECT_EQ(value, L"数学");
  value = L"keep";
  // Only the last name goes through ChildNoCase; the path uses pugixml's exact search, where
  // "Config" does not match "config".
  xml.GetChildValue(L"Config/Setting", L"CourseName", value);
  EXPECT_EQ(value, L"keep");
  // Leading "/", repeated "/" and "." resolve as pugixml's path search does.
  value.clear();
  xml.GetChildValue(L"/config//./setting", L"coursename", value);
  EXPECT_EQ(value, L"数学");
}

TEST_F(XmlFileTest, FreshDocumentGetsDeclarationTabsAndUtf8) {
  CXmlFile xml;
  // The empty path resolves to the document itself, so "config" becomes the root element.
  xml.AddNode(L"", L"config", L"");
  xml.AddNode(L"config", L"empty", L"");
  xml.AddChildText(L"config", L"name", L"张三 & <x>");
  // "]]" without a following ">" does not close a CDATA section, so this text fits in one.
  xml.AddChildCData(L"config", L"title", L"a]]b");
  ASSERT_TRUE(xml.SaveAs(PathOf("out.xml")));
  const std::string text = Read(PathOf("out.xml"));
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n\t<empty />\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\t<name>张三 &amp; &lt;x&gt;</name>\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
  CXmlFile back;
  ASSERT_TRUE(back.Load(PathOf("out.xml")));
  std::wstring title;
  back.GetChildValue(L"config", L"title", title);
  EXPECT_EQ(title, L"a]]b");
}

TEST_F(XmlFileTest, LoadedDeclarationKeepsItsAttributesAndNoSecondIsAdded) {
  CXmlFile xml;
  ASSERT_TRUE(WriteAndLoad(xml, "a.xml", "<?xml version=\"1.0\" standalone=\"yes\"?><root/>"));
  ASSERT_TRUE(xml.HasDeclaration());
  ASSERT_TRUE(xml.Save());
  const std::string text = Read(PathOf("a.xml"));
  // The declaration had no encoding attribute and gains none on saving.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>\n<root />", 0), 0u) << text;
  // Searching from 1 skips the declaration at offset 0, so a hit would be a second one.
  EXPECT_EQ(text.find("<?xml", 1), std::string::npos);
}

TEST_F(XmlFileTest, AddNodeMapWritesEntriesInOrdinalOrder) {
  CXmlFile xml;
  xml.AddNode(L"", L"course", L"");
  // The map sorts by character code: "ChapterDir" precedes "ChapterName" because D comes before N,
  // and "Zeta" precedes "alpha" because capitals come before small letters.
  xml.AddNodeMap(L"course", L"SingCourse",
                 {{L"CourseDir", L"c"}, {L"ChapterName", L"n"}, {L"ChapterDir", L"d"},
                  {L"alpha", L"x"}, {L"Zeta", L"z"}});
  xml.AddNodeMap(L"missing", L"Never", {{L"A", L"a"}});
  std::vector<std::string> names;
  for (pugi::xml_node n : xml.FindElement(L"course/SingCourse").children()) names.push_back(n.name());
  EXPECT_EQ(names, (std::vector<std::string>{"ChapterDir", "ChapterName", "CourseDir", "Zeta", "alpha"}));
  EXPECT_FALSE(xml.FindElement(L"course/Never"));
}

TEST_F(XmlFileTest, SetAndAppendTextOfChildren) {
  CXmlFile xml;
  ASSERT_TRUE(WriteAndLoad(xml, "a.xml", "<r><a>old</a><b><c/></b><e/></r>"));
  xml.SetChildValue(L"r", L"A", L"new");    // first node is text: replaced
  xml.SetChildValue(L"r", L"b", L"lost");   // first node is an element: untouched
  xml.SetChildValue(L"r", L"e", L"lost");   // no first node: untouched
  // "E" finds <e/> regardless of case and gives it its first text node, which SetChildValue would
  // not create.
  xml.AddTextToChild(L"r", L"E", L"added");
  xml.AddTextToChild(L"r", L"none", L"x");
  std::wstring v;
  xml.GetChildValue(L"r", L"a", v);
  EXPECT_EQ(v, L"new");
  EXPECT_STREQ(xml.FindElement(L"r/b").first_child().name(), "c");
  xml.GetChildValue(L"r", L"e", v);
  EXPECT_EQ(v, L"added");
  EXPECT_FALSE(xml.FindElement(L"r/none"));
}

TEST_F(XmlFileTest, MissingFileIsFalseButItsPathIsRemembered) {
  CXmlFile xml;
  EXPECT_FALSE(xml.Load(PathOf("new.xml")));
  // "/" gives the document node, which has no children after the failed load.
  EXPECT_FALSE(xml.FindElement(L"/").first_child());
  xml.AddNode(L"/", L"root", L"1");
  // Save creates new.xml, since Load stored the path before it tried to read.
  ASSERT_TRUE(xml.Save());
  EXPECT_NE(Read(PathOf("new.xml")).find("<root>1</root>"), std::string::npos);
  // SaveAs does not move the remembered path.
  ASSERT_TRUE(xml.SaveAs(PathOf("other.xml")));
  // Added after SaveAs, so only the file that the next Save writes can contain it.
  xml.AddNode(L"root", L"more", L"");
  ASSERT_TRUE(xml.Save());
  EXPECT_NE(Read(PathOf("new.xml")).find("<more />"), std::string::npos);
  EXPECT_EQ(Read(PathOf("other.xml")).find("<more />"), std::string::npos);
}

TEST_F(XmlFileTest, MalformedFileIsFalse) {
  // </root> arrives while <open> is still open, which pugixml reports as a parse error.
  Write("bad.xml", "<root><open></root>");
  CXmlFile xml;
  EXPECT_FALSE(xml.Load(PathOf("bad.xml")));
}

TEST_F(XmlFileTest, ReadOnlyFileOrMissingFolderIsNotWritten) {
  const std::string path = Write("ro.xml", "<old/>");
  // WriteTo tests the owner's write bit itself, so the refusal does not depend on which account
  // runs the test.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  CXmlFile xml;
  xml.AddNode(L"", L"new", L"");
  EXPECT_FALSE(xml.SaveAs(fs::path(path).wstring()));
  EXPECT_EQ(Read(fs::path(path).wstring()), "<old/>");
  // Nothing exists at this path, so the read-only check passes and the failure comes from the
  // write itself.
  EXPECT_FALSE(xml.SaveAs(PathOf("no/such/folder.xml")));
}

TEST_F(XmlFileTest, GbkDeclaredFileIsDecodedAndSavedAsUtf8) {
  // "课程" in GBK, declared as GB2312 the way the old course list was written.
  CXmlFile xml;
  ASSERT_TRUE(WriteAndLoad(
      xml, "old.xml",
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<CourseList><Name>\xBF\xCE\xB3\xCC</Name>"
      "</CourseList>"));
  // Decoding converts the text but leaves the declaration node alone; its encoding changes only on
  // saving.
  EXPECT_STREQ(xml.Document().first_child().attribute("encoding").value(), "GB2312");
  std::wstring name;
  xml.GetChildValue(L"CourseList", L"Name", name);
  EXPECT_EQ(name, L"课程");
  ASSERT_TRUE(xml.SaveAs(PathOf("new.xml")));
  const std::string text = Read(PathOf("new.xml"));
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << text;
  EXPECT_NE(text.find("<Name>课程</Name>"), std::string::npos) << text;
}

TEST_F(XmlFileTest, Gb18030AndGbkNamesInAnyCaseAreDecoded) {
  // Mixed letter case tests the name comparison, and the single-quoted declaration below tests the
  // other quote character DeclaredEncoding accepts.
  for (const char* encoding : {"gbk", "GB18030", "gb2312"}) {
    CXmlFile xml;
    ASSERT_TRUE(WriteAndLoad(xml, "old.xml",
                             std::string("<?xml version='1.0' encoding='") + encoding +
                                 "'?><r><n>\xBF\xCE</n></r>"))
        << encoding;
    std::wstring v;
    xml.GetChildValue(L"r", L"n", v);
    EXPECT_EQ(v, L"课") << encoding;
  }
}

}  // namespace
