/*
 * Checks the list rows, row lookups, scrolling and edits against a small course held in memory.
 * Tests that need a course build a fresh fixture, read rows from it and hand those rows back to
 * the edits, as the lists' menus do. The result is then read from the presentation, and the
 * history's size tells whether a command was made, so a refusal must leave both as they were.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CourseLists.h"
#include "EditFixture.h"
#include "TestFolder.h"

namespace clipeditor {
namespace {

// The recording lasts 100 s, so the third chapter (120 s) and the third thumbnail (180 s) lie past
// its end: the presentation keeps them, the rows do not.
struct Fixture : EditFixture {
  // The base is constructed before this member, so its context and history exist when the lists
  // take references to them.
  CourseLists lists{context, history};

  Fixture() {
    model.SetDuration(100);
    frameMap.Init(100);
    presentation.Chapters() = {{L"1", L"intro", L"00:00:05"}, {L"2", L"middle", L"00:00:40"}, {L"3", L"late", L"00:02:00"}};
    presentation.Thumbs() = {{L"1", L"s1", L"00:00:05", 1}, {L"2", L"s2", L"00:00:20", 2}, {L"3", L"s3", L"00:03:00", 3}};
  }
};

TEST(CourseLists, RowsLeaveOutWhatLiesAfterTheEnd) {
  Fixture f;
  EXPECT_EQ(f.lists.ChapterRows(),
            (std::vector<ChapterRow>{{L"1", L"intro", L"00:00:05"}, {L"2", L"middle", L"00:00:40"}}));
  const std::filesystem::path folder = FreshTestFolder("course_lists_");
  // One byte is enough: the row's picture depends on the file being there, not on its holding an
  // image.
  std::ofstream(folder / "slide_2.jpg") << "x";
  const std::string thumbs = folder.string() + "/";
  const std::vector<ThumbRow> rows = f.lists.ThumbRows(thumbs, "/prog/screen.jpg");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].picture, "/prog/screen.jpg");  // slide_1.jpg is missing
  EXPECT_EQ(rows[1].picture, thumbs + "slide_2.jpg");
  EXPECT_EQ(rows[1].timeText, L"00:00:20");

  // Rows are formatted anew on each call, so the stored 00:00:05 gains its frame field once the
  // scale asks for one.
  f.scale.SetLevelIndex(3);
  EXPECT_EQ(f.lists.ChapterRows()[0].timeText, L"00:00:05:00");  // the scale's form
}

TEST(CourseLists, RowAtATime) {
  Fixture f;
  const std::vector<ChapterRow> rows = f.lists.ChapterRows();
  EXPECT_EQ(ChapterRowAt(rows, 40.00001), 1u);
  // 0.00009 s off is still inside the 0.0001 s tolerance; half a second off finds no row.
  EXPECT_EQ(ChapterRowAt(rows, 40.00009), 1u);
  EXPECT_EQ(ChapterRowAt(rows, 40.5), std::nullopt);
  EXPECT_EQ(ThumbRowAt(f.lists.ThumbRows("/none/", "f"), 5.00001), 0u);
  // The play position between units selects the row of its unit.
  EXPECT_EQ(ChapterRowAt(rows, SnapToUnit(f.scale, 40.7)), 1u);
  f.scale.SetLevelIndex(2);
  EXPECT_NEAR(SnapToUnit(f.scale, 1.23), 1.2, 1e-9);
  // Plain truncation would take 1.19999 to the unit below 1.2.
  EXPECT_NEAR(SnapToUnit(f.scale, 1.19999), 1.2, 1e-9);  // the slack of every frame truncation
}

TEST(CourseLists, ScrollToShowRow) {
  // Rows of 40 pixels in a height of 130: three fit whole, with 10 pixels over. Row 3 spans 120 to
  // 160, so from scroll 0 it needs a move; the answer is 40 (rows 1 to 3 whole, row 1 at the top)
  // and not the 30 that would only just uncover it.
  const struct {
    int row, scroll;
    int expected;
  } cases[] = {
      {0, 0, 0},      {2, 0, 0},       // visible
      {3, 0, 40},     {5, 0, 120},     // below: becomes the last of three
      {1, 120, 40},   {0, 20, 0},      // above: becomes the first; a partly hidden one too
      {4, 100, 100},  {-1, 100, 100},  // visible (rows 3 to 5); no row
  };
  for (const auto& c : cases) EXPECT_EQ(ScrollToShowRow(c.row, c.scroll, 40, 130), c.expected) << c.row << "@" << c.scroll;
}

TEST(CourseLists, RenameAndDeleteAddressTheRowsChapter) {
  Fixture f;
  const std::vector<ChapterRow> rows = f.lists.ChapterRows();
  EXPECT_FALSE(f.lists.RenameChapter(rows[0], L"intro"));  // unchanged
  EXPECT_TRUE(f.lists.RenameChapter(rows[1], L"core"));
  EXPECT_EQ(f.presentation.Chapters()[1].title, L"core");
  EXPECT_TRUE(f.lists.DeleteChapter(rows[0]));
  ASSERT_EQ(f.presentation.Chapters().size(), 2u);
  // The deleted row again, and a rename of it: its id now names the next chapter, which stays.
  EXPECT_FALSE(f.lists.RenameChapter(rows[0], L"ghost"));
  EXPECT_FALSE(f.lists.DeleteChapter(rows[0]));
  EXPECT_EQ(f.presentation.Chapters()[0].title, L"core");
  EXPECT_EQ(f.presentation.Chapters().size(), 2u);
  // The rename and the delete made the two commands; the three refused edits added nothing, so two
  // undos lead back to the start.
  EXPECT_EQ(f.history.Size(), 2u);
  ASSERT_TRUE(f.history.Undo());
  ASSERT_TRUE(f.history.Undo());
  EXPECT_EQ(f.presentation.Chapters()[1].title, L"middle");
}

TEST(CourseLists, AddingAThumbnailToTheChapters) {
  Fixture f;
  const std::vector<ThumbRow> rows = f.lists.ThumbRows("/none/", "f");
  std::wstring message;
  EXPECT_FALSE(f.lists.AddChapterAtThumb(rows[0], &message));  // a chapter is at 5 s
  EXPECT_EQ(message, L"该章节已存在，无法再次添加。");
  EXPECT_EQ(f.history.Size(), 0u);
  message.clear();
  EXPECT_TRUE(f.lists.AddChapterAtThumb(rows[1], &message));
  EXPECT_TRUE(message.empty());
  // The new chapter takes the thumbnail's title and time and is sorted in between 5 s and 40 s,
  // hence index 1.
  EXPECT_EQ(f.presentation.Chapters()[1].title, L"s2");
  EXPECT_EQ(f.presentation.Chapters()[1].timeText, L"00:00:20");

  Fixture none;  // a course without chapters gets its first
  none.presentation.Chapters().clear();
  // The row was read from the first fixture, whose thumbnails are the same as this one's.
  EXPECT_TRUE(none.lists.AddChapterAtThumb(rows[1], &message));
  EXPECT_EQ(none.lists.ChapterRows(), (std::vector<ChapterRow>{{L"1", L"s2", L"00:00:20"}}));
}

TEST(CourseLists, TypedThumbnailTimes) {
  // Moving the 5 s thumbnail to 30 s puts it behind the one at 20 s, which becomes the first;
  // moved to 2 s it stays first. Times are compared as times and not as text, so 00:00:05:00
  // counts as unchanged. 00:02:00 is 120 s, past the 100 s recording.
  const struct {
    const wchar_t* typed;
    ThumbTimeCheck check;
    const wchar_t* message;
    const wchar_t* first;  // the first thumbnail's time afterwards
  } cases[] = {
      {L"00:01:02:03", ThumbTimeCheck::kAccepted, L"", L"00:00:20"},  // sorted after the other
      {L"00:00:30", ThumbTimeCheck::kAccepted, L"", L"00:00:20"},
      {L"00:00:02", ThumbTimeCheck::kAccepted, L"", L"00:00:02"},
      {L"1:02:03", ThumbTimeCheck::kFormat, L"时间格式错误（仅支持00:00:00）！", L"00:00:05"},
      {L"ab:cd:ef", ThumbTimeCheck::kFormat, L"时间格式错误（仅支持00:00:00）！", L"00:00:05"},
      {L"00:00:01:99", ThumbTimeCheck::kFormat, L"时间格式错误（仅支持00:00:00）！", L"00:00:05"},
      {L"00:00:61", ThumbTimeCheck::kFormat, L"时间格式错误（仅支持00:00:00）！", L"00:00:05"},
      {L"00:02:00", ThumbTimeCheck::kTooLate, L"时间超过视频长度！", L"00:00:05"},
      {L"00:00:05", ThumbTimeCheck::kUnchanged, L"", L"00:00:05"},
      {L"00:00:05:00", ThumbTimeCheck::kUnchanged, L"", L"00:00:05"},
      {L"00:00:20", ThumbTimeCheck::kTaken, L"该时间点已有缩略图！", L"00:00:05"},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::wstring message;
    EXPECT_EQ(f.lists.ChangeThumbTime(L"00:00:05", c.typed, &message), c.check) << c.typed;
    EXPECT_EQ(message, c.message) << c.typed;
    EXPECT_EQ(f.presentation.Thumbs()[0].timeText, c.first) << c.typed;
    EXPECT_EQ(f.history.Size(), c.check == ThumbTimeCheck::kAccepted ? 1u : 0u) << c.typed;
  }
  Fixture f;
  std::wstring message;
  f.lists.ChangeThumbTime(L"00:00:05", L"00:01:02:03", &message);
  EXPECT_EQ(f.presentation.Thumbs()[1].timeText, L"00:01:02:03");  // 11 characters keep the frames
}

TEST(CourseLists, DeleteThumb) {
  Fixture f;
  // Row 1 is the thumbnail at 20 s. What remains at index 1 is the one at 180 s, which the rows
  // leave out but the presentation still holds.
  EXPECT_TRUE(f.lists.DeleteThumb(f.lists.ThumbRows("/none/", "f")[1]));
  EXPECT_EQ(f.presentation.Thumbs().size(), 2u);
  EXPECT_EQ(f.presentation.Thumbs()[1].timeText, L"00:03:00");
}

}  // namespace
}  // namespace clipeditor
