/*
 * Tests how a folder of chapters becomes a course package: an index page, a manifest and a config
 * file. The usual path is to lay out chapters with the fixture, let LoadChapterInfo read them into
 * a CCourseUtil, call one of its create_ methods and check the written file as text or as parsed
 * XML. Loading comes first because the create_ methods take just a target path and, for two of
 * them, a flag, so the chapters come from the object. The first three tests need no chapters and
 * check the identifiers, time texts and page choice on their own.
 */
#include "course/CourseUtil.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "course_package_fixture.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace {

// The search resumes one character after a hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The letters are plain base-26 digits with A as 0, followed by "100". So 26 is 1*26+0 and gives
// "BA", 675 is 25*26+25 and gives "ZZ", and 676 needs a third digit, "BAA". Spreadsheet columns
// differ: there "AA" follows "Z".
TEST(ScormIdOf, CountsInBase26WithLetters) {
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"A100"}, {1, L"B100"}, {25, L"Z100"}, {26, L"BA100"}, {27, L"BB100"},
      {675, L"ZZ100"}, {676, L"BAA100"}};
  for (const auto& [n, id] : cases) EXPECT_EQ(ScormIdOf(n), id) << n;
}

// Two parts are hours and minutes, not minutes and seconds: "1,2" is 3600+120 = 3720. A text that
// gives no time yields -1, which keeps it apart from a real 0. The last two cases sit around the
// limit of a 32-bit int: 596523*3600+14*60+7 is exactly 2147483647, while 600000 hours would be
// 2160000000 and is refused instead of wrapping.
TEST(TimeTextToSeconds, ReadsCommasAndColons) {
  const std::pair<const wchar_t*, int> cases[] = {
      {L"0,10,5", 605}, {L"00:10:05", 605}, {L"1,2", 3720}, {L"2:00", 7200},
      {L"5", -1}, {L"", -1}, {L"abc", -1}, {L"600000,0,0", -1}, {L"596523,14,7", 2147483647}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(TimeTextToSeconds(text), seconds) << text;
}

// Types 1, 2, 4 and 5 are checked against a folder that would suggest another page or none, to
// show that the type decides. For type 0 the js folder decides: Player with it, List without it.
// An unknown type such as 7 falls back to the list when there is no js folder.
TEST(PageOfCourse, FollowsTheCourseType) {
  // TMPDIR must be set in the environment. The folder may be left from an earlier run, as
  // create_directories accepts one that exists.
  const auto folder = std::filesystem::path(std::getenv("TMPDIR")) / "page_of_course";
  std::filesystem::create_directories(folder / "js");
  const std::wstring withJs = folder.wstring();
  // This path is not created, so it has no js folder inside.
  const std::wstring withoutJs = (folder / "js" / "none").wstring();
  EXPECT_EQ(PageOfCourse(1, withJs), CoursePage::List);
  EXPECT_EQ(PageOfCourse(4, withoutJs), CoursePage::Player);
  EXPECT_EQ(PageOfCourse(5, withoutJs), CoursePage::Player);
  EXPECT_EQ(PageOfCourse(2, withJs), CoursePage::Composer);
  EXPECT_EQ(PageOfCourse(0, withJs), CoursePage::Player);
  EXPECT_EQ(PageOfCourse(0, withoutJs), CoursePage::List);
  EXPECT_EQ(PageOfCourse(7, withoutJs), CoursePage::List);
}

TEST_F(CoursePackageTest, AChapterOfTheOlderLayoutIsFoundInItsTavixFlashFolder) {
  AddChapter("001", "Old");
  std::filesystem::create_directories(course_ / "001" / "TavixFlash");
  // The rename takes the data folder away from its usual place, so the chapter can be found
  // through TavixFlash alone. TavixFlash has to exist before this, because a rename makes no
  // parent folders.
  std::filesystem::rename(course_ / "001" / "data", course_ / "001" / "TavixFlash" / "Data");
  AddChapter("002", "New");
  CCourseUtil util(L"Course");
  EXPECT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.Chapters().size(), 2u);
  EXPECT_EQ(util.Chapters()[0].folder, L"001");
  EXPECT_EQ(util.Chapters()[0].title, L"Old");
  EXPECT_EQ(util.Chapters()[1].scormId, L"B100");
}

