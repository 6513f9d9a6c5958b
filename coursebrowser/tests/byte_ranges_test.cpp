// Range fields against files of 1 GiB, 1 byte and 0 bytes.
#include "ByteRanges.h"

#include <gtest/gtest.h>

#include <string>

namespace webserver {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

std::string Describe(const RangePlan& plan) {
  switch (plan.kind) {
    case RangeKind::kWhole: return "whole";
    case RangeKind::kUnsatisfiable: return "416";
    case RangeKind::kPartial: break;
  }
  std::string text;
  for (const ByteSpan& span : plan.spans)
    text += (text.empty() ? "" : ",") + std::to_string(span.first) + "-" + std::to_string(span.last);
  return text;
}

TEST(ByteRanges, TableOfFieldsAndSizes) {
  struct Case {
    const char* field;
    std::uint64_t size;
    const char* expected;
  } cases[] = {
      {"bytes=0-0", kGiB, "0-0"},
      {"bytes=0-", kGiB, "0-1073741823"},
      {"bytes=100-199", kGiB, "100-199"},
      {"bytes=1073741823-", kGiB, "1073741823-1073741823"},
      {"bytes=1073741000-1073749999", kGiB, "1073741000-1073741823"},  // end clamped
      {"bytes=-1", kGiB, "1073741823-1073741823"},
      {"bytes=-500", kGiB, "1073741324-1073741823"},
      {"bytes=-2000000000", kGiB, "0-1073741823"},
      {"bytes=1073741824-", kGiB, "416"},   // first byte past the end
      {"bytes=2000000000-2000000001", kGiB, "416"},
      {"bytes=-0", kGiB, "416"},
      {"bytes=99999999999999999999999-", kGiB, "416"},  // too large for 64 bits: past the end
      {"bytes=0-99999999999999999999999", kGiB, "0-1073741823"},
      {"bytes=0-0,-1", kGiB, "0-0,1073741823-1073741823"},
      {"bytes= 0-1 , 5-6,,", kGiB, "0-1,5-6"},  // blanks and empty elements are allowed
      {"Bytes=0-1", kGiB, "0-1"},
      {"bytes=0-1,1073741824-", kGiB, "0-1"},  // the part past the end is dropped
      {"bytes=1073741824-,-0", kGiB, "416"},
      {"bytes=5-4", kGiB, "whole"},   // invalid: the field is ignored
      {"bytes=abc", kGiB, "whole"},
      {"bytes=1-2-3", kGiB, "whole"},
      {"bytes=-", kGiB, "whole"},
      {"bytes=+1-2", kGiB, "whole"},
      {"bytes=", kGiB, "whole"},
      {"bytes=0-1,x", kGiB, "whole"},
      {"items=0-1", kGiB, "whole"},   // another unit
      {"bytes 0-1", kGiB, "whole"},
      {"", kGiB, "whole"},
      {"bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15", kGiB,
       "0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15"},
      {"bytes=0-0,1-1,2-2,3-3,4-4,5-5,6-6,7-7,8-8,9-9,10-10,11-11,12-12,13-13,14-14,15-15,16-16",
       kGiB, "whole"},  // over 16 parts
      {"bytes=0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-,0-", kGiB, "0-1073741823"},  // overlaps merged
      {"bytes=500-599,0-99,50-149", kGiB, "0-149,500-599"},
      {"bytes=0-9,5-,-1", kGiB, "0-1073741823"},
      {"bytes=10-19,0-9", kGiB, "10-19,0-9"},  // touching, not overlapping: as asked
      {"bytes=0-0", 1, "0-0"},
      {"bytes=0-", 1, "0-0"},
      {"bytes=0-5", 1, "0-0"},
      {"bytes=-1", 1, "0-0"},
      {"bytes=-9", 1, "0-0"},
      {"bytes=1-", 1, "416"},
      {"bytes=-0", 1, "416"},
      {"bytes=0-0", 0, "416"},
      {"bytes=0-", 0, "416"},
      {"bytes=-5", 0, "whole"},  // a suffix of an empty file is all of it: nothing to cut
      {"bytes=-0", 0, "416"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(PlanRanges(c.field, c.size)), c.expected) << c.field << " of " << c.size;
  }
}

}  // namespace
}  // namespace webserver
