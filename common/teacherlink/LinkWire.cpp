/*
 * Turns the link's records and commands into their wire bytes and back. Stream messages start with
 * a header of type, total size and tag; a codec or packet body follows, its fields placed by
 * offset tables that the encoder and decoder share. Discovery datagrams, text commands and file
 * records have fixed layouts of their own. The functions keep no state, and the decoders that take
 * no size rely on the caller to have the whole header or record in memory.
 */
#include "teacherlink/LinkWire.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <variant>

namespace teacherlink {

// Shifting instead of copying memory makes the result independent of the host's byte order and
// alignment: 0x0102 gives 02 01 00 00.
void PutLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* data) {
  std::uint32_t value = 0;
  // Starts at the last byte, the highest one, so each later byte moves it up by eight bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

std::uint64_t GetLe64(const std::uint8_t* data) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

namespace {

std::int32_t GetI32(const std::uint8_t* data) { return static_cast<std::int32_t>(GetLe32(data)); }
std::int64_t GetI64(const std::uint8_t* data) { return static_cast<std::int64_t>(GetLe64(data)); }
// The cast keeps the bit pattern: −1 travels as FF FF FF FF and GetI32 gives −1 again.
void PutI32(std::uint8_t* out, std::int32_t value) { PutLe32(out, static_cast<std::uint32_t>(value)); }
void PutI64(std::uint8_t* out, std::int64_t value) { PutLe64(out, static_cast<std::uint64_t>(value)); }

// Where a record's field sits in its message body; one table serves encoding and decoding.
template <class Record>
struct FieldAt {
  // Counted from the end of the stream header, not from the start of the message.
  std::size_t offset;
  // The member's type also sets its width on the wire, four or eight bytes. Changing a record
  // member between the two changes the format and may run into the next offset.
  std::variant<std::int32_t Record::*, std::int64_t Record::*> member;
};

// Visits each table entry and writes the member it points to. Bytes between the fields are not
// touched, so the caller must pass a zeroed body to get zeros there.
template <class Record, std::size_t N>
void PutFields(const Record& r, const FieldAt<Record> (&fields)[N], std::uint8_t* body) {
  for (const FieldAt<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          if constexpr (sizeof(r.*member) == 4) PutI32(body + field.offset, r.*member);
          else PutI64(body + field.offset, r.*member);
        },
        field.member);
  }
}

// The mirror of PutFields; members without a table entry keep the value the record started with.
template <class Record, std::size_t N>
void GetFields(const std::uint8_t* body, const FieldAt<Record> (&fields)[N], Record* r) {
  for (const FieldAt<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          if constexpr (sizeof(r->*member) == 4) r->*member = GetI32(body + field.offset);
          else r->*member = GetI64(body + field.offset);
        },
        field.member);
  }
}

const FieldAt<CodecRecord> kCodecFields[] = {
    {8, &CodecRecord::codecType},
    {48, &CodecRecord::codecId},
    {72, &CodecRecord::bitRate},
    {92, &CodecRecord::flags},
    {104, &CodecRecord::extradataSize},
    {108, &CodecRecord::timeBaseNum},
    {112, &CodecRecord::timeBaseDen},
    {124, &CodecRecord::width},
    {128, &CodecRecord::height},
    {140, &CodecRecord::gopSize},
    {144, &CodecRecord::pixelFormat},
    {228, &CodecRecord::sarNum},
    {232, &CodecRecord::sarDen},
    {528, &CodecRecord::maxRate},
    {536, &CodecRecord::minRate},
};

// The size at 28 is left out: a message carries the size of what it holds, not the record's.
constexpr std::size_t kPacketSizeOffset = 28;
const FieldAt<PacketRecord> kPacketFields[] = {
    {8, &PacketRecord::pts},
    {16, &PacketRecord::dts},
    {32, &PacketRecord::streamIndex},
    {36, &PacketRecord::flags},
    {48, &PacketRecord::duration},
    {56, &PacketRecord::pos},
};

struct CommandName {
  Command command;
  std::string_view text;
};

// Names are compared whole, except that START_RECORD is followed on the wire by its mode number.
constexpr CommandName kCommands[] = {
    {Command::StartPreview, "CMD<START_PREVIEW>"}, {Command::StartRecord, "CMD<START_RECORD>"},
    {Command::PauseRecord, "CMD<PAUSE_RECORD>"},   {Command::ResumeRecord, "CMD<RESUME_RECORD>"},
    {Command::StopRecord, "CMD<STOP_RECORD>"},     {Command::SendFileOver, "CMD<SEND_FILE_OVER>"},
};

