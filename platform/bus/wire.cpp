/*
 * Converts a Frame to bytes and back one field at a time, so neither the host's byte order nor
 * struct padding reaches the wire. Encode appends the header fields in the order of the offsets
 * that Decode reads, so a layout change has to be made in both. Decode works on a buffer that may
 * still be growing: it judges the header first, then waits for the payload, and fills the frame
 * only once everything has passed.
 */
#include "wire.h"

#include "platform/bus/remote.h"

namespace platform::bus::wire {
namespace {

template <typename T>
void Put(std::string& out, T value) {
  auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// The caller must make sure that offset + sizeof(T) lies inside `in`. The cast through unsigned
// char matters where char is signed: a byte of 0x80 or more would otherwise sign-extend and set
// all the higher bits.
template <typename T>
T Get(std::string_view in, std::size_t offset) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
  return static_cast<T>(bits);
}

}  // namespace

std::string Encode(const Frame& frame) {
  std::string out;
  out.reserve(kHeaderSize + frame.payload.size());
  Put<std::uint32_t>(out, kMagic);
  Put<std::uint16_t>(out, static_cast<std::uint16_t>(frame.kind));
  Put<std::uint16_t>(out, frame.flags);
  Put<std::uint32_t>(out, frame.sequence);
  Put<std::uint32_t>(out, frame.message);
  Put<std::uint64_t>(out, frame.wParam);
  Put<std::uint64_t>(out, static_cast<std::uint64_t>(frame.lParam));
  Put<std::uint64_t>(out, frame.dwData);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(frame.payload.size()));
  Put<std::uint32_t>(out, 0);
  out += frame.payload;
  return out;
}

DecodeResult Decode(std::string_view buffer, Frame* frame, std::size_t* consumed,
                    std::string* error) {
  // The fixed offsets read below all end within these 48 bytes, so this one check covers every
  // Get.
  if (buffer.size() < kHeaderSize) return DecodeResult::kNeedMore;
  auto fail = [error](const char* why) {
    *error = why;
    return DecodeResult::kMalformed;
  };
  if (Get<std::uint32_t>(buffer, 0) != kMagic) return fail("bad magic");
  const auto kind = Get<std::uint16_t>(buffer, 4);
  if (kind < 1 || kind > 3) return fail("unknown frame kind");
  const auto flags = Get<std::uint16_t>(buffer, 6);
  const auto length = Get<std::uint32_t>(buffer, 40);
  if (length > kMaxCopyDataBytes) return fail("frame over the size limit");
  if (Get<std::uint32_t>(buffer, 44) != 0) return fail("reserved field set");
  const auto message = Get<std::uint32_t>(buffer, 12);
  if (static_cast<Kind>(kind) == Kind::kReply) {
    if (flags > static_cast<std::uint16_t>(ReplyStatus::kGone)) return fail("unknown reply status");
    if (length != 0) return fail("reply with a payload");
  } else {
    if ((flags & ~kFlagCopyData) != 0) return fail("unknown flags");
    const bool copyData = (flags & kFlagCopyData) != 0;
    // Refuses a mismatch either way: the flag on another message, or WM_COPYDATA without it.
    if (copyData != (message == WM_COPYDATA)) return fail("copy data flag does not match");
    if (copyData && static_cast<Kind>(kind) != Kind::kSend) return fail("posted copy data");
    if (!copyData && length != 0) return fail("payload without copy data");
  }
  // With a length of 10 the frame needs 58 bytes; at 57 nothing is consumed and the next call
  // parses the header again.
  if (buffer.size() < kHeaderSize + length) return DecodeResult::kNeedMore;
  frame->kind = static_cast<Kind>(kind);
  frame->flags = flags;
  frame->sequence = Get<std::uint32_t>(buffer, 8);
  frame->message = message;
  frame->wParam = static_cast<WParam>(Get<std::uint64_t>(buffer, 16));
  frame->lParam = static_cast<LParam>(Get<std::uint64_t>(buffer, 24));
  frame->dwData = Get<std::uint64_t>(buffer, 32);
  frame->payload.assign(buffer.substr(kHeaderSize, length));
  *consumed = kHeaderSize + length;
  return DecodeResult::kFrame;
}

}  // namespace platform::bus::wire
