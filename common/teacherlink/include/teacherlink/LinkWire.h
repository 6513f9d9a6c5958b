// The teacher link's messages, byte for byte, for both ends (console and station).
// Every record is written and read field by field in little-endian order; nothing here copies
// a struct, so the layouts do not depend on this compiler. Stations on Windows speak this today:
// the codec and packet records are the 32-bit libavcodec 57 layouts they copy onto the wire.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace teacherlink {

// --- discovery (UDP) -------------------------------------------------------------------------

inline constexpr std::size_t kDiscoverySize = 8;

// The station's IPv4 address (first octet first), the value 1 and three zero bytes.
std::array<std::uint8_t, kDiscoverySize> EncodeDiscovery(const std::array<std::uint8_t, 4>& address);
// "%d.%d.%d.%d" of bytes 0 to 3; nothing for a datagram that is not exactly 8 bytes.
// Bytes 4 to 7 have no meaning to the receiver.
std::optional<std::string> DecodeDiscovery(const std::uint8_t* data, std::size_t size);

// --- command link (TCP) ----------------------------------------------------------------------

enum class Command { StartPreview, StartRecord, PauseRecord, ResumeRecord, StopRecord, SendFileOver };

// The command's text without its NUL, e.g. "CMD<PAUSE_RECORD>".
std::string_view CommandText(Command command);
// The bytes of one send: the text (START_RECORD followed by the decimal record mode) and one NUL.
std::string EncodeCommand(Command command, int recordMode = 0);

struct ParsedCommand {
  Command command;
  int recordMode = 0;  // START_RECORD only
};
// The station's reading of one receive: the bytes up to the first NUL are one text; a text that
// contains "CMD<START_RECORD>" takes the digits after it as the record mode and is cut there;
// the text must then equal a command text as a whole. Anything else is nothing.
std::optional<ParsedCommand> ParseCommand(const std::uint8_t* data, std::size_t size);

// --- stream messages (TCP) -------------------------------------------------------------------

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kCodecRecordSize = 992;
inline constexpr std::size_t kCodecMessageSize = kHeaderSize + kCodecRecordSize;  // 1004
inline constexpr std::size_t kPacketRecordSize = 72;
inline constexpr std::size_t kPacketPrefixSize = kHeaderSize + kPacketRecordSize;  // 84
// Codec header length older consoles assumed in front of every frame.
inline constexpr std::int32_t kDefaultExtradataSize = 34;

inline constexpr std::uint8_t kTypeCodec = 'c';
inline constexpr std::uint8_t kTypePacket = 'p';
inline constexpr std::uint8_t kTag = 't';

struct StreamHeader {
  std::uint8_t type = 0;  // 'c' or 'p'; only byte 0 of the type word counts
  std::int32_t total = 0; // message length, header included
  std::uint8_t tag = 0;   // 't'; only byte 8 counts
};

void EncodeHeader(const StreamHeader& header, std::uint8_t* out);  // 12 bytes
StreamHeader DecodeHeader(const std::uint8_t* data);               // 12 bytes

// Wire codec identities (FFmpeg 3.x numbering) to this FFmpeg's. Only H.264 is spoken.
inline constexpr std::int32_t kWireCodecH264 = 28;
std::optional<AVCodecID> CodecFromWire(std::int32_t wireId);
std::optional<std::int32_t> CodecToWire(AVCodecID id);

// The fields of the station's encoder context that the link carries (offsets in the record).
struct CodecRecord {
  std::int32_t codecType = 0;      // 8: 0 video
  std::int32_t codecId = 0;        // 48: wire numbering
  std::int64_t bitRate = 0;        // 72
  std::int32_t flags = 0;          // 92: 0x400000 global header
  std::int32_t extradataSize = 0;  // 104 (the pointer at 100 means nothing)
  std::int32_t timeBaseNum = 0;    // 108
  std::int32_t timeBaseDen = 0;    // 112
  std::int32_t width = 0;          // 124
  std::int32_t height = 0;         // 128
  std::int32_t gopSize = 0;        // 140
  std::int32_t pixelFormat = 0;    // 144: 0 planar YUV 4:2:0
  std::int32_t sarNum = 0;         // 228
  std::int32_t sarDen = 0;         // 232
  std::int64_t maxRate = 0;        // 528
  std::int64_t minRate = 0;        // 536
};

inline constexpr std::int32_t kGlobalHeaderFlag = 0x400000;

// The whole 1004-byte 'c' message; fields the link does not carry are zero.
std::vector<std::uint8_t> EncodeCodecMessage(const CodecRecord& record);
// Reads a 992-byte record.
CodecRecord DecodeCodecRecord(const std::uint8_t* record);
// Empty when the record is one the console can take (H.264, planar YUV 4:2:0, 16 to 8192
// pixels each way, positive time-base parts); otherwise the reason, for the log.
std::string ValidateCodecRecord(const CodecRecord& record);
// The codec header length in front of every frame: the record's extradata size when it fits
// a packet of `messageTotal` bytes (0 < E <= total - 84), otherwise the old fixed 34.
std::int32_t ExtradataSizeFor(const CodecRecord& record, std::int32_t messageTotal);

struct PacketRecord {
  std::int64_t pts = 0;         // 8
  std::int64_t dts = 0;         // 16
  std::int32_t size = 0;        // 28: E + P as the sender says; receivers use total - 84
  std::int32_t streamIndex = 0; // 32
  std::int32_t flags = 0;       // 36: bit 0 key frame
  std::int64_t duration = 0;    // 48
  std::int64_t pos = -1;        // 56
};

inline constexpr std::int32_t kKeyFrameFlag = 1;

// A whole 'p' message: header, record (size set to E + P), the codec header, the frame.
std::vector<std::uint8_t> EncodePacketMessage(const PacketRecord& record,
                                              const std::uint8_t* extradata, std::size_t extradataSize,
                                              const std::uint8_t* frame, std::size_t frameSize);
PacketRecord DecodePacketRecord(const std::uint8_t* record);  // 72 bytes

// --- archive record (TCP) --------------------------------------------------------------------

inline constexpr std::size_t kFindDataSize = 320;
inline constexpr std::size_t kFindDataNameSize = 260;
inline constexpr std::size_t kArchivePieceSize = 204800;

struct FindData {
  std::uint64_t size = 0;  // high 32 bits at 28, low 32 bits at 32
  std::string name;        // 44: 8-bit, NUL-terminated within 260 bytes
};

// Names longer than 259 bytes are cut (the field keeps its NUL).
std::array<std::uint8_t, kFindDataSize> EncodeFindData(const FindData& record);
// Nothing when the name field holds no NUL.
std::optional<FindData> DecodeFindData(const std::uint8_t* data);  // 320 bytes

// --- little-endian fields --------------------------------------------------------------------

void PutLe32(std::uint8_t* out, std::uint32_t value);
void PutLe64(std::uint8_t* out, std::uint64_t value);
std::uint32_t GetLe32(const std::uint8_t* data);
std::uint64_t GetLe64(const std::uint8_t* data);

}  // namespace teacherlink
