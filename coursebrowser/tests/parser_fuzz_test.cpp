// A seeded run of random and mutated request heads, Range fields and media lists through the
// parsers, built with AddressSanitizer and UBSan: no crash, no read outside the input, and
// every answer one the server can give (a refusal, "incomplete" and a close, or a sound head).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ByteRanges.h"
#include "MediaReplies.h"
#include "RequestHead.h"
#include "UrlPath.h"

namespace webserver {
namespace {

// Each seed holds a complete head, so a few edits leave it close to valid. The third opens with
// blank lines and ends in the start of a second request, which exercises both the skipping before
// a head and the point where it stops.
const std::vector<std::string> kSeeds = {
    "GET /001/index.html HTTP/1.1\r\nHost: 127.0.0.1:8108\r\nRange: bytes=0-99,-5\r\n\r\n",
    "HEAD /%E8%AF%BE/a%20b.mp4?x=1 HTTP/1.0\r\nConnection: keep-alive\r\nIf-Range: \"1-2\"\r\n\r\n",
    "\r\n\r\nGET / HTTP/1.1\r\nHost: localhost:8109\r\nContent-Length: 0\r\n\r\nGET / HTTP/1.1\r\n",
};
// Pieces that parsers treat specially, spliced in at random places.
const std::vector<std::string> kPieces = {
    "\r\n", "\n", "\r", std::string(1, '\0'), " ", "\t", ":", "%", "%2F", "%00", "%2e%2e", "..",
    "/", "\\", ",", "-", "=", "bytes=", "Host: x\r\n", "Range: bytes=-0\r\n", "99999999999999999999",
    "HTTP/1.1", "HTTP/9.9", "\r\n\r\n", "\xff", "Transfer-Encoding: chunked\r\n",
};

// Applies one to six edits to its own copy. The generator is passed by reference, so its sequence
// runs on from call to call, and a fixed seed repeats the same inputs on every run.
std::string Mutate(std::mt19937& random, std::string text) {
  const int steps = 1 + static_cast<int>(random() % 6);
  for (int i = 0; i < steps; ++i) {
    // The position may equal the size, so inserts can also append. It is never beyond the size,
    // where insert, erase and substr would throw.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 5) {
      // At the end there is no byte to replace, so this edit then does nothing.
      case 0: if (at < text.size()) text[at] = static_cast<char>(random()); break;
      case 1: text.insert(at, kPieces[random() % kPieces.size()]); break;
      case 2: text.erase(at, random() % 8); break;
      case 3: text.resize(at); break;
      // Doubles up to 63 bytes in place, which can repeat a field or a separator.
      case 4: text.insert(at, text.substr(at, random() % 64)); break;
    }
  }
  return text;
}

std::string RandomBytes(std::mt19937& random) {
  std::string text;
  const std::size_t length = random() % 200;
  for (std::size_t i = 0; i < length; ++i) {
    text += random() % 4 == 0 ? kPieces[random() % kPieces.size()] : std::string(1, static_cast<char>(random()));
  }
  return text;
}

TEST(ParserFuzz, RandomHeadsGetAnAnswerTheServerCanGive) {
  std::mt19937 random(20240611);
  HeadLimits limits;
  limits.maxBytes = 512;  // small, so the limit's edges are met often
  int complete = 0, refused = 0, incomplete = 0;
  for (int round = 0; round < 60000; ++round) {
    // Two rounds in three start from a seed, because purely random bytes rarely get past the
    // request line.
    const std::string input =
        round % 3 == 0 ? RandomBytes(random) : Mutate(random, kSeeds[random() % kSeeds.size()]);
    RequestHead head;
    const HeadParse parse = ParseRequestHead(input, limits, head);
    switch (parse.status) {
      case HeadStatus::kIncomplete:
        ++incomplete;
        // Waiting for more is allowed only below the limit: 512 bytes without an end must already
        // be refused.
        ASSERT_LT(input.size(), limits.maxBytes);
        break;
      case HeadStatus::kRefused:
        ++refused;
        ASSERT_TRUE(parse.httpStatus == 400 || parse.httpStatus == 431 || parse.httpStatus == 505);
        break;
      case HeadStatus::kComplete: {
        ++complete;
        ASSERT_LE(parse.length, input.size());
        ASSERT_LE(parse.length, limits.maxBytes);
        ASSERT_FALSE(head.method.empty());
        ASSERT_FALSE(head.target.empty());
        // The explicit length 4 keeps the NUL in the set; without it the literal would end there.
        ASSERT_EQ(head.target.find_first_of(std::string(" \r\n\0", 4)), std::string::npos);
        if (const std::optional<RequestPath> path = DecodeRequestPath(head.target)) {
          // The bound is inclusive so that a trailing slash shows up: "a/" gives "a" at 0, then an
          // empty segment at 2, which fails the check below. An empty path makes one pass, the one
          // case where an empty segment is allowed.
          for (std::size_t at = 0; at <= path->relative.size();) {
            const std::size_t slash = std::min(path->relative.find('/', at), path->relative.size());
            const std::string segment = path->relative.substr(at, slash - at);
            ASSERT_TRUE(segment != "." && segment != ".." && (segment.size() > 0 || path->relative.empty()));
            at = slash + 1;
          }
          ASSERT_EQ(path->relative.find('\0'), std::string::npos);
          ASSERT_EQ(path->relative.find('\\'), std::string::npos);
        }
        if (head.range) {
          // About a third of the files are empty. No span can satisfy last < 0, so their plans
          // must hold none.
          const std::uint64_t size = random() % 3 == 0 ? 0 : random() % 100000;
          const RangePlan plan = PlanRanges(*head.range, size);
          ASSERT_LE(plan.spans.size(), kMaxRangeParts);
          for (const ByteSpan& span : plan.spans) {
            // Both ends are inclusive, so a span of one byte has first equal to last.
            ASSERT_LE(span.first, span.last);
            ASSERT_LT(span.last, size);
          }
        }
        break;
      }
    }
  }
  // The run met every kind of answer, or it tested little.
  EXPECT_GT(complete, 1000);
  EXPECT_GT(refused, 1000);
  EXPECT_GT(incomplete, 1000);
}

TEST(ParserFuzz, RandomRangeFieldsAndMediaLists) {
  std::mt19937 random(7);
  const std::vector<std::string> tags = {"<LocalVideo-filename>", "</LocalVideo-filename>",
                                         "<RemoteVideo-filename>", "</RemoteVideo-filename>",
                                         "<RemoteVideo-filename/>", "a.mp4", "<", ">", "/"};
  for (int round = 0; round < 20000; ++round) {
    const std::string field = Mutate(random, "bytes=0-1,5-,-9,100-200");
    const std::uint64_t size = random() % 4 == 0 ? 0 : random() % 1000;
    for (const ByteSpan& span : PlanRanges(field, size).spans) {
      ASSERT_LE(span.first, span.last) << field;
      ASSERT_LT(span.last, size) << field;
    }
    std::string list;
    for (int i = static_cast<int>(random() % 12); i > 0; --i) list += tags[random() % tags.size()];
    // The result is unwrapped unchecked, so the bound computed from the list's size has to be
    // enough for every list, however broken its tags.
    const std::string out = RewriteMediaXml(list, MediaListReplyBound(list.size())).value();
    // Without an opening local tag there is no name to copy into a remote element, so the list
    // must come back byte for byte.
    if (list.find("<LocalVideo-filename>") == std::string::npos) {
      ASSERT_EQ(out, list);
    }
  }
}

}  // namespace
}  // namespace webserver
