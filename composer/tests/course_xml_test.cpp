// The composer's course description: what a save writes, what a re-timing keeps, and the
// package a new course gets with it.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "ComposerFixture.h"
#include "CourseXml.h"
#include "ScormSchema.h"
#include "TestFolder.h"
#include "platform/text.h"

namespace {

using namespace composer_test;
using composer::CCourseXml;
using composer::ComposerState;
using composer::TimeNode;

// Courses are saved into a fresh folder and the written XML is parsed again with pugixml, so the
// checks rest on the file and not on the writer's memory. CCourseXml works on the fixture's
// state_: loading fills its slides and lecturer, and saving takes them from there. The remake flag
// separates the two kinds of save: a new course gets the package files beside its description,
// while a re-timing keeps earlier values and adds no manifest. A re-timing that reads the old
// course calls Load first, then the two readers, then Save.
class CourseXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshTestFolder("coursexml_");
    course_ = root_ / "数学";
    fs::create_directories(course_ / "001/data");
    state_.courseFolder = platform::FromUtf8(course_.string());
    state_.courseName = L"数学";
    state_.lecturer = L"李老师";
  }
  // Slides are appended to state_, so a second call without a clear would repeat the numbers from
  // 1. The numbers in untimed get no time text and hasTime false.
  void AddSlides(int count, std::initializer_list<int> untimed = {}) {
    for (int n = 1; n <= count; ++n) {
      TimeNode node;
      node.index = n;
      node.title = L"第" + std::to_wstring(n) + L"页";
      const bool timed = std::find(untimed.begin(), untimed.end(), n) == untimed.end();
      // The seconds are one digit after a fixed zero: slide 1 gets 00:00:00 and slide 10 gets
      // 00:00:09. An eleventh timed slide would give the malformed 00:00:010.
      if (timed) node.time = L"00:00:0" + std::to_wstring(n - 1);
      node.hasTime = timed;
      state_.slides.push_back(node);
    }
  }
  // pugixml nodes are handles into their document, so a caller that keeps nodes must keep the
  // returned document as well. A failed load is recorded as a test failure, and the empty document
  // is still returned.
  pugi::xml_document Description() {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file((course_ / "001/data/tavixPresentation.xml").c_str()));
    return doc;
  }
  std::wstring DescriptionPath() const { return state_.courseFolder + L"/001/data/tavixPresentation.xml"; }

  fs::path root_, course_;
  ComposerState state_;
};

TEST_F(CourseXmlTest, OnlyTimedSlidesAreWrittenInTheirOrder) {
  AddSlides(10, {4, 7});
  CCourseXml xml(state_);
  xml.SetTotalTime(600);
  ASSERT_TRUE(xml.Save());
  pugi::xml_document doc = Description();
  std::vector<int> ids;
  for (pugi::xml_node slide : doc.select_node("/presentation/slides").node().children("slide"))
    ids.push_back(slide.attribute("id").as_int());
  // Slides 4 and 7 leave gaps: the ids stay the slide numbers and are not counted anew, which
  // keeps them in step with the picture names.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 5, 6, 8, 9, 10}));
  pugi::xml_node first = doc.select_node("/presentation/slides/slide").node();
  std::vector<std::string> order;
  for (pugi::xml_node child : first.children()) order.push_back(child.name());
  EXPECT_EQ(order, (std::vector<std::string>{"hidden", "file", "thumb", "title", "time"}));
  EXPECT_STREQ(first.child_value("file"), "images/slide_1.jpg");
  EXPECT_STREQ(first.child_value("thumb"), "thumb/thumb_1.jpg");
  pugi::xml_node props = doc.select_node("/presentation/properties").node();
  EXPECT_STREQ(props.child_value("totaltime"), "00:10:00");
  EXPECT_STREQ(props.child_value("type"), "2");
  EXPECT_STREQ(props.child("title").first_child().value(), "数学");
  // The node type is checked too, because the same text written as plain character data would pass
  // the value check above.
  EXPECT_EQ(props.child("title").first_child().type(), pugi::node_cdata);
  EXPECT_STREQ(props.child("userName").first_child().value(), "李老师");
  EXPECT_STREQ(props.child("video").first_child().value(), "data/video.mp4");
  EXPECT_FALSE(props.child("screenmobile"));
}

TEST_F(CourseXmlTest, ChaptersAfterTheEndAreLeftOut) {
  AddSlides(1);
  CCourseXml xml(state_);
  xml.SetTotalTime(600);
  // With a total of 600 seconds, the chapter at 00:05:00 (300) stays and the one at 00:12:00 (720)
  // goes. The one at 00:10:00 equals the total and stays, so the limit is inclusive.
  xml.Chapters() = {{L"1", L"开始", L"00:05:00", L"s1"}, {L"2", L"太晚", L"00:12:00", L"s2"},
                    {L"3", L"正好", L"00:10:00", L"s3"}};
  ASSERT_TRUE(xml.Save());
  std::vector<std::string> kept;
  pugi::xml_document doc = Description();
  for (pugi::xml_node c : doc.select_node("/presentation/chapters").node().children("chapter"))
    kept.push_back(c.child_value("title"));
  EXPECT_EQ(kept, (std::vector<std::string>{"开始", "正好"}));
}

