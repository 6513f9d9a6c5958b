/*
 * Checks the byte format of bus frames and the socket addresses and user checks around it. Frames
 * are encoded, then decoded whole, cut short or with single header fields overwritten, which pins
 * the header layout as well as the results. The address tests change an environment variable of
 * the whole process and put it back afterwards.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "platform/bus/remote.h"
#include "socket.h"

namespace platform::bus::wire {
namespace {

// The values are chosen to expose truncation: lParam is negative, and dwData needs 40 bits, so a
// 32-bit field would lose its top byte.
Frame CopyData(std::string payload) {
  Frame frame;
  frame.kind = Kind::kSend;
  frame.flags = kFlagCopyData;
  frame.sequence = 7;
  frame.message = WM_COPYDATA;
  frame.wParam = 1;
  frame.lParam = -2;
  frame.dwData = 0xFFFFFFFFFFull;
  frame.payload = std::move(payload);
  return frame;
}

TEST(Wire, FrameRoundTripsAndArrivesInPieces) {
  const std::string bytes = Encode(CopyData(std::string("\x01\x00\xFF", 3)));
  ASSERT_EQ(bytes.size(), kHeaderSize + 3);
  Frame frame;
  std::size_t used = 0;
  std::string error;
  // Every shorter prefix, from no bytes at all to a full header with part of its payload, must ask
  // for more rather than fail.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_EQ(Decode(std::string_view(bytes).substr(0, cut), &frame, &used, &error),
              DecodeResult::kNeedMore)
        << cut;
  // The extra bytes stand for the start of a following frame: `used` must cover this frame only,
  // so that a reader knows where the next begins.
  ASSERT_EQ(Decode(bytes + "next", &frame, &used, &error), DecodeResult::kFrame);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(frame.kind, Kind::kSend);
  EXPECT_TRUE(frame.copyData());
  EXPECT_EQ(frame.sequence, 7u);
  EXPECT_EQ(frame.lParam, -2);
  EXPECT_EQ(frame.dwData, 0xFFFFFFFFFFull);
  EXPECT_EQ(frame.payload, std::string("\x01\x00\xFF", 3));
}

TEST(Wire, MalformedHeadersAreRefused) {
  // Overwrites `width` bytes at `offset`, lowest byte first. The string is taken by value, so
  // `good` and `copy` stay valid for the other cases.
  auto patch = [](std::string bytes, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  Frame post;
  post.kind = Kind::kPost;
  post.message = WM_USER;
  const std::string good = Encode(post);
  const std::string copy = Encode(CopyData("ab"));
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bad magic", patch(good, 0, 0x12345678, 4)},
      {"unknown kind", patch(good, 4, 9, 2)},
      {"unknown flags", patch(good, 6, 4, 2)},
      {"over the size limit", patch(copy, 40, kMaxCopyDataBytes + 1, 4)},
      {"reserved field", patch(good, 44, 1, 4)},
      {"copy data without its flag", patch(copy, 6, 0, 2)},
      {"copy data flag on another message", patch(copy, 12, WM_USER, 4)},
      {"posted copy data", patch(copy, 4, static_cast<std::uint32_t>(Kind::kPost), 2)},
      {"reply with unknown status", patch(patch(good, 4, 3, 2), 6, 9, 2)},
  };
  // Each case breaks a frame that was valid, so the refusal comes from the patched field. For a
  // reply, kind 3, the two bytes at offset 6 hold the status instead of flags.
  for (const auto& c : cases) {
    Frame frame;
    std::size_t used = 0;
    std::string error;
    // Only the header: a frame over the limit is refused before its payload comes.
    EXPECT_EQ(Decode(std::string_view(c.bytes).substr(0, kHeaderSize), &frame, &used, &error),
              DecodeResult::kMalformed)
        << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(Address, TitlesBecomeAbstractNamesOfTheirUser) {
  const std::string title = "Vorek专业版控制端";
  const char* runScope = std::getenv("TAVIX_BUS_SCOPE");
  // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string saved = runScope ? runScope : "";
  struct {
    const char* scope;  // nullptr: unset
    std::string prefix;
  } cases[] = {
      {nullptr, "tavix-bus/1000/"},
      {"run_1.a-b", "tavix-bus/1000/run_1.a-b/"},
      {"", "tavix-bus/1000/"},
      {"a/b", "tavix-bus/1000/"},  // not a plain word: no scope
      {"a b", "tavix-bus/1000/"},
  };
  for (const auto& c : cases) {
    if (c.scope) setenv("TAVIX_BUS_SCOPE", c.scope, 1);
    else unsetenv("TAVIX_BUS_SCOPE");
    EXPECT_EQ(BusAddress(1000, title), c.prefix + title) << (c.scope ? c.scope : "unset");
  }
  if (runScope) setenv("TAVIX_BUS_SCOPE", saved.c_str(), 1);
  else unsetenv("TAVIX_BUS_SCOPE");
  EXPECT_NE(BusAddress(1000, title), BusAddress(1001, title));
  // Too long for a socket path, so the address has to be shortened. It must still differ for
  // different titles and be the same on every call, or two processes could not find each other.
  const std::string longTitle(300, 'x');
  const std::string hashed = BusAddress(0, longTitle);
  EXPECT_LE(hashed.size(), sizeof(sockaddr_un::sun_path) - 1);
  EXPECT_NE(hashed, BusAddress(0, longTitle + "y"));
  EXPECT_EQ(hashed, BusAddress(0, longTitle));
}

TEST(Address, PeerCheckTakesOnlyOurUser) {
  EXPECT_TRUE(SameUser(1000, 1000));
  // User 0 gets no exception, on either side of the comparison.
  EXPECT_FALSE(SameUser(65534, 0));
  EXPECT_FALSE(SameUser(0, 1000));
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both outputs start with placeholder values, so that a call which did not fill them would
  // normally show. Both ends of the pair belong to this process, so its own ids are expected.
  uid_t uid = 1;
  pid_t pid = 0;
  EXPECT_TRUE(PeerIsSameUser(fds[0], &uid, &pid));
  EXPECT_EQ(uid, geteuid());
  EXPECT_EQ(pid, getpid());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace platform::bus::wire
