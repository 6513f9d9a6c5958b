// Golden bytes of every teacher-link message, written by hand from the wire layouts, checked in
// both directions: what we encode must be these bytes, and these bytes must decode to the values.
#include "teacherlink/LinkWire.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <utility>
#include <vector>

namespace teacherlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A zeroed fixture of `size` bytes with the given runs of bytes at their offsets.
Bytes Fixture(std::size_t size, std::initializer_list<std::pair<std::size_t, Bytes>> runs) {
  Bytes out(size, 0);
  for (const auto& [offset, bytes] : runs) {
    for (std::size_t i = 0; i < bytes.size(); ++i) out.at(offset + i) = bytes[i];
  }
  return out;
}

TEST(LinkWire, DiscoveryDatagram) {
  const Bytes wire = {192, 168, 1, 20, 1, 0, 0, 0};
  const auto encoded = EncodeDiscovery({192, 168, 1, 20});
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), wire);
  EXPECT_EQ(DecodeDiscovery(wire.data(), wire.size()), "192.168.1.20");

  // Bytes 4 to 7 mean nothing to the receiver; other lengths are not datagrams of the link.
  const Bytes noisy = {10, 0, 0, 7, 0xff, 0xaa, 0x55, 0x01};
  EXPECT_EQ(DecodeDiscovery(noisy.data(), noisy.size()), "10.0.0.7");
  EXPECT_FALSE(DecodeDiscovery(wire.data(), 7));
  const Bytes longer = {10, 0, 0, 7, 1, 0, 0, 0, 0};
  EXPECT_FALSE(DecodeDiscovery(longer.data(), longer.size()));
}

TEST(LinkWire, CommandBytes) {
  struct Case {
    Command command;
    int mode;
    std::string wire;
  } cases[] = {
      {Command::StartPreview, 0, std::string("CMD<START_PREVIEW>\0", 19)},
      {Command::StartRecord, 0, std::string("CMD<START_RECORD>0\0", 19)},
      {Command::StartRecord, 1, std::string("CMD<START_RECORD>1\0", 19)},
      {Command::PauseRecord, 0, std::string("CMD<PAUSE_RECORD>\0", 18)},
      {Command::ResumeRecord, 0, std::string("CMD<RESUME_RECORD>\0", 19)},
      {Command::StopRecord, 0, std::string("CMD<STOP_RECORD>\0", 17)},
      {Command::SendFileOver, 0, std::string("CMD<SEND_FILE_OVER>\0", 20)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeCommand(c.command, c.mode), c.wire);
    const auto parsed =
        ParseCommand(reinterpret_cast<const std::uint8_t*>(c.wire.data()), c.wire.size());
    ASSERT_TRUE(parsed) << c.wire;
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->recordMode, c.mode);
  }
}

TEST(LinkWire, CommandParsingAsTheStationReadsOneReceive) {
  auto parse = [](const std::string& bytes) {
    return ParseCommand(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  // Two commands in one receive: only the first counts.
  const auto first = parse(std::string("CMD<PAUSE_RECORD>\0CMD<RESUME_RECORD>\0", 38));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->command, Command::PauseRecord);
  // The record mode is the leading digits after the word; the rest is dropped.
  const auto record = parse("CMD<START_RECORD>12x");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->recordMode, 12);
  const auto endless = parse("CMD<START_RECORD>99999999999999999999999");
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->recordMode, INT_MAX);  // not 0: the station only streams
  EXPECT_FALSE(parse("CMD<PAUSE_RECORD>x"));
  EXPECT_FALSE(parse("hello"));
  EXPECT_FALSE(parse(""));
}

TEST(LinkWire, Header) {
  const Bytes wire = {'p', 0, 0, 0, 0x54, 0, 0, 0, 't', 0, 0, 0};
  std::uint8_t out[kHeaderSize];
  EncodeHeader({kTypePacket, 84, kTag}, out);
  EXPECT_EQ(Bytes(out, out + kHeaderSize), wire);

  // Only bytes 0 and 8 of the type and tag words count; the length is signed.
  const Bytes dirty = {'c', 1, 2, 3, 0xfe, 0xff, 0xff, 0xff, 't', 9, 9, 9};
  const StreamHeader header = DecodeHeader(dirty.data());
  EXPECT_EQ(header.type, 'c');
  EXPECT_EQ(header.total, -2);
  EXPECT_EQ(header.tag, 't');
}