struct CodecName {
  std::int32_t wire;
  AVCodecID id;
};

// FFmpeg renumbered its codec list after 3.x: H.264 was 28 there and is 27 here.
constexpr CodecName kCodecs[] = {{kWireCodecH264, AV_CODEC_ID_H264}};

}  // namespace

std::array<std::uint8_t, kDiscoverySize> EncodeDiscovery(const std::array<std::uint8_t, 4>& address) {
  std::array<std::uint8_t, kDiscoverySize> out{};
  std::copy(address.begin(), address.end(), out.begin());
  out[4] = 1;
  return out;
}

std::optional<std::string> DecodeDiscovery(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size != kDiscoverySize) return std::nullopt;
  return std::to_string(data[0]) + "." + std::to_string(data[1]) + "." + std::to_string(data[2]) +
         "." + std::to_string(data[3]);
}

std::string_view CommandText(Command command) {
  for (const auto& entry : kCommands) {
    if (entry.command == command) return entry.text;
  }
  return {};
}

// Mode 2 gives "CMD<START_RECORD>2" and a NUL; the other commands ignore recordMode. The NUL is
// part of the returned string, as CommandFramer splits the byte stream on it.
std::string EncodeCommand(Command command, int recordMode) {
  std::string text(CommandText(command));
  if (command == Command::StartRecord) text += std::to_string(recordMode);
  text.push_back('\0');
  return text;
}

// Takes the text up to the first NUL, or all of it when there is none. START_RECORD is searched
// for within the text and its number read off; the other commands must match exactly.
std::optional<ParsedCommand> ParseCommand(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* end = std::find(data, data + size, std::uint8_t{0});
  std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
  ParsedCommand parsed{Command::StartPreview, 0};
  const std::string_view start = CommandText(Command::StartRecord);
  if (auto at = text.find(start); at != std::string::npos) {
    // strtol, not atoi: a peer's endless digits must not overflow.
    const long mode = std::strtol(text.c_str() + at + start.size(), nullptr, 10);
    // Where long is wider than int, a huge number is first held at LONG_MAX by strtol and then
    // brought to INT_MAX here. Without digits the mode is 0.
    parsed.recordMode = static_cast<int>(std::clamp<long>(mode, INT_MIN, INT_MAX));
    // Reduced to the bare name so that the exact comparison below finds it.
    text = std::string(start);
  }
  for (const auto& entry : kCommands) {
    if (text == entry.text) {
      parsed.command = entry.command;
      if (entry.command != Command::StartRecord) parsed.recordMode = 0;
      return parsed;
    }
  }
  return std::nullopt;
}

void EncodeHeader(const StreamHeader& header, std::uint8_t* out) {
  // Clears the bytes between and after the three fields, so no old memory is sent.
  std::memset(out, 0, kHeaderSize);
  out[0] = header.type;
  PutI32(out + 4, header.total);
  out[8] = header.tag;
}

// Reads up to byte 8, so at least nine bytes must be there.
StreamHeader DecodeHeader(const std::uint8_t* data) {
  return StreamHeader{data[0], GetI32(data + 4), data[8]};
}

std::optional<AVCodecID> CodecFromWire(std::int32_t wireId) {
  for (const auto& entry : kCodecs) {
    if (entry.wire == wireId) return entry.id;
  }
  return std::nullopt;
}

