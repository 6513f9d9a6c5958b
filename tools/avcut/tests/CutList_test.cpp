/*
 * Checks how switch points become kept ranges and how an output time finds its range again. Parse
 * accepts or refuses the strings, Kept applies the source's duration to the accepted list, and
 * KeptLength and RangeAtOutput work on ranges alone. Times are in seconds, and an expected range
 * reads start, end, then its place in the output.
 */
#include "CutList.h"

#include <gtest/gtest.h>

#include <clocale>

#include "TestLocale.h"

namespace avcut {
namespace {

struct Case {
  std::vector<std::string> numbers;
  double duration;
  std::vector<KeptRange> kept;
};

TEST(CutList, SwitchPointsBecomeKeptRanges) {
  // The third value is the sum of the kept lengths before the range: "1", "2" on 5 s keeps [0, 1)
  // and [2, 5), the latter from output second 1.
  const Case cases[] = {
      {{"2.000000", "4.000000", "10.000000"}, 10.04, {{0, 2, 0}, {4, 10, 2}}},  // the editor's example
      {{"10.000000"}, 10.04, {{0, 10, 0}}},                                     // everything kept
      {{"0", "1.5", "3"}, 10, {{1.5, 3, 0}}},                                   // the start removed
      {{"1", "2"}, 5, {{0, 1, 0}, {2, 5, 1}}},                                  // kept to the end
      {{"1", "20", "30"}, 5, {{0, 1, 0}}},                                      // clamped to the end
      {{"2", "2", "3", "3"}, 5, {{0, 2, 0}, {2, 3, 2}, {3, 5, 3}}},             // empty drops
      {{"0", "1", "1", "2"}, 5, {{2, 5, 0}}},
      {{}, 3, {{0, 3, 0}}},
      {{"0"}, 3, {}},
  };
  for (const Case& c : cases) {
    const auto list = CutList::Parse(c.numbers);
    ASSERT_TRUE(list);
    const std::vector<KeptRange> kept = list->Kept(c.duration);
    const std::vector<KeptRange>& expected = c.kept;
    ASSERT_EQ(kept.size(), expected.size()) << c.numbers.size();
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_DOUBLE_EQ(kept[i].start, expected[i].start);
      EXPECT_DOUBLE_EQ(kept[i].end, expected[i].end);
      EXPECT_DOUBLE_EQ(kept[i].outStart, expected[i].outStart);
    }
  }
}

TEST(CutList, RefusesWhatIsNotANonDecreasingCLocaleList) {
  const std::vector<std::vector<std::string>> bad = {
      {"2", "1"}, {"1,5"}, {"-1"}, {"abc"}, {""}, {"1.5x"}, {"nan"}, {"inf"}, {" 1"}, {"1e3"},
  };
  for (const auto& numbers : bad) EXPECT_FALSE(CutList::Parse(numbers)) << numbers.front();
}

TEST(CutList, ReadsPointsWhateverTheProcessLocale) {
  // A comma-decimal locale must not change how "1.5" reads.
  ASSERT_TRUE(testlocale::UseCommaDecimalLocale(LC_NUMERIC));
  const auto list = CutList::Parse({"1.5", "2.5"});
  // Restored before the first assertion, so a failure cannot leave the comma locale to later
  // tests.
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(list);
  EXPECT_DOUBLE_EQ(list->Kept(4).back().start, 2.5);
}

TEST(CutList, OutputTimesFindTheirRange) {
  const std::vector<KeptRange> ranges = {{0, 2, 0}, {4, 10, 2}, {12, 13, 8}};
  EXPECT_DOUBLE_EQ(KeptLength(ranges), 9);
  // Times outside the output go to the nearest range, and a time on a junction belongs to the
  // range that starts there.
  EXPECT_EQ(&RangeAtOutput(ranges, -0.1), &ranges[0]);
  EXPECT_EQ(&RangeAtOutput(ranges, 1.99), &ranges[0]);
  EXPECT_EQ(&RangeAtOutput(ranges, 2), &ranges[1]);
  EXPECT_EQ(&RangeAtOutput(ranges, 8.5), &ranges[2]);
  EXPECT_EQ(&RangeAtOutput(ranges, 20), &ranges[2]);
}

}  // namespace
}  // namespace avcut