TEST_F(CoursePackageTest, ChaptersInNameOrderWithoutBackupsGetTheirIdentifiers) {
  // The second chapter is made first, so that the expected order cannot come from the order of
  // creation.
  AddChapter("002", "Second");
  AddChapter("001", "First");
  AddChapter("001_backup", "Backup");
  std::filesystem::create_directories(course_ / "003");  // no description: no chapter
  CCourseUtil util(L"Course");
  EXPECT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.Chapters().size(), 2u);
  EXPECT_EQ(util.Chapters()[0].folder, L"001");
  EXPECT_EQ(util.Chapters()[0].scormId, L"A100");
  EXPECT_EQ(util.Chapters()[1].folder, L"002");
  EXPECT_EQ(util.Chapters()[1].scormId, L"B100");

  // The flag chooses the kind of page: false writes the chapter list, true the player page.
  ASSERT_EQ(util.create_index(Folder() + L"/index.htm", false), 0);
  const std::string page = Read("index.htm");
  EXPECT_EQ(Count(page, "<li"), 3u);  // the title and two chapters: no redirect
  EXPECT_NE(page.find("<a href=\"001/index.html\">001</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"002/index.html\">002</a>"), std::string::npos);
  // The whole page is one line.
  EXPECT_EQ(page.find('\n'), std::string::npos);

  ASSERT_EQ(util.create_imsmanifest(Folder() + L"/imsmanifest.xml", false), 0);
  const std::string manifest = Read("imsmanifest.xml");
  EXPECT_NE(manifest.find("identifier=\"A100\" identifierref=\"R_A100\""), std::string::npos);
  // A chapter without sections is a resource of its own, and its link carries no anchor. The
  // resource identifier is the item's with "R_" in front, which is how identifierref finds it.
  EXPECT_NE(manifest.find("identifier=\"R_B100\" type=\"webcontent\" adlcp:scormtype=\"sco\" "
                          "href=\"002/index.html\""), std::string::npos) << manifest;
}

// The letter comes from the position among the chapter folders, not among those that loaded.
// Chapter 002 uses up number 1 ("B100") although it fails, so 003 gets number 2, "C100". The
// identifiers of later chapters thus stay the same once 002 can be read again.
TEST_F(CoursePackageTest, BrokenChapterIsSkippedAndKeepsItsLetter) {
  AddChapter("001", "One");
  std::filesystem::create_directories(course_ / "002" / "data");
  Write("002/data/tavixPresentation.xml", "<presentation><properties>");
  AddChapter("003", "Three");
  CCourseUtil util(L"Course");
  // The -1 reports that a chapter failed, but the chapters that could be read stay loaded and a
  // config can still be written from them.
  EXPECT_EQ(util.LoadChapterInfo(Folder()), -1);
  ASSERT_EQ(util.Chapters().size(), 2u);
  EXPECT_EQ(util.Chapters()[1].folder, L"003");
  EXPECT_EQ(util.Chapters()[1].scormId, L"C100");
  EXPECT_EQ(util.create_config(Folder() + L"/config.xml"), 0);
}

