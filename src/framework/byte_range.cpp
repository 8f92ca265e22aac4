/*
 * Reads an HTTP Range header against a body of `size` bytes and answers with the whole body, one
 * inclusive byte range, or unsatisfiable. Malformed headers, other units and lists of several
 * ranges all fall back to the whole body.
 */
#include "framework/byte_range.hpp"

#include <charconv>

namespace framework {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be digits: trailing characters, a sign or a value beyond 64 bits give no
  // number.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  const RangeAnswer whole{};
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (header.substr(0, unit.size()) != unit) return whole;
  std::string_view spec = trim(header.substr(unit.size()));
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  auto first_text = trim(spec.substr(0, dash)), last_text = trim(spec.substr(dash + 1));

  if (first_text.empty()) {  // the last N bytes
    auto n = number(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeOutcome::Unsatisfiable, {}};
    // For size 1000, "bytes=-300" gives 700 to 999, and "bytes=-5000" is cut to 0 to 999.
    std::uint64_t take = *n < size ? *n : size;
    return {RangeOutcome::Partial, {size - take, size - 1}};
  }
  auto first = number(first_text);
  if (!first) return whole;
  // An empty body always returns here, which keeps the size - 1 below from wrapping.
  if (*first >= size) return {RangeOutcome::Unsatisfiable, {}};
  std::uint64_t last = size - 1;
  if (!last_text.empty()) {
    auto l = number(last_text);
    if (!l || *l < *first) return whole;
    // An end past the body is clamped: "bytes=900-2000" of 1000 bytes gives 900 to 999.
    if (*l < last) last = *l;
  }
  return {RangeOutcome::Partial, {*first, last}};
}

}  // namespace framework
