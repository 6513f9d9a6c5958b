// Frames of the bus between processes. Little-endian, a fixed 48-byte header and a payload:
//
//   0 u32 magic "TXB1"     4 u16 kind       6 u16 flags (post/send: 1 = copy data;
//   8 u32 sequence        12 u32 message                reply: ReplyStatus)
//  16 u64 wParam          24 i64 lParam (reply: the window's result)
//  32 u64 dwData          40 u32 payload length   44 u32 reserved (0)   48 payload
//
// Only WM_COPYDATA sends carry a payload. A reply answers the send with the same sequence on
// the same connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bus/messages.h"

namespace platform::bus::wire {

inline constexpr std::uint32_t kMagic = 0x31425854;  // "TXB1"
inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::uint16_t kFlagCopyData = 1;

enum class Kind : std::uint16_t { kPost = 1, kSend = 2, kReply = 3 };
enum class ReplyStatus : std::uint16_t { kHandled = 0, kRefused = 1, kGone = 2 };

struct Frame {
  Kind kind = Kind::kPost;
  std::uint16_t flags = 0;
  std::uint32_t sequence = 0;
  MessageId message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  std::uint64_t dwData = 0;
  std::string payload;

  bool copyData() const { return kind != Kind::kReply && (flags & kFlagCopyData) != 0; }
};

std::string Encode(const Frame& frame);

enum class DecodeResult { kNeedMore, kFrame, kMalformed };

// Takes one frame from the front of `buffer`. kFrame: `frame` is set and `consumed` bytes
// were used. kMalformed: `error` says why; the stream cannot be trusted any further. A header
// announcing more than kMaxCopyDataBytes is malformed before its payload arrives.
DecodeResult Decode(std::string_view buffer, Frame* frame, std::size_t* consumed,
                    std::string* error);

}  // namespace platform::bus::wire
