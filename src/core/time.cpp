/*
 * Converts between nanosecond UTC timestamps and their text forms with the std::chrono calendar
 * types. The formatters split a timestamp through to_civil and write its fields, while
 * parse_rfc3339 goes the other way and checks the layout position by position before it builds a
 * date. A numeric offset is used up in parsing, so the result no longer tells which one the text
 * had.
 */
#include "core/time.hpp"

#include <cstdio>

namespace core {

using namespace std::chrono;

// The cast is needed because the tick of system_clock differs between platforms.
Timestamp now_utc() { return time_point_cast<nanoseconds>(system_clock::now()); }

namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
};

Civil to_civil(Timestamp t) {
  // Flooring keeps the time of day non-negative before 1970: one nanosecond before the epoch
  // becomes 1969-12-31 23:59:59.999999999, where truncation would pick the wrong day.
  const auto day_point = floor<days>(t);
  const year_month_day ymd{day_point};
  const auto since_midnight = t - day_point;
  const long long ns = since_midnight.count();
  const long long secs = ns / 1'000'000'000LL;
  return Civil{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(secs / 3600), static_cast<unsigned>((secs / 60) % 60),
               static_cast<unsigned>(secs % 60), ns % 1'000'000'000LL};
}

// Reads exactly `n` digits and sets `out` on success alone. The end check comes first, so callers
// may pass a position past the end.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

namespace {

// Fixed-width decimal digits, without the cost of a format string (an index
// of many thousand notes writes two times per entry on every save).
void put_digits(std::string& out, long long value, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<size_t>(width));
}

}  // namespace

std::string format_rfc3339(Timestamp t) {
  const Civil c = to_civil(t);
  std::string out;
  out.reserve(32);
  // put_digits handles four digits and no sign, so other years take the slower route.
  if (c.year < 0 || c.year > 9999) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%04d", c.year);
    out.append(buf, static_cast<size_t>(n));
  } else {
    put_digits(out, c.year, 4);
  }
  out += '-';
  put_digits(out, c.month, 2);
  out += '-';
  put_digits(out, c.day, 2);
  out += 'T';
  put_digits(out, c.hour, 2);
  out += ':';
  put_digits(out, c.minute, 2);
  out += ':';
  put_digits(out, c.second, 2);
  if (c.nanos != 0) {
    out += '.';
    // The coarsest exact unit wins: 120,000,000 ns gives ".120", 1,500,000 ns gives ".001500" and
    // 1,500 ns gives ".000001500".
    if (c.nanos % 1'000'000 == 0) {
      put_digits(out, c.nanos / 1'000'000, 3);
    } else if (c.nanos % 1'000 == 0) {
      put_digits(out, c.nanos / 1'000, 6);
    } else {
      put_digits(out, c.nanos, 9);
    }
  }
  out += 'Z';
  return out;
}

std::string format_rfc3339_offset(Timestamp t) {
  std::string out = format_rfc3339(t);
  // Drops the "Z", which format_rfc3339 puts last in every case.
  out.pop_back();
  return out + "+00:00";
}

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The length test stands before the first direct index, which covers the separators up to s[16].
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  size_t pos = 19;
  long long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The scale is the worth of the next digit: ".5" adds 5 * 100,000,000. After nine digits it
    // reaches 0, and further digits are read over without rounding.
    long long scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (scale > 0) {
        nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // A time without "Z" or an offset is refused, as it would not name an instant.
  if (pos >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The sign applies to hours and minutes together, so "-00:30" gives -30.
    offset_minutes = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Text after the zone makes the whole input invalid.
  if (pos != s.size()) return std::nullopt;

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // A leap second (":60") is accepted and folded into the next second.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  Timestamp t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{nanos};
  // Local time is ahead of UTC by the offset, hence the subtraction: 10:00+02:00 is 08:00 UTC.
  return t - minutes{offset_minutes};
}

// The fraction is dropped, so two instants within one second give the same text.
std::string format_compact_utc(Timestamp t) {
  const Civil c = to_civil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02u%02u%02u", c.year, c.month, c.day, c.hour, c.minute, c.second);
  return buf;
}

// The cast cuts towards zero: 1,999,999 ns gives 1.
long long unix_millis(Timestamp t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); }

}  // namespace core
