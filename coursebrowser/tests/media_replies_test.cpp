// The media replies: which paths get a metafile, the metafiles' bodies, and the media-list
// rewrite.
#include "MediaReplies.h"

#include <gtest/gtest.h>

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
  for (const Case& c : cases) EXPECT_EQ(RewriteMediaXml(c.in), c.out) << c.name;

  // Across any piece boundary of a large list (the whole file is read, not 1 KiB pieces).
  const std::string padding(5000, ' ');
  EXPECT_EQ(RewriteMediaXml("<LocalVideo-filename>far</LocalVideo-filename>" + padding + "<RemoteVideo-filename/>"),
            "<LocalVideo-filename>far</LocalVideo-filename>" + padding +
                "<RemoteVideo-filename>far</RemoteVideo-filename>");
}

}  // namespace
}  // namespace webserver
