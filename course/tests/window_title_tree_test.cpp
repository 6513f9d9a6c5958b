/*
 * Checks the two XML files the title tree writes while a lesson is recorded, the presentation
 * description and the mark file. Each test sets up the tree through the fixture, creates a file,
 * adds slides or marks at chosen times, and then loads the file from disk again, so what counts is
 * the saved result and not the tree's memory. The creating call has to come before the adding
 * calls, which otherwise return -1. The last test covers the duration text on its own.
 */
#include "course/WindowTitleTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestFolder.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

class WindowTitleTreeTest : public ::testing::Test {
 protected:
  // Gives each test its own folder with data inside it, where both XML files go, and record model
  // 0. No file is created here, which AddingWithoutCreatedFilesFails depends on.
  void SetUp() override {
    folder_ = FreshTestFolder("wtt_");
    fs::create_directories(folder_ / "data");
    tree_.SetRecordModel(0);
    tree_.SetTeacherName(L"李老师");
    tree_.SetCopyRight(L"版权所有");
    tree_.SetXmlPath(platform::FromUtf8((folder_ / "data" / "tavixPresentation.xml").string()));
    tree_.SetMarkXmlPath(platform::FromUtf8((folder_ / "data" / "mark.xml").string()));
    tree_.SetThumbPath(platform::FromUtf8((folder_ / "thumb").string()));
    // The title holds markup and ]]>, the sequence that ends a CDATA section, so a writer that
    // pasted it in unescaped would damage the file or cut the text short.
    tree_.SetTitle(L"第一章 <intro> ]]>");
  }
  // Parses a file from the data folder. parse_full keeps the XML declaration as a node, which the
  // encoding check reads as the first child. Nodes are only handles into the document, so callers
  // keep the returned document in a local for as long as they use its nodes.
  pugi::xml_document Load(const char* name) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file((folder_ / "data" / name).c_str(), pugi::parse_full));
    return doc;
  }
  // Lists the child names in document order, so one comparison finds a missing, extra or misplaced
  // element.
  static std::vector<std::string> Names(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children()) names.push_back(child.name());
    return names;
  }

  fs::path folder_;
  CWindowTitleTree tree_;
};

TEST_F(WindowTitleTreeTest, DescriptionHoldsItsElementsInOrder) {
  ASSERT_TRUE(tree_.CreateXml());
  const auto doc = Load("tavixPresentation.xml");
  EXPECT_STREQ(doc.first_child().attribute("encoding").value(), "UTF-8");
  const pugi::xml_node root = doc.child("presentation");
  EXPECT_EQ(Names(root), (std::vector<std::string>{"properties", "presenter", "slides", "chapters"}));
  EXPECT_EQ(Names(root.child("properties")),
            (std::vector<std::string>{"publisher", "publisherURL", "version", "userName", "title",
                                      "creationdate", "totaltime", "video", "screen",
                                      "screenmobile", "videocloud", "screencloud",
                                      "screenmobilecloud", "caption", "type", "powerpointfile",
                                      "copyright"}));
  EXPECT_EQ(Names(root.child("presenter")),
            (std::vector<std::string>{"name", "company", "phone", "email"}));
  EXPECT_STREQ(root.child("presenter").child("name").text().get(), "李老师");
  // Record model 0 from SetUp is stored as type 1; the two numberings differ, as the case table
  // further down shows for the other models.
  EXPECT_STREQ(root.child("properties").child("type").text().get(), "1");
  // The value depends on the clock, so only its length is checked.
  EXPECT_EQ(std::string(root.child("properties").child("creationdate").text().get()).size(), 19u);
}

TEST_F(WindowTitleTreeTest, SlidesCloserThanTwoSecondsAreDropped) {
  ASSERT_TRUE(tree_.CreateXml());
  // Times are 10, 11 and 12: the slide at 11 is one second after the last one and is refused, the
  // one at 12 is exactly two seconds after the slide at 10 and is kept. The refused slide
  // therefore does not move the time that the next one is measured from.
  tree_.SetCurTime(10);
  EXPECT_EQ(tree_.AddSlide(L"one", L""), 0);
  tree_.SetCurTime(11);
  EXPECT_EQ(tree_.AddSlide(L"dropped", L""), -1);
  tree_.SetCurTime(12);
  EXPECT_EQ(tree_.AddSlide(L"<two> & ]]> \"quoted\"", L"thumb/own.jpg"), 0);
  const auto doc = Load("tavixPresentation.xml");
  const pugi::xml_node slides = doc.child("presentation").child("slides");
  ASSERT_EQ(Names(slides).size(), 2u);
  const pugi::xml_node first = slides.first_child();
  EXPECT_EQ(Names(first), (std::vector<std::string>{"hidden", "thumb", "file", "title", "time"}));
  EXPECT_STREQ(first.attribute("id").value(), "1");
  EXPECT_STREQ(first.child("hidden").text().get(), "false");
  // No thumbnail was passed, so the name is built from the slide's id; the second slide passes its
  // own and keeps it.
  EXPECT_STREQ(first.child("thumb").text().get(), "thumb/slide_1.jpg");
  EXPECT_STREQ(first.child("time").text().get(), "00:00:10");
  const pugi::xml_node second = first.next_sibling();
  // The refused slide used up no id, so the numbers stay without a gap.
  EXPECT_STREQ(second.attribute("id").value(), "2");
  EXPECT_STREQ(second.child("thumb").text().get(), "thumb/own.jpg");
  // Read back through the parser, the title must equal the input character for character, which
  // shows that it was stored as text.
  EXPECT_STREQ(second.child("title").text().get(), "<two> & ]]> \"quoted\"");
  EXPECT_EQ(second.child("slide"), pugi::xml_node());  // nothing spliced in
}

