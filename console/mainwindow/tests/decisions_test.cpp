// The main window's decisions apart from its window: search, record buttons, the first-run
// marker, where list items lie and how a course item looks.
#include "CourseItemLook.h"
#include "CourseSearch.h"
#include "FreshInstall.h"
#include "ListItemLocator.h"
#include "ListViewCourse.h"
#include "RecordButtons.h"

#include "TestFolder.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Drives the main window's decision functions with hand-made records and plain numbers, so that no
// window has to be opened. Course() builds the records a search runs over and Names() turns the
// hits back into comparable text. The other tests walk tables of inputs and expected results,
// apart from the first-run test, which works on real files. There the order of steps matters,
// since each check depends on what the calls before it left on disk.
std::unique_ptr<CourseRecord> Course(const wchar_t* name, const wchar_t* teacher) {
  auto record = std::make_unique<CourseRecord>();
  record->Name = name;
  record->TeacherName = teacher;
  return record;
}

// Copies the names out of the borrowed records, so that a failed comparison prints texts instead
// of pointers. The list must outlive the records passed in.
std::vector<std::wstring> Names(const std::vector<CourseRecord*>& records) {
  std::vector<std::wstring> names;
  for (const CourseRecord* r : records) names.push_back(r->Name);
  return names;
}

TEST(CourseSearch, MatchesInReverseOrderEachOnce) {
  CourseList list;
  list.push_back(Course(L"物理A", L"王老师"));
  list.push_back(Course(L"物理B", L"物理组"));  // name and teacher both match: once
  list.push_back(Course(L"化学", L"李老师"));
  list.push_back(Course(L"物理C", L"张老师"));
  using Names = std::vector<std::wstring>;
  // The alias above hides the helper inside this test, hence the leading :: on each call. Hits
  // come back last to first, so 物理C, added last, leads.
  EXPECT_EQ(::Names(SearchCourseList(list, L"物理")), (Names{L"物理C", L"物理B", L"物理A"}));
  EXPECT_EQ(::Names(SearchCourseList(list, L"李")), (Names{L"化学"}));
  EXPECT_EQ(::Names(SearchCourseList(list, L"物理a")), Names{});  // case matters
  EXPECT_EQ(::Names(SearchCourseList(list, L" 物理")), Names{});   // nothing trimmed
}

TEST(RecordButtons, GlobalsForEachButtonAndSubButton) {
  // sub is the button's choice, counted from 1; the next four fields are what ChooseRecordMode
  // must return for it.
  struct Case {
    RecordButton button;
    int sub;
    int model, remoteRecord, remoteMode;
    std::string log;
  };
  const Case cases[] = {
      {RecordButton::kCameraAndScreen, 1, 0, 0, 0, "三分屏-本地"},
      {RecordButton::kCameraAndScreen, 2, 0, 1, 1, "三分屏-远程"},
      {RecordButton::kScreen, 1, 2, 0, 0, "录屏幕-本地"},
      {RecordButton::kScreen, 2, 2, 1, 1, "录屏幕-远程"},
      {RecordButton::kCamera, 1, 1, 0, 0, "录人像-本地"},
      {RecordButton::kCamera, 2, 1, 0, 1, "录人像-远程"},  // the camera never uses a station
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const auto choice = ChooseRecordMode(c.button, c.sub);
    // Ends the test when no mode comes back, because the lines below dereference the optional.
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->recordModel, c.model);
    EXPECT_EQ(choice->remoteRecord, c.remoteRecord);
    EXPECT_EQ(choice->remoteMode, c.remoteMode);
    EXPECT_EQ(choice->logText, c.log);
  }
  // The choices end on both sides of 1 and 2: 0 and 3 give no mode at all instead of falling back
  // to a neighbouring one.
  EXPECT_FALSE(ChooseRecordMode(RecordButton::kScreen, 0));
  EXPECT_FALSE(ChooseRecordMode(RecordButton::kScreen, 3));
}

