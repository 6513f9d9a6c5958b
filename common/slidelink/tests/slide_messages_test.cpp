// The slide messages' text, fields, debounce and thumbnail sources.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "slidelink/SlideMessages.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

TEST(SlideMessages, CleanedTextCoversExactlyTheGivenBytes) {
  const char sent[] = "&3 1\xEF\xBD\x9C\xEF\xBD\x9CIntro\t\0\0\0after";
  // 4 bytes of "&3 1", 6 of separator and 5 of "Intro" make 15, so the tab and all after it stay
  // out.
  EXPECT_EQ(slidelink::CleanCopyDataText(sent, 15), "&3 1\xEF\xBD\x9C\xEF\xBD\x9CIntro");
  // The tab and the three NULs give the four blanks: a NUL inside the given length does not end
  // the text.
  EXPECT_EQ(slidelink::CleanCopyDataText(sent, sizeof sent - 1), std::string("&3 1\xEF\xBD\x9C\xEF\xBD\x9CIntro    after"));
  // Both control bytes turn into blanks first and are then cut with the real ones, which leaves
  // nothing.
  EXPECT_EQ(slidelink::CleanCopyDataText("\x7F\x01  ", 4), "");
  EXPECT_EQ(slidelink::CleanCopyDataText("", 0), "");
}

// Only one digit after "&" is the type: "&312｜｜Intro" is type 3 with the fields "12" and "Intro".
// A typed message without text still has one empty field, while a text that is no message has
// none.
TEST(SlideMessages, TypesAndFields) {
  using Fields = std::vector<std::wstring>;
  struct Case {
    const wchar_t* text;
    int type;
    Fields fields;
  } cases[] = {
      {L"&3" L"12\uFF5C\uFF5CIntro", 3, {L"12", L"Intro"}},
      {L"&3", 3, {L""}},  // no index and no title: fewer than two fields
      {L"&1Impress 7.4\uFF5C\uFF5C/home/t/a.odp", 1, {L"Impress 7.4", L"/home/t/a.odp"}},
      {L"&3" L"2\uFF5C\uFF5Ca\uFF5C\uFF5Cb", 3, {L"2", L"a", L"b"}},  // a title holding "｜｜"
      {L"&3" L"2\uFF5C\uFF5C]]>x", 3, {L"2", L"]]>x"}},
      {L"&5", 5, {L""}},
      {L"3\uFF5C\uFF5Cx", -1, {}},
      {L"&x", -1, {}},
      {L"", -1, {}},
  };
  for (const Case& c : cases) {
    const slidelink::SlideMessage m = slidelink::ParseSlideMessage(c.text);
    EXPECT_EQ(m.type, c.type) << c.text;
    EXPECT_EQ(m.fields, c.fields) << c.text;
  }
  EXPECT_EQ(slidelink::SplitText(L"a||||b", L"||"), (Fields{L"a", L"", L"b"}));
}

// The gap is measured from the last change taken, not the last one seen: 2000 is skipped after
// 1000, yet 3000 is taken, being 2000 ms after 1000. So exactly 2 s is enough, and 6 ms is already
// outside the burst.
TEST(SlideMessages, DebounceSkipsAFastClickThrough) {
  struct Case {
    const char* what;
    std::vector<int64_t> times;
    std::vector<bool> taken;
  } cases[] = {
      {"a burst within 5 ms", {1000, 1003, 1005}, {true, true, true}},
      {"1 s apart", {1000, 2000, 3000}, {true, false, true}},
      {"2.5 s apart", {1000, 3500, 6000}, {true, true, true}},
      {"just past the burst", {1000, 1006}, {true, false}},
  };
  for (const Case& c : cases) {
    // A new object for each case, as the last time taken would carry over.
    slidelink::SlideDebounce d;
    std::vector<bool> taken;
    for (int64_t t : c.times) taken.push_back(d.Take(t));
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

TEST(SlideMessages, ThumbnailsOnlyFromTheSlideFolderAndRegularFiles) {
  const fs::path temp = FreshTestFolder("slides_");
  fs::create_directories(temp / "slidehook");
  std::ofstream(temp / "slidehook/1.jpg") << "jpeg";
  std::ofstream(temp / "1.jpg") << "outside";
  // A FIFO with a fitting name: an ordinary open for reading would block, as nobody writes to it.
  ASSERT_EQ(mkfifo((temp / "slidehook/2.jpg").c_str(), 0600), 0);
  // The link's target is a regular file, so index 3 is refused for being a link.
  fs::create_symlink(temp / "1.jpg", temp / "slidehook/3.jpg");
  // The trailing slash is needed because "slidehook/" is appended directly to the folder.
  const std::string base = temp.string() + "/";
  struct Case {
    const wchar_t* index;
    bool found;
  } cases[] = {{L"1", true}, {L"../1", false}, {L"2", false}, {L"3", false},
               {L"", false},  {L"1a", false},  {L"4", false}};
  // "../1" would lead to the existing 1.jpg outside the folder, so its refusal comes from the
  // digits rule and not from a file that is absent; index 4 covers the absent file.
  for (const Case& c : cases) {
    EXPECT_EQ(slidelink::SlideThumbnailSource(base, c.index).has_value(), c.found) << c.index;
  }
  EXPECT_EQ(*slidelink::SlideThumbnailSource(base, L"1"), base + "slidehook/1.jpg");
  // Unlike the thumbnail sources, this check is not bound to the slidehook folder.
  EXPECT_TRUE(slidelink::IsCopyableFile(base + "1.jpg"));
  EXPECT_FALSE(slidelink::IsCopyableFile(base + "slidehook/2.jpg")) << "a FIFO as the presentation";
  EXPECT_FALSE(slidelink::IsCopyableFile(base + "slidehook"));
}