TEST_F(WindowTitleTreeTest, WithoutThumbnailFolderASlideGetsAnEmptyThumb) {
  // Without a folder there is no place for a generated slide_1.jpg, so the thumb element is
  // expected to be empty and the slide is still added.
  tree_.SetThumbPath(L"");
  ASSERT_TRUE(tree_.CreateXml());
  EXPECT_EQ(tree_.AddSlide(L"t", L""), 0);
  const auto doc = Load("tavixPresentation.xml");
  EXPECT_STREQ(doc.child("presentation").child("slides").child("slide").child("thumb").text().get(), "");
}

TEST_F(WindowTitleTreeTest, MarksStartAtOneAndFollowTheTwoSecondRule) {
  ASSERT_TRUE(tree_.CreateMarkXml());
  // A first mark at second 0 has to be accepted; comparing it with a last time that starts at 0
  // would wrongly refuse it.
  tree_.SetCurTime(0);
  EXPECT_EQ(tree_.AddMark(), 0);
  tree_.SetCurTime(1);
  EXPECT_EQ(tree_.AddMark(), -1);
  tree_.SetCurTime(3725);
  EXPECT_EQ(tree_.AddMark(), 0);
  const auto doc = Load("mark.xml");
  const pugi::xml_node root = doc.child("presentation");
  // The mark file has the same sections as the description, plus marks between slides and
  // chapters.
  EXPECT_EQ(Names(root), (std::vector<std::string>{"properties", "presenter", "slides", "marks", "chapters"}));
  // Unlike the description, this list has no screenmobile after screen: 16 names instead of 17.
  EXPECT_EQ(Names(root.child("properties")),
            (std::vector<std::string>{"publisher", "publisherURL", "version", "userName", "title",
                                      "creationdate", "totaltime", "video", "screen",
                                      "videocloud", "screencloud", "screenmobilecloud", "caption",
                                      "type", "powerpointfile", "copyright"}));
  EXPECT_STREQ(root.child("presenter").child("name").text().get(), "李老师");
  EXPECT_EQ(std::string(root.child("properties").child("creationdate").text().get()).size(), 19u);
  const pugi::xml_node mark = root.child("marks").first_child();
  EXPECT_STREQ(mark.attribute("id").value(), "1");
  EXPECT_STREQ(mark.child("time").text().get(), "00:00:00");
  // The mark directly after the first is the one from second 3725, so the refused mark at second 1
  // left no element behind.
  EXPECT_STREQ(mark.next_sibling().child("time").text().get(), "01:02:05");
}

TEST_F(WindowTitleTreeTest, AddingWithoutCreatedFilesFails) {
  EXPECT_EQ(tree_.AddSlide(L"t", L""), -1);
  EXPECT_EQ(tree_.AddMark(), -1);
}

// Runs the record models through one tree. The model decides the type and which of the video and
// screen paths are filled; a path that does not apply is expected to be empty.
TEST_F(WindowTitleTreeTest, PropertiesFollowTheRecordModeAndAreSetNotAppended) {
  struct Case { int model; const char* type; const char* video; const char* screen; };
  const Case cases[] = {
      {0, "1", "data/video.mp4", "data/screen.mp4"},
      {1, "5", "001/data/video.mp4", ""},
      {2, "4", "", "001/data/screen.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    tree_.SetRecordModel(c.model);
    // Creates the file anew for each model, so values saved for the model before cannot satisfy
    // the checks.
    ASSERT_TRUE(tree_.CreateXml());
    tree_.SetUserName(L"teacher@example");
    tree_.SetCurTime(360000);
    ASSERT_TRUE(tree_.SaveProperties());
    // Appending instead of setting would leave a second text node in the elements; the loop over
    // the cloud fields below looks for exactly that.
    ASSERT_TRUE(tree_.SaveProperties());  // a second call changes nothing
    const auto doc = Load("tavixPresentation.xml");
    const pugi::xml_node props = doc.child("presentation").child("properties");
    EXPECT_STREQ(props.child("type").text().get(), c.type);
    EXPECT_STREQ(props.child("video").text().get(), c.video);
    EXPECT_STREQ(props.child("screen").text().get(), c.screen);
    EXPECT_STREQ(props.child("totaltime").text().get(), "100:00:00");
    EXPECT_STREQ(props.child("title").text().get(), "第一章 <intro> ]]>");
    EXPECT_STREQ(props.child("userName").text().get(), "teacher@example");
    EXPECT_STREQ(props.child("copyright").text().get(), "版权所有");
    EXPECT_STREQ(props.child("version").text().get(), TAVIX_VERSION_TEXT);
    for (const char* cloud : {"videocloud", "screencloud", "screenmobilecloud", "caption"}) {
      const pugi::xml_node node = props.child(cloud);
      // An empty CDATA section is still a child node, so this tells an element that holds one from
      // an element with nothing in it.
      ASSERT_TRUE(node.first_child()) << cloud;
      EXPECT_EQ(node.first_child().type(), pugi::node_cdata) << cloud;
      EXPECT_FALSE(node.first_child().next_sibling()) << cloud;
    }
  }
}

// 360000 seconds are 100 hours, so the hour part must grow to three digits and neither wrap nor be
// cut.
TEST(FormatDuration2, HoursAreNotLimited) {
  EXPECT_EQ(FormatDuration2(0), L"00:00:00");
  EXPECT_EQ(FormatDuration2(3725), L"01:02:05");
  EXPECT_EQ(FormatDuration2(360000), L"100:00:00");
}

}  // namespace