TEST(FreshInstall, GuideOncePerUserAndAgainAfterTheNextInstallation) {
  const fs::path root = FreshTestFolder("freshinstall_");
  const std::string marker = (root / "program" / "FreshInstall").string();
  const std::string record = (root / "data" / "FreshInstall.consumed").string();
  // A second user's record of the same marker. It is never written here, so that user's guide must
  // stay pending whatever the first user does.
  const std::string otherUser = (root / "other" / "FreshInstall.consumed").string();
  fs::create_directories(root / "program");
  fs::create_directories(root / "data");
  fs::create_directories(root / "other");
  EXPECT_FALSE(FreshInstallPending(marker, record));  // no installation marker at all
  ASSERT_TRUE(platform::WriteFileAtomic(marker, "1"));
  EXPECT_TRUE(FreshInstallPending(marker, record));
  // Consuming writes to the user's record and not to the marker, which is why both paths are
  // passed.
  ASSERT_TRUE(ConsumeFreshInstall(marker, record));
  EXPECT_FALSE(FreshInstallPending(marker, record));
  EXPECT_TRUE(fs::exists(marker));  // the program folder is left as it is
  EXPECT_TRUE(FreshInstallPending(marker, otherUser));
  // The next installation writes the marker anew.
  fs::last_write_time(marker, fs::last_write_time(marker) + std::chrono::seconds(5));
  // Only the write time moved, the content is still "1": a record therefore counts for one write
  // time of the marker, not for its mere presence or text.
  EXPECT_TRUE(FreshInstallPending(marker, record));
}

TEST(ListItemLocator, VariableHeightsWithDividersAndFixedHeights) {
  // The arguments are a fixed height (0 for none), the height an item has until its own is set,
  // and the divider between items.
  ListItemLocator flex(0, 40, 2);
  flex.SetCount(4);
  EXPECT_EQ(flex.TotalHeight(), 4 * 40 + 3 * 2);
  flex.SetHeight(1, 90);
  struct Case {
    int y, item;
  };
  // A divider belongs to the item above it. Item 0 covers 0 to 39 and its divider 40 and 41, so
  // item 1 starts at 42; with height 90 and its divider it ends at 133. Item 2 starts at 134 and
  // item 3 at 176. The last item also answers for two pixels after itself, so 217 is still item 3
  // although the total height is 216.
  for (const Case& c : {Case{0, 0}, Case{41, 0}, Case{42, 1}, Case{133, 1}, Case{134, 2},
                        Case{217, 3}, Case{218, -1}, Case{-1, -1}}) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(flex.ItemAt(c.y), c.item);
  }
  EXPECT_EQ(flex.Position(2), 40 + 2 + 90 + 2);
  EXPECT_EQ(flex.TotalHeight(), 40 * 3 + 90 + 3 * 2);
  flex.SetCount(2);  // learned heights below the new count stay
  EXPECT_EQ(flex.Height(1), 90);
  // Item 2 was cut off and comes back with the default height, as none was set for it.
  flex.SetCount(3);
  EXPECT_EQ(flex.Height(2), 40);

  ListItemLocator fixed(30, 40, 0);
  fixed.SetCount(3);
  fixed.SetHeight(0, 90);  // ignored
  EXPECT_EQ(fixed.Height(0), 30);
  EXPECT_EQ(fixed.TotalHeight(), 90);
  // With a fixed height and no divider the item is the plain quotient: 61 / 30 gives 2.
  EXPECT_EQ(fixed.ItemAt(61), 2);
  EXPECT_EQ(fixed.LineSize(), 30);
  // Without a fixed height a line is the default height plus one divider: 40 + 3.
  EXPECT_EQ(ListItemLocator(0, 40, 3).LineSize(), 43);
}

