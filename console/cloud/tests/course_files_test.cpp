// What an upload writes into a course's files, and the share reply, without network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CourseCloudFiles.h"
#include "ShareReply.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace fs = std::filesystem;

namespace {

// The three cloud elements start as empty CDATA sections, ready to be filled. The XML comment and
// the tab indentation are there to show that saving keeps them.
constexpr char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- made by the recorder -->
<presentation>
	<properties>
		<totaltime>00:01:30</totaltime>
		<video><![CDATA[data/video.mp4]]></video>
		<videocloud><![CDATA[]]></videocloud>
		<screencloud><![CDATA[]]></screencloud>
		<screenmobilecloud><![CDATA[]]></screenmobilecloud>
	</properties>
</presentation>
)";

// Binary mode, so comparisons with the written text are byte for byte.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the code under test opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// The text of an element of a saved file, and whether it is one CDATA section.
struct Element {
  std::string text;
  bool cdata = false;
  bool exists = false;
};
// A missing element gives a null pugi node, which can still be queried and yields empty text;
// `exists` is what tells it from an empty element. Only the first child is examined for CDATA.
Element ElementOf(const fs::path& file, const std::wstring& path) {
  CXmlFile xml;
  EXPECT_TRUE(xml.Load(file.wstring()));
  const pugi::xml_node node = xml.FindElement(path);
  return {node.text().get(), node.first_child().type() == pugi::node_cdata, bool(node)};
}

// Joins the text without JSON escaping, so a path with a quote or backslash would not survive as
// given.
std::string Reply(const std::string& videoPath) {
  return "{\"videoPath\":\"" + videoPath + "\",\"path\":\"x\"}";
}

class CourseFiles : public ::testing::Test {
 protected:
  // Each test gets a new folder with one chapter, "001", and a fresh description in it.
  void SetUp() override {
    folder_ = FreshTestFolder("files-");
    description_ = folder_ / "001" / "data" / "tavixPresentation.xml";
    Write(description_, kDescription);
  }
  // Names a file beside the description. The videos named this way are never created; the tests
  // need only their paths.
  std::string Local(const std::string& name) const {
    return (folder_ / "001" / "data" / name).string();
  }
  fs::path folder_;
  fs::path description_;
};

// The remote file name selects one of three elements, and the path from the reply, not the remote
// path, is what gets stored.
TEST_F(CourseFiles, AStoredVideoFillsTheElementOfItsKind) {
  const struct {
    std::string remote;
    const wchar_t* element;  // null: the description stays byte for byte
  } cases[] = {
      {"课程 A/001/data/video.mp4", L"videocloud"},
      {"课程 A/001/data/screen.mp4", L"screencloud"},
      {"课程 A/001/data/screen_mobile.mp4", L"screenmobilecloud"},
      {"课程 A/001/data/tavixPresentation.xml", nullptr},
      {"课程 A/001/data/SCREEN.MP4", nullptr},  // the suffix is case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    // Restored for each case, so a value written by the case before cannot pass for this one's.
    Write(description_, kDescription);
    const std::string name = c.remote.substr(c.remote.rfind('/') + 1);
    RecordCloudPath(Local(name), c.remote, Reply("Cloud/课程 A/Data/Video.MP4"));
    if (!c.element) {
      // Compares the whole file, which also catches a save that changes only the formatting.
      EXPECT_EQ(Read(description_), kDescription);
      continue;
    }
    // Checks all three elements, so a value put in a second one fails too. The expected text is
    // lower case although the reply has "Cloud/课程 A/Data/Video.MP4": recording folds the case.
    for (const wchar_t* element : {L"videocloud", L"screencloud", L"screenmobilecloud"}) {
      const Element e = ElementOf(description_, std::wstring(L"presentation/properties/") + element);
      EXPECT_TRUE(e.cdata) << platform::ToUtf8(element);
      EXPECT_EQ(e.text, element == std::wstring(c.element) ? "cloud/课程 a/data/video.mp4" : "");
    }
    const std::string saved = Read(description_);
    EXPECT_NE(saved.find("<!-- made by the recorder -->"), std::string::npos);
    EXPECT_NE(saved.find("\n\t<properties>"), std::string::npos) << "indented with tabs";
  }
}