TEST_F(CoursePackageTest, OneChapterListRedirectsAndNamesAreEscaped) {
  AddChapter("第 1 章", "One");
  CCourseUtil util(L"A&B <script>");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_index(Folder() + L"/index.htm", false), 0);
  const std::string page = Read("index.htm");
  // One entry for the title and one for the single chapter.
  EXPECT_EQ(Count(page, "<li"), 2u);
  EXPECT_NE(page.find("<title>A&amp;B &lt;script&gt;</title>"), std::string::npos);
  // This also binds the page's own scripts: a bare script tag without attributes would fail the
  // check even when the name is escaped.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // The link holds the UTF-8 bytes of the folder name in percent form, with a space as %20 and not
  // as "+", since it is a path. The visible text of the link keeps the name as it is.
  const std::string href = "%E7%AC%AC%201%20%E7%AB%A0/index.html";
  EXPECT_NE(page.find("<a href=\"" + href + "\">第 1 章</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("window.location.href=\"" + href + "\""), std::string::npos);
}

TEST_F(CoursePackageTest, PlayerPage) {
  AddChapter("001", "One");
  CCourseUtil util(L"物理 & 化学");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_index(Folder() + L"/index.htm", true), 0);
  const std::string page = Read("index.htm");
  // Searching backwards from position 0 can match at the start alone, so this means "begins with".
  EXPECT_EQ(page.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(page.find("<h2 id=\"coursename\">物理 &amp; 化学</h2>"), std::string::npos);
  // The player is given the chapter's folder name as its course path.
  EXPECT_NE(page.find("var coursePath=\"001\";"), std::string::npos);
  EXPECT_NE(page.find("\"js/jwplayer.js\""), std::string::npos);
  EXPECT_NE(page.find("https://"), std::string::npos);
  EXPECT_NE(page.find("src=\"js/jquery.min.js\""), std::string::npos);
  EXPECT_NE(page.find("src=\"js/init.min.js\""), std::string::npos);
  EXPECT_NE(page.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_NE(page.find("您的浏览器不支持 video 标签。"), std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
}

// An address without a scheme would take on that of the page, so it is turned down just like plain
// http.
TEST_F(CoursePackageTest, PlayerScriptComesFromAnHttpsSettingOnly) {
  AddChapter("001", "One");
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  struct Case { const char* setting; bool used; };
  const Case cases[] = {{"https://cdn.example/player.js", true},
                        {"http://cdn.example/player.js", false},
                        {"//cdn.example/player.js", false}};
  for (const Case& c : cases) {
    // The settings object is shared by the whole process, so each round replaces the value of the
    // round before, and the last one stays set after the test.
    platform::Settings::Instance().Set("player.script_url", c.setting);
    ASSERT_EQ(util.create_index(Folder() + L"/index.htm", true), 0);
    // The quotes make the search match the whole address. Without them "//cdn.example/player.js"
    // would also be found inside the https address.
    EXPECT_EQ(Read("index.htm").find(std::string("\"") + c.setting + "\"") != std::string::npos,
              c.used)
        << c.setting;
  }
}

// The anchor ends in the start time in seconds, so "0,10,5" and "00:10:05" both give 605. A time
// that cannot be read drops the anchor but keeps the section, with a link to the start of the
// chapter page. A hidden section leaves neither its identifier nor its title in the manifest.
TEST_F(CoursePackageTest, SectionsGetAnchorsAndHiddenOnesAreLeftOut) {
  AddChapter("001", "One",
             {{"commas", "S1", "0,10,5"}, {"colons", "S2", "00:10:05"}, {"no time", "S3", "x"},
              {"hidden", "S4", "0,0,1", true}});
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_imsmanifest(Folder() + L"/imsmanifest.xml", false), 0);
  const std::string manifest = Read("imsmanifest.xml");
  EXPECT_NE(manifest.find("identifier=\"R_S1\" type=\"webcontent\" adlcp:scormtype=\"sco\" "
                          "href=\"001/index.html#0_605\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("identifier=\"R_S2\" type=\"webcontent\" adlcp:scormtype=\"sco\" "
                          "href=\"001/index.html#0_605\""), std::string::npos);
  EXPECT_NE(manifest.find("identifier=\"R_S3\" type=\"webcontent\" adlcp:scormtype=\"sco\" "
                          "href=\"001/index.html\""), std::string::npos);
  EXPECT_EQ(manifest.find("S4"), std::string::npos);
  EXPECT_EQ(manifest.find("hidden"), std::string::npos);

  // With the flag set, the sections link to the shared index.htm instead of the chapter's own
  // page, with the same anchor.
  ASSERT_EQ(util.create_imsmanifest(Folder() + L"/imsmanifest.xml", true), 0);
  EXPECT_NE(Read("imsmanifest.xml").find("href=\"index.htm#0_605\""), std::string::npos);
}

TEST_F(CoursePackageTest, ConfigListsChaptersAndKeepsTheShareLink) {
  AddChapter("001", "第一章 & more", {}, "4", "00:20:00");
  AddChapter("002", "Two", {}, "1", "00:00:10");
  // The old config must be in place before create_config runs, because the share link is taken
  // over from the file that is about to be replaced.
  Write("config.xml", "<?xml version=\"1.0\"?><config><shareurl>https://s.example/x?a=1&amp;b=2"
                      "</shareurl></config>");
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_config(Folder() + L"/config.xml"), 0);
  pugi::xml_document doc;
  // By default pugixml drops the XML declaration. With parse_full it stays as the first child of
  // the document, which the encoding check below relies on.
  ASSERT_TRUE(doc.load_string(Read("config.xml").c_str(), pugi::parse_full));
  EXPECT_STREQ(doc.first_child().attribute("encoding").value(), "UTF-8");
  const pugi::xml_node config = doc.child("config");
  std::vector<std::string> top;
  for (pugi::xml_node n : config.children()) top.push_back(n.name());
  // Comparing the list of names checks the order of the elements as well as their presence.
  EXPECT_EQ(top, (std::vector<std::string>{"global", "scorm", "navigates", "shareurl"}));
  // The link is compared after parsing: "&amp;" in the old file must be read as "&" and escaped
  // once again on writing, not twice.
  EXPECT_STREQ(config.child("shareurl").text().get(), "https://s.example/x?a=1&b=2");
  EXPECT_STREQ(config.child("global").child("video_type").text().get(), "jml");
  EXPECT_STREQ(config.child("scorm").child("pass_percent").text().get(), "0.7");
  const pugi::xml_node first = config.child("navigates").first_child();
  std::vector<std::string> names;
  for (pugi::xml_node n : first.children()) names.push_back(n.name());
  EXPECT_EQ(names, (std::vector<std::string>{"path", "type", "scoId", "duration", "title"}));
  EXPECT_STREQ(first.child("path").text().get(), "001");
  EXPECT_STREQ(first.child("type").text().get(), "4");
  EXPECT_STREQ(first.child("scoId").text().get(), "A100");
  // The duration is the chapter's total time as text, not turned into seconds.
  EXPECT_STREQ(first.child("duration").text().get(), "00:20:00");
  EXPECT_STREQ(first.child("title").text().get(), "第一章 & more");
  // text() reads plain text and CDATA alike, so the kind of node needs a check of its own.
  EXPECT_EQ(first.child("title").first_child().type(), pugi::node_cdata);
  EXPECT_STREQ(first.next_sibling().child("scoId").text().get(), "B100");
}