TEST_F(CourseXmlTest, RetimingKeepsTheValuesItHadAndReadsThemBack) {
  // The second slide has no file element and an empty time, which covers both gaps a reader must
  // accept. The properties hold values that this test never sets itself, so finding them after the
  // save shows that they were carried over.
  Touch(course_ / "001/data/tavixPresentation.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation><properties><version>3.1</version><userName><![CDATA[王]]></userName>
<title><![CDATA[数学]]></title><screen><![CDATA[data/screen.mp4]]></screen>
<caption><![CDATA[字幕]]></caption><videocloud><![CDATA[http://v/1]]></videocloud></properties>
<slides><slide id="1"><file>images/slide_1.jpg</file><thumb>thumb/thumb_1.jpg</thumb><title>甲</title><time>00:00:00</time></slide>
<slide id="2"><thumb>thumb/thumb_2.jpg</thumb><title>乙</title><time></time></slide></slides>
<chapters><chapter id="7"><time>00:00:03</time><scormid>c7</scormid><title>章</title></chapter></chapters>
</presentation>)");
  state_.remake = true;
  CCourseXml xml(state_);
  ASSERT_TRUE(xml.Load(DescriptionPath()));
  ASSERT_TRUE(xml.ReadProperties());  // no copyright element: screen and caption are still read
  ASSERT_TRUE(xml.ReadSlidesAndChapters());
  EXPECT_EQ(state_.lecturer, L"王");
  ASSERT_EQ(state_.slides.size(), 2u);
  // The file holds paths relative to the 001 folder, and reading turns them into full paths under
  // the course folder.
  EXPECT_EQ(state_.slides[0].picture, state_.courseFolder + L"/001/images/slide_1.jpg");
  EXPECT_EQ(state_.slides[0].thumbnail, state_.courseFolder + L"/001/thumb/thumb_1.jpg");
  EXPECT_TRUE(state_.slides[0].hasTime);
  EXPECT_TRUE(state_.slides[1].picture.empty());
  EXPECT_FALSE(state_.slides[1].hasTime);
  ASSERT_EQ(xml.Chapters().size(), 1u);
  EXPECT_EQ(xml.Chapters()[0].scormid, L"c7");

  // Timing the second slide is what brings it into the saved file, since untimed slides are left
  // out. The chapter at 3 seconds lies before the new 10-second end and so stays.
  state_.slides[1].time = L"00:00:05";
  state_.slides[1].hasTime = true;
  xml.SetTotalTime(10);
  ASSERT_TRUE(xml.Save());
  pugi::xml_document doc = Description();
  pugi::xml_node props = doc.select_node("/presentation/properties").node();
  EXPECT_STREQ(props.child_value("version"), "3.1");
  EXPECT_STREQ(props.child("screen").first_child().value(), "data/screen.mp4");
  EXPECT_STREQ(props.child("caption").first_child().value(), "字幕");
  EXPECT_STREQ(props.child("videocloud").first_child().value(), "http://v/1");
  EXPECT_EQ(doc.select_nodes("/presentation/slides/slide").size(), 2u);
  EXPECT_EQ(doc.select_nodes("/presentation/chapters/chapter").size(), 1u);
  // A re-timed course keeps the package it has.
  EXPECT_FALSE(fs::exists(course_ / "imsmanifest.xml"));
}

TEST_F(CourseXmlTest, ABrokenDescriptionIsKeptAsideBeforeARetimingReplacesIt) {
  Touch(course_ / "001/data/tavixPresentation.xml", "<presentation><broken");
  state_.remake = true;
  AddSlides(2);
  CCourseXml xml(state_);
  // Load is not called here, so it is Save itself that has to notice the unreadable file and put
  // it aside before writing.
  ASSERT_TRUE(xml.Save());
  int asides = 0;
  for (const auto& entry : fs::directory_iterator(course_ / "001/data")) {
    // Only the start of the name is compared, since the part after "broken-" is not fixed. The
    // count must be exactly one, and the copy must hold the old text unchanged.
    if (entry.path().filename().string().find("tavixPresentation.xml.broken-") == 0) {
      ++asides;
      EXPECT_EQ(ReadText(entry.path()), "<presentation><broken");
    }
  }
  EXPECT_EQ(asides, 1);
  EXPECT_EQ(Description().select_nodes("/presentation/slides/slide").size(), 2u);
}

TEST_F(CourseXmlTest, ANewCourseGetsAValidPackageFromThisSave) {
  // The second and third names hold characters that XML reserves, so a manifest built from them
  // without escaping would not parse. All three passes save into the same course folder, so the
  // later ones meet the package of the pass before.
  for (const std::wstring name : {L"数学", L"A&B", L"x<y"}) {
    SCOPED_TRACE(platform::ToUtf8(name));
    state_.courseName = name;
    state_.slides.clear();
    AddSlides(3);
    CCourseXml xml(state_);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, so hours, minutes and seconds are all
    // non-zero.
    xml.SetTotalTime(3725);
    ASSERT_TRUE(xml.Save());
    ASSERT_TRUE(fs::exists(course_ / "index.htm"));
    ASSERT_TRUE(fs::exists(course_ / "config.xml"));
    const std::string manifest = ReadText(course_ / "imsmanifest.xml");
    EXPECT_NE(manifest.find("identifier=\"A_S1\""), std::string::npos) << manifest;
    EXPECT_EQ(ValidateScormManifest(course_ / "imsmanifest.xml"), 0) << manifest;
  }
}

TEST_F(CourseXmlTest, AValueHoldingTheCDataEndStaysWhole) {
  state_.courseName = L"a]]>b";
  AddSlides(1);
  CCourseXml xml(state_);
  ASSERT_TRUE(xml.Save());
  // text().get() returns the first text node alone. A value split over two CDATA sections after
  // "a]]" would read back as "a]]" and fail, so the title has to come back as one node.
  EXPECT_STREQ(Description().select_node("/presentation/properties/title").node().text().get(), "a]]>b");
}

}  // namespace
