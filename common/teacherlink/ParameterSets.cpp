/*
 * Turns an H.264 codec header into a block of exactly kParameterSetsSize bytes, or refuses with a
 * reason. The input is split into NAL units, and its SPS and PPS are joined again; a join of the
 * right size goes out as it is. Otherwise the SPS is unescaped, parsed for the bit positions of
 * its VUI and timing, copied bit by bit without them, escaped again and padded. Those positions
 * count bits of the unescaped bytes, so they fit only the buffer that was parsed.
 */
#include "teacherlink/ParameterSets.h"

#include <algorithm>

namespace teacherlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalPps = 8;
constexpr std::uint8_t kNalFiller = 12;
// Start code, type byte and the trailing 0x80: the shortest filler NAL.
constexpr std::size_t kMinFiller = 5;

// NAL units of Annex B bytes (3- or 4-byte start codes), without their start codes.
std::vector<Bytes> SplitAnnexB(const std::uint8_t* data, std::size_t size) {
  std::vector<Bytes> units;
  std::size_t i = 0;
  auto startCodeAt = [&](std::size_t at) {
    return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
  };
  while (i < size && !startCodeAt(i)) ++i;
  // Here i stands on a start code or at the end. Bytes before the first code are skipped, and
  // input without one gives no units.
  while (i < size) {
    i += 3;
    std::size_t end = i;
    while (end < size && !startCodeAt(end)) ++end;
    std::size_t last = end;
    // The zero before a 4-byte start code belongs to that code, not to this unit.
    while (last > i && data[last - 1] == 0) --last;
    units.emplace_back(data + i, data + last);
    i = end;
  }
  return units;
}

