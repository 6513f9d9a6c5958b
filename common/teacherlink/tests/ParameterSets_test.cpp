// The shaper on SPS written here field by field, so each case knows the bytes it must get:
// the same fields with the VUI's timing left out, or without VUI, padded to 34 bytes.
#include "teacherlink/ParameterSets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teacherlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Bits {
 public:
  void Put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  void Ue(std::uint32_t value) {
    const std::uint32_t v = value + 1;
    int n = 0;
    while ((v >> n) > 1) ++n;
    Put(0, n);
    Put(v, n + 1);
  }
  void Se(int value) { Ue(value > 0 ? 2 * value - 1 : -2 * value); }
  Bytes Rbsp() {
    Bit(1);
    while (n_ % 8) Bit(0);
    return out_;
  }

 private:
  void Bit(std::uint32_t b) {
    if (n_ % 8 == 0) out_.push_back(0);
    if (b) out_.back() |= static_cast<std::uint8_t>(0x80 >> (n_ % 8));
    ++n_;
  }
  Bytes out_;
  int n_ = 0;
};

struct Sps {
  int profile = 66;
  int level = 30;
  int scalingLists = 0;  // High only: lists 0.. present, each with a few deltas
  int widthMbs = 20;
  int heightMbs = 15;
  bool vui = true;
  int sarIdc = 1;  // 255: extended, sarWidth x sarHeight
  int sarWidth = 0;
  int sarHeight = 0;
  bool signalType = true;
  bool timing = true;
  std::uint32_t tick = 1;
  std::uint32_t timeScale = 10;
  bool nalHrd = false;  // one CPB, with the low-delay flag after it
  bool restriction = true;
};

Bytes Escape(const Bytes& rbsp) {
  Bytes out;
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros == 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes Nal(const Sps& s) {
  Bits b;
  b.Put(0x67, 8);
  b.Put(s.profile, 8);
  b.Put(0, 8);
  b.Put(s.level, 8);
  b.Ue(0);
  if (s.profile == 100) {
    b.Ue(1);  // 4:2:0
    b.Ue(0);
    b.Ue(0);
    b.Put(0, 1);
    b.Put(s.scalingLists > 0, 1);
    if (s.scalingLists > 0) {
      for (int i = 0; i < 8; ++i) {
        b.Put(i < s.scalingLists, 1);
        if (i >= s.scalingLists) continue;
        // The last delta makes the next scale 0, which ends the list early.
        const int deltas[] = {8, -3, 5, 0, -18};
        for (int d : deltas) b.Se(d);
      }
    }
  }
  b.Ue(0);  // log2_max_frame_num_minus4
  b.Ue(0);  // poc type 0
  b.Ue(2);
  b.Ue(3);
  b.Put(0, 1);
  b.Ue(s.widthMbs - 1);
  b.Ue(s.heightMbs - 1);
  b.Put(1, 1);  // frame_mbs_only
  b.Put(1, 1);  // direct_8x8_inference
  b.Put(0, 1);  // no cropping
  b.Put(s.vui, 1);
  if (s.vui) {
    b.Put(s.sarIdc != 0, 1);
    if (s.sarIdc != 0) {
      b.Put(s.sarIdc, 8);
      if (s.sarIdc == 255) {
        b.Put(s.sarWidth, 16);
        b.Put(s.sarHeight, 16);
      }
    }
    b.Put(0, 1);  // overscan
    b.Put(s.signalType, 1);
    if (s.signalType) {
      b.Put(5, 3);
      b.Put(0, 1);
      b.Put(1, 1);
      b.Put(1, 8);
      b.Put(1, 8);
      b.Put(1, 8);
    }
    b.Put(0, 1);  // chroma location
    b.Put(s.timing, 1);
    if (s.timing) {
      b.Put(s.tick, 32);
      b.Put(s.timeScale, 32);
      b.Put(1, 1);
    }
    b.Put(s.nalHrd, 1);
    if (s.nalHrd) {
      b.Ue(0);       // cpb_cnt_minus1
      b.Put(4, 4);   // bit_rate_scale
      b.Put(6, 4);   // cpb_size_scale
      b.Ue(0);       // bit_rate_value_minus1
      b.Ue(0);       // cpb_size_value_minus1
      b.Put(1, 1);   // cbr_flag
      b.Put(23, 5);
      b.Put(23, 5);
      b.Put(23, 5);
      b.Put(24, 5);
    }
    b.Put(0, 1);  // no VCL HRD
    if (s.nalHrd) b.Put(0, 1);  // low_delay_hrd_flag
    b.Put(0, 1);  // pic_struct_present
    b.Put(s.restriction, 1);
    if (s.restriction) {
      b.Put(1, 1);
      b.Ue(0);
      b.Ue(0);
      b.Ue(11);
      b.Ue(11);
      b.Ue(2);
      b.Ue(3);
    }
  }
  return Escape(b.Rbsp());
}

const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};

