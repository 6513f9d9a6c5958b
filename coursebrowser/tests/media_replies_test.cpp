// The media replies: which paths get a metafile, the metafiles' bodies, and the media-list
// rewrite and its share of the replies' budget.
#include "MediaReplies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Responder.h"

namespace webserver {
namespace {

TEST(MediaReplies, ExtensionsAreExact) {
  struct Case {
    const char* path;
    MediaReply reply;
  } cases[] = {
      {"v.wmv", MediaReply::kAsx},     {"a/b c/视频.wmv", MediaReply::kAsx},
      {"V.WMV", MediaReply::kNone},    {"v.Wmv", MediaReply::kNone},
      {"a.rm", MediaReply::kReal},     {"a.rmvb", MediaReply::kReal},
      {"a.RM", MediaReply::kNone},     {"a.asf", MediaReply::kNone},
      {"wmv", MediaReply::kNone},      {"a.wmv.mp4", MediaReply::kNone},
      {"a.rmx", MediaReply::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaReplyFor(c.path), c.reply) << c.path;
}

TEST(MediaReplies, MetafilesNameTheLocalFile) {
  EXPECT_EQ(AsxPlaylist("/home/t/课程 一/v.wmv"),
            "<ASX version=\"3.0\">\r\n<ENTRY>\r\n<REF HREF=\"/home/t/课程 一/v.wmv\"/>\r\n</ENTRY>\r\n</ASX>");
  // A name cannot break out of the attribute or the document.
  EXPECT_EQ(AsxPlaylist("/c/a\"&<b>'.wmv"),
            "<ASX version=\"3.0\">\r\n<ENTRY>\r\n<REF HREF=\"/c/a&quot;&amp;&lt;b&gt;&apos;.wmv\"/>"
            "\r\n</ENTRY>\r\n</ASX>");
  // No length cut: a long path is there whole.
  const std::string longPath = "/c/" + std::string(5000, 'x') + ".wmv";
  EXPECT_NE(AsxPlaylist(longPath).find(longPath), std::string::npos);
  EXPECT_EQ(RealMetafile("/home/t/课程 一/a.rm"), "File:///home/t/课程 一/a.rm");
}

TEST(MediaReplies, RemoteElementsTakeTheNearestLocalContent) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"empty element",
       "<m><LocalVideo-filename>a.mp4</LocalVideo-filename><RemoteVideo-filename></RemoteVideo-filename></m>",
       "<m><LocalVideo-filename>a.mp4</LocalVideo-filename><RemoteVideo-filename>a.mp4</RemoteVideo-filename></m>"},
      {"self-closing",
       "<m>\r\n <LocalVideo-filename>课 1.mp4</LocalVideo-filename>\r\n <RemoteVideo-filename/>\r\n</m>",
       "<m>\r\n <LocalVideo-filename>课 1.mp4</LocalVideo-filename>\r\n "
       "<RemoteVideo-filename>课 1.mp4</RemoteVideo-filename>\r\n</m>"},
      {"old remote content replaced",
       "<LocalVideo-filename>a</LocalVideo-filename><RemoteVideo-filename>http://x/y</RemoteVideo-filename>",
       "<LocalVideo-filename>a</LocalVideo-filename><RemoteVideo-filename>a</RemoteVideo-filename>"},
      {"remote before local takes the one after",
       "<RemoteVideo-filename/><LocalVideo-filename>b</LocalVideo-filename>",
       "<RemoteVideo-filename>b</RemoteVideo-filename><LocalVideo-filename>b</LocalVideo-filename>"},
      {"each remote its nearest local",
       "<v><LocalVideo-filename>1</LocalVideo-filename><RemoteVideo-filename/></v>"
       "<v><LocalVideo-filename>2</LocalVideo-filename><RemoteVideo-filename/></v>",
       "<v><LocalVideo-filename>1</LocalVideo-filename><RemoteVideo-filename>1</RemoteVideo-filename></v>"
       "<v><LocalVideo-filename>2</LocalVideo-filename><RemoteVideo-filename>2</RemoteVideo-filename></v>"},
      {"no local element: unchanged",
       "<m><RemoteVideo-filename/></m>", "<m><RemoteVideo-filename/></m>"},
      {"an unfinished local element is no source",
       "<RemoteVideo-filename/><LocalVideo-filename>a", "<RemoteVideo-filename/><LocalVideo-filename>a"},
      {"an unfinished remote element stays",
       "<LocalVideo-filename>a</LocalVideo-filename><RemoteVideo-filename>x",
       "<LocalVideo-filename>a</LocalVideo-filename><RemoteVideo-filename>x"},
      {"other bytes untouched", "<?xml version=\"1.0\"?>\n<a b='&amp;'>\xff\xfe</a>",
       "<?xml version=\"1.0\"?>\n<a b='&amp;'>\xff\xfe</a>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RewriteMediaXml(c.in, MediaListReplyBound(std::strlen(c.in))), c.out) << c.name;
  }