TEST_F(CoursePackageTest, ManifestSkeletonIsInItsOrder) {
  AddChapter("第 1 章", "One", {{"Intro", "S1", "0,0,5"}});
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_imsmanifest(Folder() + L"/imsmanifest.xml", false), 0);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(Read("imsmanifest.xml").c_str(), pugi::parse_full));
  EXPECT_STREQ(doc.first_child().attribute("encoding").value(), "UTF-8");
  const pugi::xml_node manifest = doc.child("manifest");
  EXPECT_STREQ(manifest.attribute("identifier").value(), "SingleCourseManifest");
  EXPECT_STREQ(manifest.attribute("version").value(), "1.1");
  auto names = [](pugi::xml_node node) {
    std::vector<std::string> out;
    for (pugi::xml_node child : node.children()) out.push_back(child.name());
    return out;
  };
  EXPECT_EQ(names(manifest), (std::vector<std::string>{"metadata", "organizations", "resources"}));
  const pugi::xml_node organizations = manifest.child("organizations");
  EXPECT_STREQ(organizations.attribute("default").value(), "TOC0");
  const pugi::xml_node organization = organizations.child("organization");
  EXPECT_STREQ(organization.attribute("identifier").value(), "TOC0");
  // With one chapter there is one item between the title and the metadata.
  EXPECT_EQ(names(organization), (std::vector<std::string>{"title", "item", "metadata"}));
  EXPECT_STREQ(organization.child("title").text().get(), "Course");
  EXPECT_EQ(names(organization.child("metadata")),
            (std::vector<std::string>{"schema", "schemaversion", "adlcp:location"}));
  // The location is the course name followed by "01.xml".
  EXPECT_STREQ(organization.child("metadata").child("adlcp:location").text().get(), "Course01.xml");
  const pugi::xml_node item = organization.child("item");
  // The chapter's item holds its title first and then an item for its section.
  EXPECT_EQ(names(item), (std::vector<std::string>{"title", "item"}));
  EXPECT_STREQ(item.attribute("isvisible").value(), "true");
  EXPECT_STREQ(item.child("item").attribute("identifierref").value(), "R_S1");
  // The chapter's resource comes first and its section's follows as the next sibling. The
  // section's file entry repeats the link with its anchor: "0,0,5" is 5 seconds, hence "#0_5".
  const pugi::xml_node resource = manifest.child("resources").child("resource");
  EXPECT_STREQ(resource.attribute("href").value(), "%E7%AC%AC%201%20%E7%AB%A0/index.html");
  EXPECT_STREQ(resource.child("file").attribute("href").value(),
               "%E7%AC%AC%201%20%E7%AB%A0/index.html");
  EXPECT_STREQ(resource.next_sibling().child("file").attribute("href").value(),
               "%E7%AC%AC%201%20%E7%AB%A0/index.html#0_5");
}