// The station's codec message: 1004 bytes; offsets below are 12 (header) + the record's offset.
const Bytes kCodecMessage = Fixture(1004, {
    {0, {'c', 0, 0, 0, 0xec, 0x03, 0, 0, 't', 0, 0, 0}},  // type, 1004, tag
    {12 + 8, {0, 0, 0, 0}},                     // codec type: video
    {12 + 48, {0x1c, 0, 0, 0}},                 // codec id 28: H.264 in FFmpeg 3.x
    {12 + 72, {0xc0, 0x27, 0x09, 0, 0, 0, 0, 0}},  // average rate 600000
    {12 + 92, {0, 0, 0x40, 0}},                 // flags: global header
    {12 + 104, {0x22, 0, 0, 0}},                // extradata size 34
    {12 + 108, {1, 0, 0, 0}},                   // time base 1/5
    {12 + 112, {5, 0, 0, 0}},
    {12 + 124, {0x40, 0x01, 0, 0}},             // 320 x 240
    {12 + 128, {0xf0, 0, 0, 0}},
    {12 + 140, {5, 0, 0, 0}},                   // GOP 5
    {12 + 144, {0, 0, 0, 0}},                   // YUV 4:2:0 planar
    {12 + 228, {1, 0, 0, 0}},                   // sample aspect 1/1
    {12 + 232, {1, 0, 0, 0}},
    {12 + 528, {0x80, 0x84, 0x1e, 0, 0, 0, 0, 0}},  // max rate 2000000
    {12 + 536, {0x40, 0x0d, 0x03, 0, 0, 0, 0, 0}},  // min rate 200000
});

CodecRecord StationRecord() {
  CodecRecord r;
  r.codecType = 0;
  r.codecId = 28;
  r.bitRate = 600000;
  r.flags = kGlobalHeaderFlag;
  r.extradataSize = 34;
  r.timeBaseNum = 1;
  r.timeBaseDen = 5;
  r.width = 320;
  r.height = 240;
  r.gopSize = 5;
  r.pixelFormat = 0;
  r.sarNum = 1;
  r.sarDen = 1;
  r.maxRate = 2000000;
  r.minRate = 200000;
  return r;
}

TEST(LinkWire, CodecMessageBothWays) {
  EXPECT_EQ(EncodeCodecMessage(StationRecord()), kCodecMessage);

  const CodecRecord r = DecodeCodecRecord(kCodecMessage.data() + kHeaderSize);
  EXPECT_EQ(r.codecId, 28);
  EXPECT_EQ(r.bitRate, 600000);
  EXPECT_EQ(r.flags, kGlobalHeaderFlag);
  EXPECT_EQ(r.extradataSize, 34);
  EXPECT_EQ(r.timeBaseNum, 1);
  EXPECT_EQ(r.timeBaseDen, 5);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  EXPECT_EQ(r.gopSize, 5);
  EXPECT_EQ(r.sarNum, 1);
  EXPECT_EQ(r.sarDen, 1);
  EXPECT_EQ(r.maxRate, 2000000);
  EXPECT_EQ(r.minRate, 200000);
  EXPECT_EQ(ValidateCodecRecord(r), "");
}