// Relative paths and http or https URLs pass, with the scheme in either case. Empty values, parent
// steps, absolute, drive and backslash paths, other schemes, a URL with nothing after the scheme,
// and control characters such as a newline or 0x7f are refused.
TEST_F(CourseFiles, OnlyACloudPathReachesTheDescription) {
  const std::pair<std::string, bool> cases[] = {
      {"data/video.mp4", true},
      {"Cloud/课程 A/v.mp4", true},
      {"https://cdn.example/v/1.mp4", true},
      {"HTTP://cdn.example/v.mp4", true},
      {"", false},
      {"../../etc/passwd", false},
      {"a/../b.mp4", false},
      {"/home/teacher/v.mp4", false},
      {"\\\\server\\share\\v.mp4", false},
      {"C:/v.mp4", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"data/v.mp4\n<x/>", false},
      {std::string("data/v\x7f.mp4"), false},
  };
  for (const auto& [path, accepted] : cases) EXPECT_EQ(IsAcceptableCloudPath(path), accepted) << path;

  // Refused values, a reply without one and a reply that is no JSON leave the file as it was.
  for (const std::string& body : {Reply("../x.mp4"), std::string("{\"path\":\"x\"}"),
                                 std::string("{\"videoPath\":7}"), std::string("<html>")}) {
    SCOPED_TRACE(body);
    // The local name is one that would fill videocloud, so an unchanged file is due to the reply
    // alone.
    RecordCloudPath(Local("video.mp4"), "Course/001/data/video.mp4", body);
    EXPECT_EQ(Read(description_), kDescription);
  }
}

