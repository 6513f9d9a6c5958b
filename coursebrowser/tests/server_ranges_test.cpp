// The range table against the running server: a 1 GiB, a 1-byte and a 0-byte file, each case
// by GET and by HEAD, with status, Content-Range, Content-Length and the bytes.
#include <gtest/gtest.h>

#include "ServerFixture.h"

namespace coursetest {
namespace {

// The bytes of big.mp4 from `first` to `last` (inclusive): zeros and the marks.
std::string BigBytes(std::uint64_t first, std::uint64_t last) {
  // Both ends count, hence the + 1, and `last` must not be below `first`. For 536870910 to
  // 536870931 this gives 22 bytes, with the 14 characters of MARK@536870912 at indexes 2 to 15.
  std::string bytes(last - first + 1, '\0');
  for (std::uint64_t at : kBigMarks) {
    const std::string mark = BigMark(at);
    for (std::size_t i = 0; i < mark.size(); ++i) {
      // Compares absolute offsets before subtracting, because the unsigned index would wrap for a
      // mark that begins before `first`. A mark cut by either end of the span is copied in part.
      if (at + i >= first && at + i <= last) bytes[at + i - first] = mark[i];
    }
  }
  return bytes;
}

// `from` must not be empty: an empty string is found at every position, and the loop would not
// end. The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The parts of a multipart/byteranges body: each part's Content-Range and bytes.
std::vector<std::pair<std::string, std::string>> Parts(const HttpReply& reply) {
  // Stays empty when the reply is not multipart, so a comparison with the expected parts fails
  // instead of reading a plain body as parts.
  std::vector<std::pair<std::string, std::string>> parts;
  const std::string type = reply.Field("content-type");
  const std::string prefix = "multipart/byteranges; boundary=";
  if (type.rfind(prefix, 0) != 0) return parts;
  // The line break belongs to the delimiter, not to the bytes of the part before it. The first
  // part therefore needs a line break in front of it too.
  const std::string delimiter = "\r\n--" + type.substr(prefix.size());
  std::size_t at = reply.body.find(delimiter);
  // A delimiter followed by two hyphens closes the body and ends the loop; one followed by
  // anything else opens another part.
  while (at != std::string::npos && reply.body.compare(at + delimiter.size(), 2, "--") != 0) {
    const std::size_t headEnd = reply.body.find("\r\n\r\n", at);
    const std::string head = reply.body.substr(at, headEnd - at);
    const std::size_t range = head.find("Content-Range: ");
    const std::size_t next = reply.body.find(delimiter, headEnd);
    // 15 is the length of "Content-Range: ". `head` stops before the blank line, so when this
    // field comes last no line break is found, and the huge count that results is cut by substr to
    // the end of `head`. The 4 skips the blank line's two line breaks, leaving exactly the part's
    // bytes up to the next delimiter.
    parts.push_back({head.substr(range + 15, head.find("\r\n", range) - range - 15),
                     reply.body.substr(headEnd + 4, next - headEnd - 4)});
    at = next;
  }
  return parts;
}

class RangeTable : public ServerTest {
 protected:
  // A fatal assertion inside StartServer only leaves that function. The wrapper makes it end SetUp
  // as well, and the test body does not run without a server.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer()); }
};

TEST_F(RangeTable, EveryCaseByGetAndHead) {
  const std::string S = std::to_string(kBigSize);
  const std::string last = std::to_string(kBigSize - 1);
  // The validators of big.mp4, for If-Range.
  const std::optional<HttpReply> probe = Request(port_, "HEAD", "/big.mp4");
  ASSERT_TRUE(probe);
  const std::string etag = probe->Field("etag");
  const std::string date = probe->Field("last-modified");
  // A strong validator begins with a quote, a weak one with W/. The If-Range cases need a strong
  // one: the plain tag must give the range, while the same tag with W/ in front must give the
  // whole file.
  ASSERT_EQ(etag.front(), '"');

  constexpr std::uint64_t kPrefix = 64;  // of a whole gigabyte only the start is compared
  // The file's last byte is 1073741823. An end beyond it is cut, so 1073741800-1073749999 yields
  // 24 bytes, and a suffix of 16 starts at 1073741808. A suffix longer than the file means all of
  // it. A start at or past the size, or a suffix of 0, is 416. A malformed range such as 5-4 or
  // x-1, an unknown unit, or an If-Range that does not match is ignored and gives 200. The empty
  // file answers 416 to 0-0 but 200 to -5.
  struct Case {
    const char* file;
    std::string fields;
    int status;
    std::string contentRange;  // "<none>" when absent
    std::uint64_t contentLength;
    std::string bytes;  // the body, or its first kPrefix bytes
  } cases[] = {
      {"/big.mp4", "", 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=0-0", 206, "bytes 0-0/" + S, 1, "M"},
      {"/big.mp4", "Range: bytes=0-", 206, "bytes 0-" + last + "/" + S, kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=536870910-536870931", 206, "bytes 536870910-536870931/" + S, 22,
       BigBytes(536870910, 536870931)},
      {"/big.mp4", "Range: bytes=1073741800-1073749999", 206, "bytes 1073741800-" + last + "/" + S, 24,
       BigBytes(1073741800, kBigSize - 1)},
      {"/big.mp4", "Range: bytes=-16", 206, "bytes 1073741808-" + last + "/" + S, 16,
       BigBytes(kBigSize - 16, kBigSize - 1)},
      {"/big.mp4", "Range: bytes=-99999999999", 206, "bytes 0-" + last + "/" + S, kBigSize,
       BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=1073741824-", 416, "bytes */" + S, 0, ""},
      {"/big.mp4", "Range: bytes=-0", 416, "bytes */" + S, 0, ""},
      {"/big.mp4", "Range: bytes=5-4", 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=x-1", 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: items=0-1", 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=0-0\r\nIf-Range: \"other\"", 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=0-0\r\nIf-Range: W/" + etag, 200, "<none>", kBigSize, BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=0-0\r\nIf-Range: Sun, 06 Nov 1994 08:49:37 GMT", 200, "<none>", kBigSize,
       BigBytes(0, kPrefix - 1)},
      {"/big.mp4", "Range: bytes=0-0\r\nIf-Range: " + etag, 206, "bytes 0-0/" + S, 1, "M"},
      {"/big.mp4", "Range: bytes=0-0\r\nIf-Range: " + date, 206, "bytes 0-0/" + S, 1, "M"},
      {"/one.bin", "", 200, "<none>", 1, "Z"},
      {"/one.bin", "Range: bytes=0-0", 206, "bytes 0-0/1", 1, "Z"},
      {"/one.bin", "Range: bytes=0-", 206, "bytes 0-0/1", 1, "Z"},
      {"/one.bin", "Range: bytes=0-9", 206, "bytes 0-0/1", 1, "Z"},
      {"/one.bin", "Range: bytes=-1", 206, "bytes 0-0/1", 1, "Z"},
      {"/one.bin", "Range: bytes=-5", 206, "bytes 0-0/1", 1, "Z"},
      {"/one.bin", "Range: bytes=1-", 416, "bytes */1", 0, ""},
      // Overlapping parts are one: never more bytes than the file has.
      {"/one.bin", "Range: bytes=0-0,-1", 206, "bytes 0-0/1", 1, "Z"},
      {"/big.mp4", "Range: bytes=0-1,1-2", 206, "bytes 0-2/" + S, 3, "MAR"},
      {"/big.mp4", "Range: bytes=0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-", 206, "bytes 0-" + last + "/" + S,
       kBigSize, BigBytes(0, kPrefix - 1)},
      {"/one.bin", "Range: bytes=-0", 416, "bytes */1", 0, ""},
      {"/empty.bin", "", 200, "<none>", 0, ""},
      {"/empty.bin", "Range: bytes=0-0", 416, "bytes */0", 0, ""},
      {"/empty.bin", "Range: bytes=0-", 416, "bytes */0", 0, ""},
      {"/empty.bin", "Range: bytes=-5", 200, "<none>", 0, ""},
      {"/empty.bin", "Range: bytes=-0", 416, "bytes */0", 0, ""},
  };
  for (const Case& c : cases) {
    // Puts the fields on one line so that a failure message names its case readably.
    const std::string name = std::string(c.file) + " [" + Replace(c.fields, "\r\n", " | ") + "]";
    // The line break is added only when there are fields. On an empty string it would end the
    // header early and leave a stray line break in front of the next request on this connection.
    const std::string fields = c.fields.empty() ? "" : c.fields + "\r\n";
    for (const std::string method : {"GET", "HEAD"}) {
      RawClient client(port_);
      ASSERT_TRUE(client.Connected());
      client.Send(method + " " + c.file + " HTTP/1.1\r\n" + HostField() + fields + "\r\n");
      const bool head = method == "HEAD";
      // A HEAD reply announces the length of a body that does not follow, so the reader has to be
      // told which method was sent.
      const std::optional<HttpReply> reply = client.Read(head, kPrefix);
      ASSERT_TRUE(reply) << method << " " << name;
      EXPECT_EQ(reply->status, c.status) << method << " " << name;
      EXPECT_EQ(reply->Field("content-range"), c.contentRange) << method << " " << name;
      EXPECT_EQ(reply->Field("server"), "LessonBrowser");
      // The zero length and empty bytes in the 416 rows are placeholders that are not compared;
      // only status, Content-Range, Server and the page's type are.
      if (c.status == 416) {
        EXPECT_EQ(reply->Field("content-type"), "text/html");
        continue;  // its length is that of the short error page
      }
      EXPECT_EQ(reply->contentLength, c.contentLength) << method << " " << name;
      EXPECT_EQ(reply->Field("accept-ranges"), "bytes");
      EXPECT_EQ(reply->Field("cache-control"), "no-cache");
      EXPECT_EQ(reply->Field("etag"), c.file == std::string("/big.mp4") ? etag : reply->Field("etag"));
      if (head) {
        // No body followed: the next reply on the connection starts at once.
        client.Send("GET /one.bin HTTP/1.1\r\n" + HostField() + "\r\n");
        const std::optional<HttpReply> next = client.Read();
        ASSERT_TRUE(next) << name;
        EXPECT_EQ(next->body, "Z") << name;
      } else {
        // For the whole big file both sides hold just its first 64 bytes; the full size was
        // checked through Content-Length above.
        EXPECT_EQ(reply->body, c.bytes) << name;
      }
    }
  }
}

TEST_F(RangeTable, SeveralRangesAreOneMultipartReply) {
  const std::string S = std::to_string(kBigSize);
  std::string seventeen = "Range: bytes=0-0";
  // Adds 1-1 to 16-16 to the 0-0 above, seventeen ranges in all, one over the limit. They do not
  // overlap, so merging overlaps cannot bring the count down.
  for (int i = 1; i <= 16; ++i) seventeen += "," + std::to_string(i) + "-" + std::to_string(i);
  // Parts come in the order asked for, not by offset: the last three bytes stand before the mark
  // in the middle. In the second row the range starting at the file's size is dropped without
  // spoiling the other two, and 0-1 and 2-3 remain separate although they touch.
  struct Case {
    const char* file;
    std::string range;
    std::vector<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {"/big.mp4", "Range: bytes=0-4,-3,536870912-536870925",
       {{"bytes 0-4/" + S, "MARK@"},
        {"bytes 1073741821-1073741823/" + S, BigBytes(kBigSize - 3, kBigSize - 1)},
        {"bytes 536870912-536870925/" + S, "MARK@536870912"}}},
      {"/big.mp4", "Range: bytes=0-1,1073741824-,2-3", {{"bytes 0-1/" + S, "MA"}, {"bytes 2-3/" + S, "RK"}}},
  };
  for (const Case& c : cases) {
    for (const std::string method : {"GET", "HEAD"}) {
      RawClient client(port_);
      client.Send(method + " " + c.file + " HTTP/1.1\r\n" + HostField() + c.range + "\r\n\r\n");
      const std::optional<HttpReply> reply = client.Read(method == "HEAD");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 206) << c.range;
      // In a multipart reply each part carries its own Content-Range, so the reply's header must
      // have none.
      EXPECT_EQ(reply->Field("content-range"), "<none>");
      EXPECT_EQ(reply->Field("content-type").rfind("multipart/byteranges; boundary=", 0), 0u);
      if (method == "HEAD") continue;
      EXPECT_EQ(reply->body.size(), reply->contentLength);
      EXPECT_EQ(Parts(*reply), c.parts) << c.range;
      const std::string type = reply->Field("content-type");
      // 31 is the length of "multipart/byteranges; boundary=", so what follows it in the type is
      // the boundary. The 8 counts the line break and two hyphens before the boundary and the two
      // hyphens and line break after it. The body must end with precisely this closing line.
      EXPECT_EQ(reply->body.substr(reply->body.size() - (type.size() - 31) - 8),
                "\r\n--" + type.substr(31) + "--\r\n");
    }
  }

  // Over sixteen parts: the whole file.
  const std::optional<HttpReply> whole = Request(port_, "HEAD", "/big.mp4", seventeen + "\r\n");
  ASSERT_TRUE(whole);
  // Asked by HEAD, so the gigabyte itself is not sent; status and length are enough to show that
  // the ranges were ignored.
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->contentLength, kBigSize);
}

}  // namespace
}  // namespace coursetest