TEST(CourseItemLook, EveryStatusAndType) {
  // An empty optional means that the look sets no text or skin for the upload button, as for the
  // unknown status 7.
  struct Case {
    int status, type;
    const char* publishSkin;
    std::optional<QString> uploadText, uploadSkin;
    bool watch, cut, more, uploading;
    const char* typeSkin;
  };
  // Status 1 is the one being published: watching, cutting and more are off and the button
  // cancels. Cutting is also off for type 2 in the status 4 row. Types 0, 4 and 5 share one
  // picture.
  const Case cases[] = {
      {0, 1, "", "发布", "skin_btn_upload", true, true, true, false, "skin_listico_sfp1"},
      {1, 4, "", "取消发布", "skin_btn_upload", false, false, false, true, "skin_listico_dsp1"},
      {2, 5, "skin_publish_fail_ico", "重新发布", "skin_btn_upload", true, true, true, false,
       "skin_listico_dsp1"},
      {3, 1, "skin_publish_done_ico", "分享", "skin_btn_share", true, true, true, false,
       "skin_listico_sfp1"},
      {4, 2, "skin_publish_refresh_ico", "重新发布", "skin_btn_upload", true, false, true, false,
       "skin_listico_ppt1"},
      {1, 2, "", "取消发布", "skin_btn_upload", false, false, false, true, "skin_listico_ppt1"},
      {7, 0, "", std::nullopt, std::nullopt, true, true, true, false, "skin_listico_dsp1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " type " << c.type);
    CourseRecord record;
    record.Status = c.status;
    record.CourseType = c.type;
    // Set for every row, though the progress is compared just for those being published.
    record.UploadProgress = 37.5f;
    const CourseItemLook look = LookOfCourse(record, 0, 300);
    EXPECT_EQ(look.publishSkin, c.publishSkin);
    EXPECT_EQ(look.uploadText, c.uploadText);
    EXPECT_EQ(look.uploadSkin, c.uploadSkin);
    EXPECT_EQ(look.watchEnabled, c.watch);
    EXPECT_EQ(look.cutEnabled, c.cut);
    EXPECT_EQ(look.moreEnabled, c.more);
    EXPECT_EQ(look.uploading, c.uploading);
    EXPECT_EQ(look.typeSkin, c.typeSkin);
    if (c.uploading) {
      EXPECT_EQ(look.progressText, "37.50%");
      EXPECT_EQ(look.barWidth, 112);  // 300 × 37.5 %, cut to a whole pixel
    }
  }
}

// While a file waits or retries, the notice stands in place of the percentage and its reason
// follows the course name in the tip; the bar keeps its width.
TEST(CourseItemLook, ANoticeReplacesThePercentage) {
  // Notice and reason are independent: the third row has a reason alone, so the percentage stays
  // while the tip still gains its second line.
  const struct {
    int status;
    const wchar_t* notice;
    const wchar_t* reason;
    const char* text;
    const char* tip;
  } cases[] = {
      {1, L"", L"", "24.57%", "课程"},
      {1, L"等待网络", L"网络连接失败，等待网络恢复后继续上传（第2次重试）", "等待网络",
       "课程\n网络连接失败，等待网络恢复后继续上传（第2次重试）"},
      {1, L"", L"已恢复连接，继续上传", "24.57%", "课程\n已恢复连接，继续上传"},
      {3, L"重试中", L"第3次重试", "", "课程"},  // not publishing: nothing of it shows
  };
  for (const auto& c : cases) {
    CourseRecord record;
    record.Name = L"课程";
    record.Status = c.status;
    record.UploadProgress = 24.57f;
    record.UploadNotice = c.notice;
    record.UploadReason = c.reason;
    const CourseItemLook look = LookOfCourse(record, 0, 300);
    EXPECT_EQ(look.progressText, QString::fromUtf8(c.text)) << c.status;
    EXPECT_EQ(look.tip, QString::fromUtf8(c.tip)) << c.status;
    if (c.status == 1) {
      // 300 × 24.57 % is 73.71, cut to 73, with or without a notice.
      EXPECT_EQ(look.barWidth, 73);
    }
  }
}

TEST(CourseItemLook, SelectionWinsOverHover) {
  CourseRecord record;
  record.CourseType = 2;
  struct Case {
    // A set of bits, so hover and check can be on together; the last case needs that.
    unsigned state;
    const char* color;
    const char* arrow;
    const char* type;
  };
  // The digit ending the arrow and type skins follows the state: 1 at rest, 2 under the mouse, 3
  // when selected. Type 2 fixes the picture to ppt, so only that digit changes.
  for (const Case& c : {Case{0, "#444444", "skin_img_arr_ico1", "skin_listico_ppt1"},
                        Case{kItemHover, "#51acbe", "skin_img_arr_ico2", "skin_listico_ppt2"},
                        Case{kItemCheck, "#ffffff", "skin_img_arr_ico3", "skin_listico_ppt3"},
                        Case{kItemHover | kItemCheck, "#ffffff", "skin_img_arr_ico3",
                             "skin_listico_ppt3"}}) {
    SCOPED_TRACE(c.state);
    const CourseItemLook look = LookOfCourse(record, c.state, 300);
    EXPECT_EQ(look.textColor, c.color);
    EXPECT_EQ(look.arrowSkin, c.arrow);
    EXPECT_EQ(look.typeSkin, c.type);
  }
}

}  // namespace
