/*
 * Writes a small course file and a marks file to a fresh folder, loads both into a COperaXML and
 * checks how slides, chapters and marks are read, cut and edited. SetUp does this before each
 * test, so each starts from three slides, three chapters and two marks. Cuts and edits change the
 * model in place, so the cut test loads the slides and chapters again from the parsed file between
 * cases. Entries are compared as id and time together, which checks renumbering and shifting at
 * once.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OperaXML.h"
#include "TestFolder.h"
#include "xml/XmlFile.h"

namespace clipeditor {
namespace {

// The slide ids 3, 4 and 7 differ from their positions, so a picture number taken from the
// position would show up. The third slide has no thumb element, to reach the case where the id
// stands in.
const char* kPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation>
  <properties><title><![CDATA[课程]]></title><totaltime>00:01:40</totaltime></properties>
  <slides>
    <slide id="3"><hidden>false</hidden><thumb>thumb/slide_3.jpg</thumb><title><![CDATA[一]]></title><time>00:00:10</time></slide>
    <slide id="4"><hidden>false</hidden><thumb>thumb/slide_4.jpg</thumb><title><![CDATA[二]]></title><time>00:00:30</time></slide>
    <slide id="7"><hidden>false</hidden><title><![CDATA[三]]></title><time>00:00:50</time></slide>
  </slides>
  <chapters>
    <chapter id="1"><time>00:00:00</time><title>开始</title></chapter>
    <chapter id="2"><time>00:00:25</time><title>中间</title></chapter>
    <chapter id="3"><time>00:01:00</time><title>结束</title></chapter>
  </chapters>
</presentation>)";

class OperaXMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = FreshTestFolder("operaxml_");
    std::ofstream(folder / "tavixPresentation.xml") << kPresentation;
    std::ofstream(folder / "mark.xml") << "<presentation><marks><mark id=\"1\"><time>00:00:15</time></mark>"
                                          "<mark id=\"2\"><time>00:00:45</time></mark></marks></presentation>";
    ASSERT_TRUE(file_.Load((folder / "tavixPresentation.xml").wstring()));
    ASSERT_TRUE(marks_.Load((folder / "mark.xml").wstring()));
    model_.LoadSlidesAndChapters(file_, 0);
    model_.LoadMarks(marks_);
  }

  std::vector<std::wstring> ThumbTimes() const {
    std::vector<std::wstring> t;
    for (const auto& n : model_.Thumbs()) t.push_back(n.id + L"@" + n.timeText);
    return t;
  }
  std::vector<std::wstring> ChapterTimes() const {
    std::vector<std::wstring> t;
    for (const auto& n : model_.Chapters()) t.push_back(n.id + L"@" + n.timeText);
    return t;
  }

  CScaleShowInfo scale_;
  CXmlFile file_, marks_;
  // The model must come after scale_, because members are initialized in the order they are
  // declared. It keeps following that scale: a later level change alters the texts it writes.
  COperaXML model_{scale_};
};

TEST_F(OperaXMLTest, SlidesKeepTheirOwnPictures) {
  ASSERT_EQ(model_.Thumbs().size(), 3u);
  EXPECT_EQ(model_.Thumbs()[0].picture, 3);
  EXPECT_EQ(model_.Thumbs()[1].picture, 4);
  EXPECT_EQ(model_.Thumbs()[2].picture, 7);  // no thumb name: its id
  EXPECT_EQ(model_.Thumbs()[0].title, L"一");
  EXPECT_EQ(model_.Chapters()[1].title, L"中间");
  EXPECT_EQ(model_.Marks().size(), 2u);
  // Loaded with 1 instead of 0, the same file yields no slides or chapters, while the marks still
  // load.
  COperaXML other(scale_);
  other.LoadSlidesAndChapters(file_, 1);
  other.LoadMarks(marks_);
  EXPECT_TRUE(other.Thumbs().empty() && other.Chapters().empty());
  EXPECT_EQ(other.Marks().size(), 2u) << "every recording is cut under the marks";
}

TEST_F(OperaXMLTest, CutsRemoveAndShiftEntries) {
  struct Case {
    std::vector<TimeRange> areas;
    std::vector<std::wstring> thumbs, chapters;
  };
  // Ranges are in times before any cut. With 5 to 15 and 45 to 55, the slide at 30 moves to 20,
  // the one at 50 goes, and the chapter at 60 loses both lengths and lands on 40. In the last case
  // the empty range and the one from -1 shift nothing, but the chapter at 0 is removed.
  const Case cases[] = {
      {{{20, 40}}, {L"1@00:00:10", L"2@00:00:30"}, {L"1@00:00:00", L"2@00:00:40"}},
      {{{5, 15}, {45, 55}}, {L"1@00:00:20"}, {L"1@00:00:00", L"2@00:00:15", L"3@00:00:40"}},
      // An entry at the start goes; one at the end is the first kept frame and stays.
      {{{10, 30}}, {L"1@00:00:10", L"2@00:00:30"}, {L"1@00:00:00", L"2@00:00:40"}},
      {{{20, 20}, {-1, 5}}, {L"1@00:00:10", L"2@00:00:30", L"3@00:00:50"}, {L"1@00:00:25", L"2@00:01:00"}},
  };
  for (const Case& c : cases) {
    model_.LoadSlidesAndChapters(file_, 0);
    model_.ApplyCuts(c.areas);
    EXPECT_EQ(ThumbTimes(), c.thumbs) << c.areas.front().start;
    EXPECT_EQ(ChapterTimes(), c.chapters) << c.areas.front().start;
  }
  // One range by itself, at a frame zoom level: texts get frames.
  model_.LoadSlidesAndChapters(file_, 0);
  // Level 2 counts 25 frames a second, so 0.48 s is 12 frames and 30 s becomes 29.52 s, written
  // 29:13. The slide at 10 s lies before the cut and keeps its text without frames.
  scale_.SetLevelIndex(2);
  model_.ApplyCut(20, 20.48);
  EXPECT_EQ(ThumbTimes(), (std::vector<std::wstring>{L"1@00:00:10", L"2@00:00:29:13", L"3@00:00:49:13"}));
  EXPECT_EQ(model_.Thumbs()[1].picture, 4);  // pictures stay with their slides
  // Marks are cut by a call of their own. The mark at 15 s goes and the one at 45 s lands on
  // exactly 35 s, which shows that the earlier ApplyCut left the marks alone.
  model_.ApplyCutToMarks(10, 20);
  ASSERT_EQ(model_.Marks().size(), 1u);
  EXPECT_EQ(model_.Marks()[0].timeText, L"00:00:35:00");
}

TEST_F(OperaXMLTest, ChapterEdits) {
  model_.UpsertChapter(L"2", L"00:00:25", L"改名");
  EXPECT_EQ(model_.Chapters()[1].title, L"改名");
  // An empty id adds a chapter. Ids then follow the time order, so the new one becomes 2 and the
  // old 2 and 3 become 3 and 4.
  model_.UpsertChapter(L"", L"00:00:05", L"新");
  EXPECT_EQ(ChapterTimes(), (std::vector<std::wstring>{L"1@00:00:00", L"2@00:00:05", L"3@00:00:25", L"4@00:01:00"}));
  EXPECT_TRUE(model_.HasChapterAtTimeText(L"00:00:05"));
  EXPECT_EQ(model_.FindChapterIdByTimeText(L"00:00:25"), L"3");
  model_.RemoveChapter(L"00:00:05");
  EXPECT_EQ(model_.Chapters().size(), 3u);
  EXPECT_EQ(model_.FindThumbIdAtTime(L"00:00:30:00"), L"4");  // ids as loaded until a sort
  EXPECT_TRUE(model_.RemoveThumbByTimeText(L"00:00:30"));
  EXPECT_FALSE(model_.RemoveThumbByTimeText(L"00:00:30"));
  // The captured state is a copy, so the removal that follows does not reach it and assigning it
  // back restores the last chapter.
  const ChapterState before = model_.CaptureChapterState();
  model_.RemoveChapter(L"00:01:00");
  model_.Chapters() = before.chapters;
  EXPECT_EQ(model_.Chapters().back().title, L"结束");
}

}  // namespace
}  // namespace clipeditor