std::optional<std::int32_t> CodecToWire(AVCodecID id) {
  for (const auto& entry : kCodecs) {
    if (entry.id == id) return entry.wire;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> EncodeCodecMessage(const CodecRecord& r) {
  std::vector<std::uint8_t> out(kCodecMessageSize, 0);
  EncodeHeader({kTypeCodec, static_cast<std::int32_t>(kCodecMessageSize), kTag}, out.data());
  PutFields(r, kCodecFields, out.data() + kHeaderSize);
  return out;
}

CodecRecord DecodeCodecRecord(const std::uint8_t* p) {
  CodecRecord r;
  GetFields(p, kCodecFields, &r);
  return r;
}

// An empty string means the record is accepted; otherwise it is the reason from the first check
// that failed. The picture limits are inclusive, so 16 and 8192 both pass.
std::string ValidateCodecRecord(const CodecRecord& r) {
  // An unknown wire id gives an empty optional, which never equals an id, so it is refused here
  // too.
  if (CodecFromWire(r.codecId) != AV_CODEC_ID_H264) {
    return "codec id " + std::to_string(r.codecId) + " is not H.264";
  }
  if (r.pixelFormat != 0) return "pixel format " + std::to_string(r.pixelFormat) + " is not YUV 4:2:0";
  if (r.width < 16 || r.width > 8192 || r.height < 16 || r.height > 8192) {
    return "picture size " + std::to_string(r.width) + "x" + std::to_string(r.height);
  }
  if (r.timeBaseNum <= 0 || r.timeBaseDen <= 0) {
    return "time base " + std::to_string(r.timeBaseNum) + "/" + std::to_string(r.timeBaseDen);
  }
  return {};
}

// Uses the record's size only if it is positive and fits behind the packet prefix: with 10 bytes
// of room, 10 is taken, while 0, −1 or 11 give the default.
std::int32_t ExtradataSizeFor(const CodecRecord& record, std::int32_t messageTotal) {
  // In 64 bits, so a very negative total cannot overflow the subtraction.
  const std::int64_t room = static_cast<std::int64_t>(messageTotal) - kPacketPrefixSize;
  if (record.extradataSize > 0 && record.extradataSize <= room) return record.extradataSize;
  return kDefaultExtradataSize;
}

// Lays out header, packet record, extradata and frame in that order. The header's total counts all
// of it, while the size inside the record counts extradata and frame alone: 30 and 1000 bytes give
// 1030. The size in the record passed in is not used.
std::vector<std::uint8_t> EncodePacketMessage(const PacketRecord& r, const std::uint8_t* extradata,
                                              std::size_t extradataSize, const std::uint8_t* frame,
                                              std::size_t frameSize) {
  const std::size_t total = kPacketPrefixSize + extradataSize + frameSize;
  std::vector<std::uint8_t> out(total, 0);
  EncodeHeader({kTypePacket, static_cast<std::int32_t>(total), kTag}, out.data());
  std::uint8_t* p = out.data() + kHeaderSize;
  PutFields(r, kPacketFields, p);
  PutI32(p + kPacketSizeOffset, static_cast<std::int32_t>(extradataSize + frameSize));
  // Skipped when empty, as memcpy must not get a null pointer even for zero bytes.
  if (extradataSize > 0) std::memcpy(out.data() + kPacketPrefixSize, extradata, extradataSize);
  if (frameSize > 0) std::memcpy(out.data() + kPacketPrefixSize + extradataSize, frame, frameSize);
  return out;
}

PacketRecord DecodePacketRecord(const std::uint8_t* p) {
  PacketRecord r;
  GetFields(p, kPacketFields, &r);
  // Read apart from the table, to match how EncodePacketMessage writes it.
  r.size = GetI32(p + kPacketSizeOffset);
  return r;
}

std::array<std::uint8_t, kFindDataSize> EncodeFindData(const FindData& record) {
  std::array<std::uint8_t, kFindDataSize> out{};
  // The high half comes first, though each half is little-endian, so PutLe64 would not give this
  // layout. 5 GiB is stored as 1 at 28 and 0x40000000 at 32.
  PutLe32(out.data() + 28, static_cast<std::uint32_t>(record.size >> 32));
  PutLe32(out.data() + 32, static_cast<std::uint32_t>(record.size));
  // One byte is kept back; as the array starts zeroed, a cut name still ends in the NUL that
  // DecodeFindData requires.
  const std::size_t n = std::min(record.name.size(), kFindDataNameSize - 1);
  std::memcpy(out.data() + 44, record.name.data(), n);
  return out;
}

std::optional<FindData> DecodeFindData(const std::uint8_t* data) {
  const std::uint8_t* name = data + 44;
  const std::uint8_t* end = std::find(name, name + kFindDataNameSize, std::uint8_t{0});
  // No NUL within the field means the name has no end, so the whole record is refused.
  if (end == name + kFindDataNameSize) return std::nullopt;
  FindData record;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  record.size = (static_cast<std::uint64_t>(GetLe32(data + 28)) << 32) | GetLe32(data + 32);
  record.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name));
  return record;
}

}  // namespace teacherlink