// Every field the console reads has a value of its own here, so a field read from a wrong or
// swapped offset cannot pass.
TEST(LinkWire, CodecRecordFieldsAtTheirOwnOffsets) {
  const Bytes record = Fixture(992, {
      {8, {3, 0, 0, 0}},          {48, {28, 0, 0, 0}},   {72, {0x11, 0x22, 0x33, 0, 0x44, 0, 0, 0}},
      {92, {0x55, 0, 0, 0}},      {104, {37, 0, 0, 0}},  {108, {7, 0, 0, 0}},
      {112, {9, 0, 0, 0}},        {124, {0x6a, 0x01, 0, 0}}, {128, {0xf1, 0, 0, 0}},
      {140, {13, 0, 0, 0}},       {144, {4, 0, 0, 0}},   {228, {16, 0, 0, 0}},
      {232, {11, 0, 0, 0}},       {528, {0x21, 0, 0, 0, 0x01, 0, 0, 0}},
      {536, {0x31, 0, 0, 0, 0x02, 0, 0, 0}},
  });
  const CodecRecord r = DecodeCodecRecord(record.data());
  EXPECT_EQ(r.codecType, 3);
  EXPECT_EQ(r.codecId, 28);
  EXPECT_EQ(r.bitRate, 0x4400332211);
  EXPECT_EQ(r.flags, 0x55);
  EXPECT_EQ(r.extradataSize, 37);
  EXPECT_EQ(r.timeBaseNum, 7);
  EXPECT_EQ(r.timeBaseDen, 9);
  EXPECT_EQ(r.width, 362);
  EXPECT_EQ(r.height, 241);
  EXPECT_EQ(r.gopSize, 13);
  EXPECT_EQ(r.pixelFormat, 4);
  EXPECT_EQ(r.sarNum, 16);
  EXPECT_EQ(r.sarDen, 11);
  EXPECT_EQ(r.maxRate, 0x100000021);
  EXPECT_EQ(r.minRate, 0x200000031);
  Bytes message = EncodeCodecMessage(r);
  EXPECT_EQ(Bytes(message.begin() + kHeaderSize, message.end()), record);
}

TEST(LinkWire, PacketRecordFieldsAtTheirOwnOffsets) {
  const Bytes record = Fixture(72, {
      {0, {0xee, 0xee, 0xee, 0xee}},  // buffer reference and padding: not read
      {4, {0xdd, 0xdd, 0xdd, 0xdd}},
      {8, {0x01, 0x02, 0, 0, 0, 0, 0, 0x10}},   // pts
      {16, {0x03, 0x04, 0, 0, 0, 0, 0, 0x20}},  // dts
      {24, {0xcc, 0xcc, 0xcc, 0xcc}},           // the sender's data pointer
      {28, {0x05, 0x06, 0, 0}},                 // size
      {32, {0x07, 0, 0, 0}},                    // stream index
      {36, {0x09, 0, 0, 0}},                    // flags
      {40, {0xbb, 0xbb, 0xbb, 0xbb}},           // side data: not read
      {44, {0xaa, 0, 0, 0}},
      {48, {0x0b, 0x0c, 0, 0, 0, 0, 0, 0}},     // duration
      {56, {0x0d, 0x0e, 0x0f, 0, 0, 0, 0, 0}},  // position
      {64, {0x99, 0x99, 0, 0, 0, 0, 0, 0}},     // convergence duration: not read
  });
  const PacketRecord r = DecodePacketRecord(record.data());
  EXPECT_EQ(r.pts, 0x1000000000000201);
  EXPECT_EQ(r.dts, 0x2000000000000403);
  EXPECT_EQ(r.size, 0x0605);
  EXPECT_EQ(r.streamIndex, 7);
  EXPECT_EQ(r.flags, 9);
  EXPECT_EQ(r.duration, 0x0c0b);
  EXPECT_EQ(r.pos, 0x0f0e0d);
}

TEST(LinkWire, CodecIdentityTable) {
  EXPECT_EQ(CodecFromWire(28), AV_CODEC_ID_H264);
  EXPECT_EQ(CodecToWire(AV_CODEC_ID_H264), 28);
  // 27 is H.264 only in this FFmpeg's numbering; on the wire it is another codec.
  EXPECT_FALSE(CodecFromWire(27));
  EXPECT_FALSE(CodecFromWire(0));
  EXPECT_FALSE(CodecToWire(AV_CODEC_ID_HEVC));
}

TEST(LinkWire, CodecRecordValidation) {
  struct Case {
    const char* what;
    void (*change)(CodecRecord&);
  } refused[] = {
      {"other codec", [](CodecRecord& r) { r.codecId = 27; }},
      {"other pixel format", [](CodecRecord& r) { r.pixelFormat = 2; }},
      {"too narrow", [](CodecRecord& r) { r.width = 15; }},
      {"too tall", [](CodecRecord& r) { r.height = 8193; }},
      {"negative width", [](CodecRecord& r) { r.width = -320; }},
      {"zero time base", [](CodecRecord& r) { r.timeBaseNum = 0; }},
      {"negative time base", [](CodecRecord& r) { r.timeBaseDen = -5; }},
  };
  for (const auto& c : refused) {
    CodecRecord r = StationRecord();
    c.change(r);
    EXPECT_NE(ValidateCodecRecord(r), "") << c.what;
  }
  CodecRecord edge = StationRecord();
  edge.width = 16;
  edge.height = 8192;
  EXPECT_EQ(ValidateCodecRecord(edge), "");
}