TEST_F(CoursePackageTest, ConfigThatDoesNotParseIsKeptAsideBeforeItIsReplaced) {
  AddChapter("001", "One");
  // The text breaks off inside a tag, so it does not parse and the share link cannot be taken
  // over. The old bytes must then survive in another file, as they may hold the last copy of that
  // link.
  const std::string broken = "<config><shareurl>https://s.example/only-here</shareurl><nav";
  Write("config.xml", broken);
  CCourseUtil util(L"Course");
  ASSERT_EQ(util.LoadChapterInfo(Folder()), 0);
  ASSERT_EQ(util.create_config(Folder() + L"/config.xml"), 0);
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(course_)) {
    // The rest of the name varies, so the file is looked up by its beginning.
    if (entry.path().filename().string().rfind("config.xml.broken-", 0) == 0) {
      aside = platform::ReadFile(entry.path().string()).value_or("");
    }
  }
  EXPECT_EQ(aside, broken);
  EXPECT_NE(Read("config.xml").find("<navigates>"), std::string::npos);
}

TEST_F(CoursePackageTest, WithoutChaptersNothingIsWritten) {
  CCourseUtil util(L"Course");
  // An existing folder without chapters loads as success with an empty list, while a missing
  // folder is an error. Writing a package fails in the empty case too, and must do so before it
  // creates a file.
  EXPECT_EQ(util.LoadChapterInfo(Folder()), 0);
  EXPECT_EQ(util.LoadChapterInfo(Folder() + L"/missing"), -1);
  EXPECT_EQ(WriteCoursePackage(L"Course", Folder(), true), -1);
  EXPECT_TRUE(std::filesystem::is_empty(course_));
}

}  // namespace