// Drops the 3 that follows two zero bytes: 00 00 03 01 becomes 00 00 01. Left in, it would put
// every later bit position off by eight.
Bytes Unescape(const Bytes& nal) {
  Bytes rbsp;
  int zeros = 0;
  for (std::uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Cutting bits shifts all that follows, so the escape bytes must be worked out afresh. The count
// restarts after an inserted 3: five zeros become 00 00 03 00 00 03 00.
Bytes Escape(const Bytes& rbsp) {
  Bytes nal;
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

// Reads each byte from its highest bit down. Running past the end clears ok_ for good and yields
// zeros, so a caller may read several fields and check once. The bytes are held by reference and
// must outlive the reader.
class BitReader {
 public:
  explicit BitReader(const Bytes& data) : data_(data) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::uint32_t Bits(int n) {
    std::uint32_t v = 0;
    // Callers skip fields with n above 32; v then keeps just the last 32 bits.
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  std::uint32_t Bit() {
    if (pos_ >= data_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const std::uint32_t bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return bit;
  }
  // Exp-Golomb code: n zeros, a one, then n more bits, worth 2^n - 1 plus those bits. For 00101, n
  // is 2 and the value is 3 + 1 = 4.
  std::uint32_t Ue() {
    int zeros = 0;
    while (ok_ && Bit() == 0) {
      if (++zeros > 31) ok_ = false;
    }
    if (!ok_) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  void Se() { Ue(); }

 private:
  const Bytes& data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

class BitWriter {
 public:
  void Bit(std::uint32_t bit) {
    // A new byte starts as zero, so zero bits need no write and the padding after the stop bit
    // comes by itself.
    if (count_ % 8 == 0) out_.push_back(0);
    if (bit) out_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  void CopyBits(const Bytes& from, std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end; ++p) Bit((from[p / 8] >> (7 - p % 8)) & 1);
  }
  // rbsp_trailing_bits: the stop bit, then zeros to the byte's end.
  Bytes Finish() {
    Bit(1);
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::size_t count_ = 0;
};

// Bit positions in the SPS's RBSP that the rewrite needs.
struct SpsLayout {
  std::size_t vuiFlag = 0;      // vui_parameters_present_flag
  bool hasVui = false;
  std::size_t timingFlag = 0;   // timing_info_present_flag (with VUI)
  bool hasTiming = false;
  std::size_t vuiEnd = 0;       // first bit after the VUI
};

void SkipScalingList(BitReader& r, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) {
      // se(v) read here: the value decides whether the list goes on.
      const std::uint32_t code = r.Ue();
      const int delta = code & 1 ? static_cast<int>((code + 1) / 2) : -static_cast<int>(code / 2);
      // Zero ends the coded part: with last = 8, code 16 is a delta of -8, next becomes 0 and the
      // remaining entries take no bits.
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

void SkipHrd(BitReader& r) {
  const std::uint32_t count = r.Ue() + 1;
  if (count > 32) {
    r.Bits(64);  // beyond the standard's limit: let the reader run dry
    return;
  }
  r.Bits(8);
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    r.Ue();
    r.Ue();
    r.Bit();
  }
  r.Bits(20);
}

bool HasChromaFields(std::uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

std::optional<SpsLayout> ParseSps(const Bytes& rbsp) {
  BitReader r(rbsp);
  SpsLayout layout;
  r.Bits(8);  // NAL header
  const std::uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags, level
  r.Ue();      // seq_parameter_set_id
  if (HasChromaFields(profile)) {
    const std::uint32_t chroma = r.Ue();
    if (chroma == 3) r.Bit();
    r.Ue();
    r.Ue();
    r.Bit();
    if (r.Bit()) {  // seq_scaling_matrix_present_flag
      // The first six lists have 16 entries and the others 64; chroma format 3 has six of the
      // larger ones instead of two.
      const int lists = chroma != 3 ? 8 : 12;
      for (int i = 0; i < lists && r.ok(); ++i) {
        if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  const std::uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const std::uint32_t cycle = r.Ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle && r.ok(); ++i) r.Se();
  }
  r.Ue();   // max_num_ref_frames
  r.Bit();  // gaps_in_frame_num_value_allowed_flag
  r.Ue();
  r.Ue();
  if (!r.Bit()) r.Bit();  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  r.Bit();                // direct_8x8_inference_flag
  if (r.Bit()) {
    for (int i = 0; i < 4; ++i) r.Ue();
  }
  layout.vuiFlag = r.pos();
  layout.hasVui = r.Bit();
  if (layout.hasVui) {
    if (r.Bit() && r.Bits(8) == 255) r.Bits(32);  // aspect ratio, extended SAR
    if (r.Bit()) r.Bit();                          // overscan
    if (r.Bit()) {                                 // video signal type
      r.Bits(4);
      if (r.Bit()) r.Bits(24);
    }
    if (r.Bit()) {  // chroma location
      r.Ue();
      r.Ue();
    }
    layout.timingFlag = r.pos();
    layout.hasTiming = r.Bit();
    // Two 32-bit fields and one flag: 32 + 32 + 1 = 65.
    if (layout.hasTiming) r.Bits(65);
    const bool nalHrd = r.Bit();
    if (nalHrd) SkipHrd(r);
    const bool vclHrd = r.Bit();
    if (vclHrd) SkipHrd(r);
    if (nalHrd || vclHrd) r.Bit();
    r.Bit();       // pic_struct_present_flag
    if (r.Bit()) {  // bitstream restriction
      r.Bit();
      for (int i = 0; i < 6; ++i) r.Ue();
    }
  }
  layout.vuiEnd = r.pos();
  // What follows must be the stop bit: otherwise the parse went astray.
  if (!r.ok() || r.Bit() != 1 || !r.ok()) return std::nullopt;
  return layout;
}

// Leaves out the flag and its 65 timing bits, 66 in all, and writes a zero flag in their place.
// Needs hasTiming; without it, 66 bits of other fields would be lost.
Bytes WithoutTiming(const Bytes& rbsp, const SpsLayout& l) {
  BitWriter w;
  w.CopyBits(rbsp, 0, l.timingFlag);
  w.Bit(0);
  w.CopyBits(rbsp, l.timingFlag + 66, l.vuiEnd);
  return w.Finish();
}

// An SPS that has no VUI comes out with the same fields, which lets a header that is merely short
// be padded.
Bytes WithoutVui(const Bytes& rbsp, const SpsLayout& l) {
  BitWriter w;
  w.CopyBits(rbsp, 0, l.vuiFlag);
  w.Bit(0);
  return w.Finish();
}

void AppendUnit(Bytes* out, const Bytes& nal) {
  const std::uint8_t startCode[] = {0, 0, 0, 1};
  out->insert(out->end(), std::begin(startCode), std::end(startCode));
  out->insert(out->end(), nal.begin(), nal.end());
}

Bytes Join(const Bytes& sps, const Bytes& pps) {
  Bytes out;
  AppendUnit(&out, sps);
  AppendUnit(&out, pps);
  return out;
}

// Needs at least kMinFiller bytes of room, or the unsigned subtraction wraps. At 27 bytes fill is
// 7: four head bytes, two of 0xFF and the final 0x80.
void PadWithFiller(Bytes* out) {
  const std::size_t fill = kParameterSetsSize - out->size();
  const std::uint8_t head[] = {0, 0, 1, kNalFiller};
  out->insert(out->end(), std::begin(head), std::end(head));
  out->insert(out->end(), fill - kMinFiller, 0xFF);
  out->push_back(0x80);
}

}  // namespace

std::optional<Bytes> ShapeParameterSets(const std::uint8_t* data, std::size_t size,
                                        std::string* why) {
  auto refuse = [&](std::string reason) -> std::optional<Bytes> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  const std::vector<Bytes> units = data ? SplitAnnexB(data, size) : std::vector<Bytes>{};
  // Both point into units, which must stay unchanged while they are in use.
  const Bytes* sps = nullptr;
  const Bytes* pps = nullptr;
  for (const Bytes& unit : units) {
    const int type = unit.empty() ? -1 : unit[0] & 0x1F;
    if (type == kNalSps && !sps) sps = &unit;
    else if (type == kNalPps && !pps) pps = &unit;
    else return refuse("codec header holds NAL units other than one SPS and one PPS");
  }
  if (!sps || !pps) return refuse("codec header lacks an SPS or a PPS");

  // Start codes become four bytes whatever the input had, and the SPS goes first even if the PPS
  // led. The units fit unchanged when they take 34 - 8 = 26 bytes together.
  Bytes joined = Join(*sps, *pps);
  if (joined.size() == kParameterSetsSize) return joined;

  const Bytes rbsp = Unescape(*sps);
  const std::optional<SpsLayout> layout = ParseSps(rbsp);
  if (!layout) return refuse("SPS of " + std::to_string(sps->size()) + " bytes does not parse");

  std::vector<Bytes> candidates;
  // Ordered by how much is lost, since the first candidate with room wins.
  if (layout->hasTiming) candidates.push_back(WithoutTiming(rbsp, *layout));
  candidates.push_back(WithoutVui(rbsp, *layout));
  std::string sizes = std::to_string(joined.size());
  for (const Bytes& candidate : candidates) {
    joined = Join(Escape(candidate), *pps);
    sizes += ", " + std::to_string(joined.size());
    if (joined.size() + kMinFiller <= kParameterSetsSize) {
      PadWithFiller(&joined);
      return joined;
    }
  }
  return refuse("parameter sets do not fit " + std::to_string(kParameterSetsSize) +
                " bytes (tried " + sizes + ")");
}

}  // namespace teacherlink