  // Across any piece boundary of a large list (the whole file is read, not 1 KiB pieces).
  const std::string padding(5000, ' ');
  EXPECT_EQ(RewriteMediaXml("<LocalVideo-filename>far</LocalVideo-filename>" + padding + "<RemoteVideo-filename/>",
                            MediaListReplyBound(6000)),
            "<LocalVideo-filename>far</LocalVideo-filename>" + padding +
                "<RemoteVideo-filename>far</RemoteVideo-filename>");
}

// One long local name and many remote elements: the rewrite stops at the bound, whatever the
// file, and a list that stays within it is whole.
TEST(MediaReplies, TheRewriteStopsAtItsBound) {
  const std::string local = "<LocalVideo-filename>" + std::string(64 * 1024, 'n') + "</LocalVideo-filename>";
  std::string remotes;
  for (int i = 0; i < 1000; ++i) remotes += "<RemoteVideo-filename/>";
  const std::string amplifying = local + remotes;
  EXPECT_FALSE(RewriteMediaXml(amplifying, MediaListReplyBound(amplifying.size())));

  const std::string course = "<LocalVideo-filename>第1课.mp4</LocalVideo-filename><RemoteVideo-filename/>";
  std::string many;
  for (int i = 0; i < 500; ++i) many += course;
  const std::optional<std::string> out = RewriteMediaXml(many, MediaListReplyBound(many.size()));
  ASSERT_TRUE(out);
  EXPECT_GT(out->size(), many.size());

  struct Case {
    std::string text;
    std::size_t bound;
    bool whole;
  } cases[] = {
      {course, course.size() + std::strlen("第1课.mp4") + std::strlen("</RemoteVideo-filename>") - 1, true},
      {course, course.size() + std::strlen("第1课.mp4") + std::strlen("</RemoteVideo-filename>") - 2, false},
      {"<m>no local</m>", 15, true},
      {"<m>no local</m>", 14, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteMediaXml(c.text, c.bound).has_value(), c.whole) << c.bound;
}

// A list is made only when the most it could take is left of the budget; the reply holds its
// own bytes, and every reply, refused or not, gives its share back when it goes.
TEST(MediaReplies, AListIsMadeWithinTheBudgetAndGivesItBack) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/budget-media.xml";
  std::string list = "<LocalVideo-filename>lesson.mp4</LocalVideo-filename>";
  for (int i = 0; i < 1000; ++i) list += "<RemoteVideo-filename/>";
  std::ofstream(path, std::ios::binary) << list;
  auto rewrite = [&] {
    MediaListRewrite work;
    work.head.method = "GET";
    work.file = std::make_unique<platform::OpenFile>();
    EXPECT_TRUE(work.file->Open(path, {}));
    work.size = list.size();
    return work;
  };
  const std::uint64_t most = list.size() + MediaListReplyBound(list.size()) + 4096;
  ReplyBudget budget(most + 100);
  {
    const Reply made = rewrite().MakeReply(budget);
    EXPECT_EQ(made.status, 200);
    ASSERT_EQ(made.pieces.size(), 2u);
    EXPECT_GE(budget.Held(), made.pieces[0].bytes.size() + made.pieces[1].bytes.size());
    EXPECT_LT(budget.Held(), most);
    // What is left does not hold a second list's most.
    const Reply refused = rewrite().MakeReply(budget);
    EXPECT_EQ(refused.status, 503);
  }
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(rewrite().MakeReply(budget).status, 200);
  EXPECT_EQ(budget.Held(), 0u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace webserver