TEST(LinkWire, ExtradataSizeFallsBackTo34) {
  CodecRecord r = StationRecord();
  r.extradataSize = 40;
  EXPECT_EQ(ExtradataSizeFor(r, 84 + 40 + 100), 40);
  EXPECT_EQ(ExtradataSizeFor(r, 84 + 40), 40);     // a frame of 0 bytes still fits
  EXPECT_EQ(ExtradataSizeFor(r, 84 + 39), 34);     // does not fit the message
  r.extradataSize = 0;
  EXPECT_EQ(ExtradataSizeFor(r, 1000), 34);
  r.extradataSize = -5;
  EXPECT_EQ(ExtradataSizeFor(r, 1000), 34);
}

TEST(LinkWire, PacketMessageBothWays) {
  const Bytes extradata = {0, 0, 0, 1, 0x67};
  const Bytes frame = {0, 0, 0, 1, 0x65, 0x88};
  const Bytes wire = Fixture(84 + 5 + 6, {
      {0, {'p', 0, 0, 0, 0x5f, 0, 0, 0, 't', 0, 0, 0}},   // 95 bytes
      {12 + 8, {0x0a, 0, 0, 0, 0, 0, 0, 0}},               // pts 10
      {12 + 16, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},  // dts -1
      {12 + 28, {0x0b, 0, 0, 0}},                          // size E + P = 11
      {12 + 32, {0, 0, 0, 0}},                             // stream 0
      {12 + 36, {1, 0, 0, 0}},                             // key frame
      {12 + 48, {1, 0, 0, 0, 0, 0, 0, 0}},                 // duration 1
      {12 + 56, {0x00, 0x01, 0, 0, 0, 0, 0, 0}},           // position 256
      {84, {0, 0, 0, 1, 0x67}},
      {89, {0, 0, 0, 1, 0x65, 0x88}},
  });
  PacketRecord r;
  r.pts = 10;
  r.dts = -1;
  r.flags = kKeyFrameFlag;
  r.duration = 1;
  r.pos = 256;
  EXPECT_EQ(EncodePacketMessage(r, extradata.data(), extradata.size(), frame.data(), frame.size()),
            wire);

  const PacketRecord back = DecodePacketRecord(wire.data() + kHeaderSize);
  EXPECT_EQ(back.pts, 10);
  EXPECT_EQ(back.dts, -1);
  EXPECT_EQ(back.size, 11);
  EXPECT_EQ(back.streamIndex, 0);
  EXPECT_EQ(back.flags, 1);
  EXPECT_EQ(back.duration, 1);
  EXPECT_EQ(back.pos, 256);
}

TEST(LinkWire, FindDataBothWays) {
  const Bytes wire = Fixture(320, {
      {28, {0, 0, 0, 0}},                        // size high
      {32, {0x39, 0x30, 0, 0}},                  // size low 12345
      {44, {'R', 'e', 'c', 'o', 'r', 'd', 'F', 'i', 'l', 'e', '.', 'z', 'i', 'p'}},
  });
  const auto encoded = EncodeFindData({12345, "RecordFile.zip"});
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), wire);
  const auto back = DecodeFindData(wire.data());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, 12345u);
  EXPECT_EQ(back->name, "RecordFile.zip");

  // The high word counts, so a 4 GiB announcement is not read as a small one.
  Bytes big = wire;
  big[28] = 1;
  EXPECT_EQ(DecodeFindData(big.data())->size, (1ull << 32) + 12345);

  // A name field without its NUL is refused; a long name is cut to keep one.
  Bytes unterminated = wire;
  for (std::size_t i = 44; i < 304; ++i) unterminated[i] = 'a';
  EXPECT_FALSE(DecodeFindData(unterminated.data()));
  const auto cut = EncodeFindData({1, std::string(400, 'b')});
  EXPECT_EQ(cut[44 + 258], 'b');
  EXPECT_EQ(cut[44 + 259], 0);
}

}  // namespace
}  // namespace teacherlink
