#include <gtest/gtest.h>

#include "core/ids.hpp"
#include "core/time.hpp"

using namespace std::chrono;

TEST(Rfc3339, FractionDigitsFollowPrecision) {
  const core::Timestamp base = sys_days{year{2025} / 3 / 1} + hours{8} + minutes{15} + seconds{30};
  struct Row { nanoseconds extra; const char* text; };
  const Row rows[] = {
      {nanoseconds{0}, "2025-03-01T08:15:30Z"},
      {milliseconds{120}, "2025-03-01T08:15:30.120Z"},
      {microseconds{1}, "2025-03-01T08:15:30.000001Z"},
      {nanoseconds{5}, "2025-03-01T08:15:30.000000005Z"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(core::format_rfc3339(base + row.extra), row.text);
    EXPECT_EQ(core::parse_rfc3339(row.text), base + row.extra);
  }
}

TEST(Rfc3339, NumericOffsetForm) {
  const core::Timestamp base = sys_days{year{2025} / 3 / 1} + hours{8} + minutes{30};
  struct Row { nanoseconds extra; const char* text; };
  const Row rows[] = {
      {nanoseconds{0}, "2025-03-01T08:30:00+00:00"},
      {milliseconds{250}, "2025-03-01T08:30:00.250+00:00"},
      {nanoseconds{123456789}, "2025-03-01T08:30:00.123456789+00:00"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(core::format_rfc3339_offset(base + row.extra), row.text);
    EXPECT_EQ(core::parse_rfc3339(row.text), base + row.extra);
  }
}

TEST(Rfc3339, ParsingOffsetsAndRejects) {
  const core::Timestamp utc = sys_days{year{2025} / 3 / 1} + hours{0} + minutes{15};
  EXPECT_EQ(core::parse_rfc3339("2025-03-01T08:15:00+08:00"), utc);
  EXPECT_EQ(core::parse_rfc3339("2025-02-28T23:15:00-01:00"), utc);
  for (const char* bad : {"", "2025-03-01", "2025-03-01T08:15:00", "2025-02-30T00:00:00Z",
                          "2025-03-01T08:15:00.Z", "2025-03-01T08:15:00+0800", "2025-03-01T08:15:00Zx"}) {
    EXPECT_FALSE(core::parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(Ids, UuidV4Form) {
  const std::string a = core::new_uuid_v4(), b = core::new_uuid_v4();
  EXPECT_NE(a, b);
  EXPECT_TRUE(core::is_uuid_text(a));
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
}
