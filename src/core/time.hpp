#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// A UTC instant with nanosecond precision, as stored in note times.
using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();

// RFC 3339 in UTC with "Z": seconds always, a fraction only when non-zero,
// 3, 6 or 9 digits (the shortest of those that is exact).
std::string format_rfc3339(Timestamp t);

// The same with the numeric offset "+00:00" in place of "Z", the form lock
// files and markers carry: 2025-03-01T08:30:00.123456789+00:00.
std::string format_rfc3339_offset(Timestamp t);

// Any RFC 3339 date-time with "Z" or a numeric offset, converted to UTC.
// Lower-case "t"/"z" and a space separator are accepted as RFC 3339 allows.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// "YYYYMMDDhhmmss" in UTC, for names of files moved aside.
std::string format_compact_utc(Timestamp t);

// Milliseconds since 1970-01-01 00:00 UTC.
long long unix_millis(Timestamp t);

}  // namespace core
