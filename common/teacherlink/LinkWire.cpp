#include "teacherlink/LinkWire.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace teacherlink {

void PutLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* data) {
  std::uint32_t value = 0;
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
void PutI32(std::uint8_t* out, std::int32_t value) { PutLe32(out, static_cast<std::uint32_t>(value)); }
void PutI64(std::uint8_t* out, std::int64_t value) { PutLe64(out, static_cast<std::uint64_t>(value)); }

struct CommandName {
  Command command;
  std::string_view text;
};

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

std::string EncodeCommand(Command command, int recordMode) {
  std::string text(CommandText(command));
  if (command == Command::StartRecord) text += std::to_string(recordMode);
  text.push_back('\0');
  return text;
}

std::optional<ParsedCommand> ParseCommand(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* end = std::find(data, data + size, std::uint8_t{0});
  std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(end - data));
  ParsedCommand parsed{Command::StartPreview, 0};
  const std::string_view start = CommandText(Command::StartRecord);
  if (auto at = text.find(start); at != std::string::npos) {
    // strtol, not atoi: a peer's endless digits must not overflow.
    const long mode = std::strtol(text.c_str() + at + start.size(), nullptr, 10);
    parsed.recordMode = static_cast<int>(std::clamp<long>(mode, INT_MIN, INT_MAX));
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
  std::memset(out, 0, kHeaderSize);
  out[0] = header.type;
  PutI32(out + 4, header.total);
  out[8] = header.tag;
}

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
  std::uint8_t* p = out.data() + kHeaderSize;
  PutI32(p + 8, r.codecType);
  PutI32(p + 48, r.codecId);
  PutI64(p + 72, r.bitRate);
  PutI32(p + 92, r.flags);
  PutI32(p + 104, r.extradataSize);
  PutI32(p + 108, r.timeBaseNum);
  PutI32(p + 112, r.timeBaseDen);
  PutI32(p + 124, r.width);
  PutI32(p + 128, r.height);
  PutI32(p + 140, r.gopSize);
  PutI32(p + 144, r.pixelFormat);
  PutI32(p + 228, r.sarNum);
  PutI32(p + 232, r.sarDen);
  PutI64(p + 528, r.maxRate);
  PutI64(p + 536, r.minRate);
  return out;
}

CodecRecord DecodeCodecRecord(const std::uint8_t* p) {
  CodecRecord r;
  r.codecType = GetI32(p + 8);
  r.codecId = GetI32(p + 48);
  r.bitRate = GetI64(p + 72);
  r.flags = GetI32(p + 92);
  r.extradataSize = GetI32(p + 104);
  r.timeBaseNum = GetI32(p + 108);
  r.timeBaseDen = GetI32(p + 112);
  r.width = GetI32(p + 124);
  r.height = GetI32(p + 128);
  r.gopSize = GetI32(p + 140);
  r.pixelFormat = GetI32(p + 144);
  r.sarNum = GetI32(p + 228);
  r.sarDen = GetI32(p + 232);
  r.maxRate = GetI64(p + 528);
  r.minRate = GetI64(p + 536);
  return r;
}

std::string ValidateCodecRecord(const CodecRecord& r) {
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

std::int32_t ExtradataSizeFor(const CodecRecord& record, std::int32_t messageTotal) {
  const std::int64_t room = static_cast<std::int64_t>(messageTotal) - kPacketPrefixSize;
  if (record.extradataSize > 0 && record.extradataSize <= room) return record.extradataSize;
  return kDefaultExtradataSize;
}

std::vector<std::uint8_t> EncodePacketMessage(const PacketRecord& r, const std::uint8_t* extradata,
                                              std::size_t extradataSize, const std::uint8_t* frame,
                                              std::size_t frameSize) {
  const std::size_t total = kPacketPrefixSize + extradataSize + frameSize;
  std::vector<std::uint8_t> out(total, 0);
  EncodeHeader({kTypePacket, static_cast<std::int32_t>(total), kTag}, out.data());
  std::uint8_t* p = out.data() + kHeaderSize;
  PutI64(p + 8, r.pts);
  PutI64(p + 16, r.dts);
  PutI32(p + 28, static_cast<std::int32_t>(extradataSize + frameSize));
  PutI32(p + 32, r.streamIndex);
  PutI32(p + 36, r.flags);
  PutI64(p + 48, r.duration);
  PutI64(p + 56, r.pos);
  if (extradataSize > 0) std::memcpy(out.data() + kPacketPrefixSize, extradata, extradataSize);
  if (frameSize > 0) std::memcpy(out.data() + kPacketPrefixSize + extradataSize, frame, frameSize);
  return out;
}

PacketRecord DecodePacketRecord(const std::uint8_t* p) {
  PacketRecord r;
  r.pts = GetI64(p + 8);
  r.dts = GetI64(p + 16);
  r.size = GetI32(p + 28);
  r.streamIndex = GetI32(p + 32);
  r.flags = GetI32(p + 36);
  r.duration = GetI64(p + 48);
  r.pos = GetI64(p + 56);
  return r;
}

std::array<std::uint8_t, kFindDataSize> EncodeFindData(const FindData& record) {
  std::array<std::uint8_t, kFindDataSize> out{};
  PutLe32(out.data() + 28, static_cast<std::uint32_t>(record.size >> 32));
  PutLe32(out.data() + 32, static_cast<std::uint32_t>(record.size));
  const std::size_t n = std::min(record.name.size(), kFindDataNameSize - 1);
  std::memcpy(out.data() + 44, record.name.data(), n);
  return out;
}

std::optional<FindData> DecodeFindData(const std::uint8_t* data) {
  const std::uint8_t* name = data + 44;
  const std::uint8_t* end = std::find(name, name + kFindDataNameSize, std::uint8_t{0});
  if (end == name + kFindDataNameSize) return std::nullopt;
  FindData record;
  record.size = (static_cast<std::uint64_t>(GetLe32(data + 28)) << 32) | GetLe32(data + 32);
  record.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name));
  return record;
}

}  // namespace teacherlink
