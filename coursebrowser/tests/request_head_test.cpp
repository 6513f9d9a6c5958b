// The request-head parser: what it reads from a good head, and a table of hostile ones that
// must each be refused with the right status (or stay incomplete, so the connection closes).
#include "RequestHead.h"

#include <gtest/gtest.h>

#include <string>

namespace webserver {
namespace {

using namespace std::string_literals;

// Parses under the default limits into a fresh head, so nothing carries over between calls. The
// head is copied out whatever the status, so callers check for kComplete before relying on its
// fields.
HeadParse Parse(const std::string& bytes, RequestHead* out = nullptr) {
  RequestHead head;
  const HeadParse parse = ParseRequestHead(bytes, HeadLimits{}, head);
  if (out) *out = head;
  return parse;
}

TEST(RequestHead, ReadsAGoodHeadAndLeavesWhatFollows) {
  const std::string head =
      "\r\nGET /001/index.html?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8108\r\n"
      "range:  bytes=0-1 \r\nIf-Range: \"a-b\"\r\nConnection: Upgrade, close\r\n"
      "X-Empty:\r\n\r\n";
  RequestHead read;
  // The start of a second request follows the head. The length must stop before it but count the
  // leading blank line, since the next request is read from that offset.
  const HeadParse parse = Parse(head + "GET / HTTP/1.1\r\n", &read);
  ASSERT_EQ(parse.status, HeadStatus::kComplete);
  EXPECT_EQ(parse.length, head.size());
  EXPECT_EQ(read.method, "GET");
  // The target is kept as sent, query included; decoding it is a separate step.
  EXPECT_EQ(read.target, "/001/index.html?x=1");
  EXPECT_EQ(read.minorVersion, 1);
  EXPECT_EQ(read.host.value_or(""), "127.0.0.1:8108");
  // The field was sent as "range:" with blanks around its value, so names match in any case and
  // the value is trimmed.
  EXPECT_EQ(read.range.value_or(""), "bytes=0-1");
  EXPECT_EQ(read.ifRange.value_or(""), "\"a-b\"");
  // HTTP/1.1 keeps the connection by default, but "close" counts anywhere in the list, here after
  // "Upgrade".
  EXPECT_FALSE(read.keepAlive);
}

// The version sets the default, kept for 1.1 and closed for 1.0, and the Connection field
// overrides it. When both options are given, as in the last case, close wins.
TEST(RequestHead, KeepAliveByVersionAndConnection) {
  struct Case {
    const char* head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    RequestHead read;
    ASSERT_EQ(Parse(c.head, &read).status, HeadStatus::kComplete) << c.head;
    EXPECT_EQ(read.keepAlive, c.keepAlive) << c.head;
  }
}

TEST(RequestHead, HostileHeadsAreRefused) {
  const std::string many = [] {
    std::string text = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 10000; ++i) text += "a:b\r\n";
    return text + "\r\n";
  }();
  // The 101 empty fields take 4 bytes each, 404 in all, so only their number can cause the
  // refusal.
  const std::string manySmall = [] {  // within the byte limit, over the field limit
    std::string text = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 101; ++i) text += "a:\r\n";
    return text + "\r\n";
  }();
  const std::string huge = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n";
  struct Case {
    // A std::string rather than a char pointer, so the cases with a NUL keep the bytes after it.
    std::string head;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\nHost: h\n\n", 400},                          // bare LF
      {"GET / HTTP/1.1\r\nHost: h\n\r\n", 400},                      // one bare LF
      {"GET / HTTP/1.1\r\nHost: h\r\r\n\r\n", 400},                  // a lone CR
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", 400},      // folded line
      {"GET / HTTP/1.1\r\nHost: h\r\n\tb\r\n\r\n", 400},             // folded with a tab
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},         // duplicated Host
      {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 200},
      {"GET / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"GET /\0 HTTP/1.1\r\nHost: h\r\n\r\n"s, 400},  // a NUL
      {"GET / HTTP/1.1\r\nHost: h\0\r\n\r\n"s, 400},
      {"GET /\r\n\r\n", 400},                                        // missing version
      {"GET\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\nHost: h\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", 400},                   // two blanks
      {"GET / http/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 505},
      {"GET / HTTP/1.2\r\nHost: h\r\n\r\n", 505},
      {"GET / HTTP/1.10\r\nHost: h\r\n\r\n", 400},
      {"G(T / HTTP/1.1\r\nHost: h\r\n\r\n", 400},                    // method not a token
      {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},                   // blank before the colon
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n: h\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: h\x01\r\n\r\n", 400},                // control byte
      {"GET / HTTP/1.1\r\n\r\n", 400},                               // 1.1 without Host
      {"GET /\x7f HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {many, 431},
      {manySmall, 431},
      {huge, 431},
      {std::string(9000, '\r') + "\n", 400},
      {"\n", 400},
  };
  for (const Case& c : cases) {
    const HeadParse parse = Parse(c.head);
    // In this table 200 marks a head that must be accepted: Content-Length given twice, both times
    // 0, announces no body.
    if (c.status == 200) {
      EXPECT_EQ(parse.status, HeadStatus::kComplete) << c.head;
      continue;
    }
    EXPECT_EQ(parse.status, HeadStatus::kRefused) << c.head.substr(0, 60);
    // The status matters as well as the refusal. The run of 9000 CRs is as oversized as the long
    // target, yet it must get 400 and not 431, so malformed bytes are reported ahead of the size.
    EXPECT_EQ(parse.httpStatus, c.status) << c.head.substr(0, 60);
  }
}

// A repeated Range or If-Range does not refuse the head, unlike a repeated Host. The fields are
// neutralised instead, even when both copies are equal, as the If-Range values are here.
TEST(RequestHead, TwiceGivenRangeFieldsAreNotTrusted) {
  RequestHead read;
  ASSERT_EQ(Parse("GET / HTTP/1.1\r\nHost: h\r\nRange: bytes=0-1\r\nRange: bytes=5-9\r\n"
                  "If-Range: \"x\"\r\nIf-Range: \"x\"\r\n\r\n", &read).status,
            HeadStatus::kComplete);
  EXPECT_FALSE(read.range);                     // the whole file
  // The fallback "?" tells an absent field from an empty one. If-Range has to stay present but
  // empty, since an absent one would put no condition on a range.
  EXPECT_EQ(read.ifRange.value_or("?"), "");  // matches no validator
}

TEST(RequestHead, AHeadCutAtEveryByteIsIncomplete) {
  const std::string head =
      "GET /001/%E8%AF%BE.html HTTP/1.1\r\nHost: 127.0.0.1:8108\r\nRange: bytes=-5\r\n"
      "Connection: keep-alive\r\n\r\n";
  // Runs from empty input to a head lacking only its last LF. A cut between CR and LF must not be
  // mistaken for a lone CR and refused.
  for (std::size_t cut = 0; cut < head.size(); ++cut) {
    const HeadParse parse = Parse(head.substr(0, cut));
    EXPECT_EQ(parse.status, HeadStatus::kIncomplete) << cut;
  }
  EXPECT_EQ(Parse(head).status, HeadStatus::kComplete);

  // Past the limit without an end: refused, not waited for.
  EXPECT_EQ(Parse("GET / HTTP/1.1\r\nX: " + std::string(8200, 'a')).httpStatus, 431);
  HeadLimits small;
  // The limit is inclusive: a head of exactly maxBytes is accepted. With one byte less the same
  // head gets 431, even though its end is there in the input.
  small.maxBytes = head.size();
  RequestHead read;
  EXPECT_EQ(ParseRequestHead(head, small, read).status, HeadStatus::kComplete);
  small.maxBytes = head.size() - 1;
  EXPECT_EQ(ParseRequestHead(head, small, read).httpStatus, 431);
}

}  // namespace
}  // namespace webserver
