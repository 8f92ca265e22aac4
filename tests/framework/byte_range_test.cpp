#include "framework/byte_range.hpp"

#include <gtest/gtest.h>

namespace {

using framework::RangeOutcome;

TEST(ByteRange, HeadersAgainstAFileOfOneThousandBytes) {
  struct {
    const char* header;
    RangeOutcome outcome;
    std::uint64_t first, last;
  } cases[] = {
      {"bytes=0-99", RangeOutcome::Partial, 0, 99},
      {"bytes=100-", RangeOutcome::Partial, 100, 999},
      {"bytes=-50", RangeOutcome::Partial, 950, 999},
      {"bytes=-5000", RangeOutcome::Partial, 0, 999},
      {"bytes=990-5000", RangeOutcome::Partial, 990, 999},
      {"bytes=999-999", RangeOutcome::Partial, 999, 999},
      {" bytes = 5 - 6 ", RangeOutcome::Whole, 0, 0},  // "bytes =" is not the unit
      {"bytes= 5 - 6", RangeOutcome::Partial, 5, 6},
      {"bytes=1000-", RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeOutcome::Unsatisfiable, 0, 0},
      {"bytes=50-10", RangeOutcome::Whole, 0, 0},
      {"bytes=0-1,5-6", RangeOutcome::Whole, 0, 0},
      {"items=0-1", RangeOutcome::Whole, 0, 0},
      {"bytes=a-b", RangeOutcome::Whole, 0, 0},
      {"bytes=-", RangeOutcome::Whole, 0, 0},
      {"", RangeOutcome::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = framework::parse_range(c.header, 1000);
    EXPECT_EQ(r.outcome, c.outcome) << c.header;
    if (c.outcome == RangeOutcome::Partial) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.last, c.last) << c.header;
    }
  }
}

TEST(ByteRange, EmptyFileHasNoSatisfiableRange) {
  EXPECT_EQ(framework::parse_range("bytes=0-", 0).outcome, RangeOutcome::Unsatisfiable);
  EXPECT_EQ(framework::parse_range("bytes=-1", 0).outcome, RangeOutcome::Unsatisfiable);
}

}  // namespace