// Whichever element is the target, both videocloud and screencloud exist afterwards: with isScreen
// true and neither present, "v" goes to screencloud. An element that is not the target keeps its
// text, as "old" does in the last row.
TEST_F(CourseFiles, MissingOrEmptyCloudElementsStillTakeTheValue) {
  const struct {
    const char* properties;
    bool isScreen;
    const char* videocloud;
    const char* screencloud;
  } cases[] = {
      {"<totaltime/>", false, "v", ""},              // both appended, the video's first
      {"<totaltime/>", true, "", "v"},
      {"<videocloud/><screencloud/>", false, "v", ""},  // no CDATA child to replace
      {"<videocloud>old</videocloud><screencloud><![CDATA[s]]></screencloud>", true, "old", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    Write(description_, std::string("<presentation><properties>") + c.properties +
                            "</properties></presentation>");
    EXPECT_EQ(AddVideoPath(description_.wstring(), L"v", c.isScreen), 0);
    EXPECT_EQ(ElementOf(description_, L"presentation/properties/videocloud").text, c.videocloud);
    EXPECT_EQ(ElementOf(description_, L"presentation/properties/screencloud").text, c.screencloud);
  }
  // With no elements at all, the first and last child show the order in which the two were
  // appended, which the text checks above cannot.
  Write(description_, "<presentation><properties/></presentation>");
  EXPECT_EQ(AddVideoPath(description_.wstring(), L"v", false), 0);
  CXmlFile xml;
  ASSERT_TRUE(xml.Load(description_.wstring()));
  const pugi::xml_node properties = xml.FindElement(L"presentation/properties");
  EXPECT_STREQ(properties.first_child().name(), "videocloud");
  EXPECT_STREQ(properties.last_child().name(), "screencloud");
  EXPECT_EQ(properties.first_child().first_child().type(), pugi::node_cdata);

  // Starts again from empty properties, so the mobile element has to be created by this call.
  Write(description_, "<presentation><properties/></presentation>");
  EXPECT_EQ(AddScreenMobilePath(description_.wstring(), L"m"), 0);
  EXPECT_TRUE(ElementOf(description_, L"presentation/properties/screenmobilecloud").cdata);
  EXPECT_EQ(ElementOf(description_, L"presentation/properties/screenmobilecloud").text, "m");
}

// The unclosed tags make the load fail. The functions then return -1 without saving, so the
// damaged text stays as it was, and a missing description is not created.
TEST_F(CourseFiles, ADescriptionThatDoesNotLoadIsLeftAlone) {
  const std::string broken = "<presentation><properties>";
  Write(description_, broken);
  EXPECT_EQ(AddVideoPath(description_.wstring(), L"v", false), -1);
  EXPECT_EQ(AddScreenMobilePath(description_.wstring(), L"v"), -1);
  EXPECT_EQ(Read(description_), broken);
  EXPECT_EQ(AddVideoPath((folder_ / "missing.xml").wstring(), L"v", false), -1);
  EXPECT_FALSE(fs::exists(folder_ / "missing.xml"));
}

TEST_F(CourseFiles, TheShareLinkIsAppendedThenReplaced) {
  const fs::path config = folder_ / "config.xml";
  Write(config, "<config><global/><navigates/></config>");
  ASSERT_EQ(AddShareURLToConfig(config.wstring(), L"https://share.example/cloud/k1"), 0);
  {
    CXmlFile xml;
    ASSERT_TRUE(xml.Load(config.wstring()));
    // Being the last child shows that the new element went after the existing ones.
    EXPECT_STREQ(xml.FindElement(L"config").last_child().name(), "shareurl");
  }
  ASSERT_EQ(AddShareURLToConfig(config.wstring(), L"https://share.example/cloud/k2"), 0);
  EXPECT_EQ(ElementOf(config, L"config/shareurl").text, "https://share.example/cloud/k2");
  // Searches the raw text, because a second shareurl element left behind would not show in a
  // lookup by path.
  EXPECT_EQ(Read(config).find("k1"), std::string::npos);

  Write(config, "<config><shareurl/></config>");  // an element without text still takes it
  ASSERT_EQ(AddShareURLToConfig(config.wstring(), L"https://share.example/cloud/k3"), 0);
  EXPECT_EQ(ElementOf(config, L"config/shareurl").text, "https://share.example/cloud/k3");

  // An unclosed root cannot be loaded, so the link is refused and the file keeps its bytes.
  Write(config, "<config>");
  EXPECT_EQ(AddShareURLToConfig(config.wstring(), L"https://share.example/cloud/k4"), -1);
  EXPECT_EQ(Read(config), "<config>");
}

TEST_F(CourseFiles, TheCourseDurationSumsTheChaptersButNoBackup) {
  auto description = [](const char* total) {
    return std::string("<presentation><properties><totaltime>") + total +
           "</totaltime></properties></presentation>";
  };
  Write(folder_ / "001" / "data" / "tavixPresentation.xml", description("00:01:30"));
  Write(folder_ / "002" / "data" / "tavixPresentation.xml", description("01:00:00"));
  // An empty total counts as zero and does not spoil the sum.
  Write(folder_ / "003" / "data" / "tavixPresentation.xml", description(""));
  Write(folder_ / "001_backup" / "data" / "tavixPresentation.xml", description("00:10:00"));
  // Holds a duration under another file name, so it would add 600 if the name were not checked.
  Write(folder_ / "002" / "data" / "mark.xml", description("00:10:00"));
  fs::create_directory_symlink(folder_ / "002", folder_ / "004");  // not followed
  // 90 seconds from 001 plus 3600 from 002. Counting the backup or mark.xml would add 600 each,
  // and following the link would add 3600 again.
  EXPECT_EQ(GetCourseDuration(folder_.wstring()), 3690);
  // Asked directly, the backup still gives 0, so the exclusion holds for a single description and
  // not just for the walk.
  EXPECT_EQ(GetDescriptionDuration((folder_ / "001_backup/data/tavixPresentation.xml").wstring()), 0);
}

// Surrounding spaces are trimmed before the check. A string that is blank, is only dots or has a
// character unfit for the link gives "Share ID is not found."; a missing or non-string id, a reply
// that is no object, or no JSON gives the parse error.
TEST(ShareReplyTest, OnlyAnIdThatFitsALinkIsTaken) {
  const struct {
    std::string body;
    std::string id;
    std::wstring error;
  } cases[] = {
      {R"({"shareid":" k1-x_Q~.2 "})", "k1-x_Q~.2", L""},
      {R"({"shareid":"a.b"})", "a.b", L""},
      {R"({"shareid":"   "})", "", L"Share ID is not found."},
      {R"({"shareid":"a/b"})", "", L"Share ID is not found."},
      {R"({"shareid":".."})", "", L"Share ID is not found."},
      {R"({"shareid":"a b"})", "", L"Share ID is not found."},
      {R"({"shareid":"a?x=<b>"})", "", L"Share ID is not found."},
      {R"({"shareid":12})", "", L"Parse share response failed."},
      {R"({"id":"k1"})", "", L"Parse share response failed."},
      {R"(["k1"])", "", L"Parse share response failed."},
      {"<html>302 Found</html>", "", L"Parse share response failed."},
      {"", "", L"Parse share response failed."},
  };
  for (const auto& c : cases) {
    const ShareReply reply = ParseShareReply(c.body);
    // Both fields are compared, so a refused id must also come back empty and not just with an
    // error beside it.
    EXPECT_EQ(reply.id, c.id) << c.body;
    EXPECT_EQ(reply.error, c.error) << c.body;
  }
}

}  // namespace