Bytes AnnexB(const std::vector<Bytes>& units, bool shortCodes = false) {
  Bytes out;
  for (const Bytes& u : units) {
    if (!shortCodes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes Padded(Bytes sets) {
  if (sets.size() + 5 > kParameterSetsSize) return sets;  // no room: the comparison shows it
  const std::size_t fill = kParameterSetsSize - sets.size();
  sets.insert(sets.end(), {0, 0, 1, 12});
  sets.insert(sets.end(), fill - 5, 0xFF);
  sets.push_back(0x80);
  return sets;
}

bool HasEmulation(const Bytes& nal) {
  for (std::size_t i = 2; i < nal.size(); ++i) {
    if (nal[i - 2] == 0 && nal[i - 1] == 0 && nal[i] == 3) return true;
  }
  return false;
}

TEST(ParameterSets, RewritesTheSpsToFitThirtyFourBytes) {
  auto without = [](Sps s, bool timing, bool vui) {
    s.timing = s.timing && timing;
    s.vui = s.vui && vui;
    return s;
  };
  Sps plain;

  Sps big = plain;  // a long SPS where only dropping the whole VUI leaves room
  big.widthMbs = 512;
  big.heightMbs = 270;
  big.sarIdc = 255;
  big.sarWidth = 4000;
  big.sarHeight = 3999;
  big.timeScale = 0xFFFFFFFF;

  Sps high = plain;
  high.profile = 100;
  high.scalingLists = 1;
  Sps highPlain = plain;
  highPlain.profile = 100;
  highPlain.sarIdc = 0;
  highPlain.restriction = false;

  // Extended SAR 0:1 and a tick of 1: zero runs before and inside the timing, escaped both in
  // the input and in what is kept.
  Sps escaped = plain;
  escaped.sarIdc = 255;
  escaped.sarWidth = 0;
  escaped.sarHeight = 1;
  escaped.signalType = false;
  escaped.restriction = false;

  // HRD parameters after the timing: they must be walked over to find the VUI's end.
  Sps hrd = plain;
  hrd.nalHrd = true;
  hrd.sarIdc = 0;
  hrd.signalType = false;
  hrd.restriction = false;

  // A VUI without timing: only dropping the VUI can help.
  Sps untimed = big;
  untimed.timing = false;

  struct Case {
    const char* name;
    Sps in;
    Sps out;
  } cases[] = {
      {"baseline, timing dropped", plain, without(plain, false, true)},
      {"long SPS, VUI dropped", big, without(big, false, false)},
      {"High with a scaling list, VUI dropped", high, without(high, false, false)},
      {"High, timing dropped", highPlain, without(highPlain, false, true)},
      {"emulation prevention kept right", escaped, without(escaped, false, true)},
      {"VUI without timing, VUI dropped", untimed, without(untimed, false, false)},
      {"HRD kept when the timing goes", hrd, without(hrd, false, true)},
  };
  // Which rewrite each case needs follows from the sizes; make sure the fixtures mean it.
  ASSERT_GT(AnnexB({Nal(without(big, false, true)), kPps}).size(), kParameterSetsSize - 5);
  ASSERT_TRUE(HasEmulation(Nal(escaped)));
  ASSERT_TRUE(HasEmulation(Nal(without(escaped, false, true))));

  for (const Case& c : cases) {
    const Bytes in = AnnexB({Nal(c.in), kPps});
    ASSERT_NE(in.size(), kParameterSetsSize) << c.name;
    std::string why;
    const auto shaped = ShapeParameterSets(in.data(), in.size(), &why);
    ASSERT_TRUE(shaped) << c.name << ": " << why;
    EXPECT_EQ(*shaped, Padded(AnnexB({Nal(c.out), kPps}))) << c.name;
  }
}

TEST(ParameterSets, KeepsSetsThatFitAsTheyAre) {
  // The PPS is not parsed: its length makes the total exactly 34 with 4-byte start codes.
  Sps short_;
  short_.vui = false;
  const Bytes sps = Nal(short_);
  Bytes pps = kPps;
  pps.resize(kParameterSetsSize - 8 - sps.size(), 0x55);
  const Bytes exact = AnnexB({sps, pps});
  ASSERT_EQ(exact.size(), kParameterSetsSize);
  std::string why;
  EXPECT_EQ(ShapeParameterSets(exact.data(), exact.size(), &why), exact);
  // 3-byte start codes count as 4: the same sets come out with long codes.
  const Bytes shortCodes = AnnexB({sps, pps}, true);
  EXPECT_EQ(ShapeParameterSets(shortCodes.data(), shortCodes.size(), &why), exact);
}

TEST(ParameterSets, RefusesWhatItCannotShape) {
  Sps longList;  // without VUI and still too long: nothing left to drop
  longList.profile = 100;
  longList.scalingLists = 8;
  longList.vui = false;
  const Bytes longSps = Nal(longList);
  ASSERT_GT(AnnexB({longSps, kPps}).size() + 5, kParameterSetsSize);
  const Bytes sps = Nal(Sps{});
  const Bytes sei = {0x06, 0x05, 0x01, 0x00, 0x80};
  struct Case {
    const char* name;
    Bytes in;
  } cases[] = {
      {"no PPS", AnnexB({sps})},
      {"no SPS", AnnexB({kPps})},
      {"two SPS", AnnexB({sps, sps, kPps})},
      {"an SEI among them", AnnexB({sps, kPps, sei})},
      {"SPS cut short", AnnexB({Bytes(sps.begin(), sps.begin() + 6), kPps})},
      {"no start code", Bytes(sps.begin(), sps.end())},
      {"too long without VUI", AnnexB({longSps, kPps})},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ShapeParameterSets(c.in.data(), c.in.size(), &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

}  // namespace
}  // namespace teacherlink
