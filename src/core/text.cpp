/*
 * Checks, repairs, decodes and trims UTF-8 held in byte strings, with two plain byte-level helpers
 * for lower-casing and percent-encoding. Validity is decided in one place: lead_info gives the
 * length and second-byte range for a lead byte, well_formed_prefix walks the continuation bytes,
 * and the checking, lossy, decoding and trimming functions all rest on that pair. Nothing here
 * keeps state, so a caller walks a string by carrying the byte position from call to call.
 */
#include "core/text.hpp"

#include <cstdint>
#include <cstring>

namespace core {

namespace {

struct LeadInfo {
  size_t length;  // 0 when the byte cannot start a sequence
  unsigned char lo, hi;  // allowed range of the first continuation byte
};

// The narrowed second-byte ranges shut out what length alone would let through: E0 and F0 raise
// the lower bound against overlong forms, ED stops at 9F to bar surrogates, and F4 stops at 8F to
// stay within U+10FFFF. C0 and C1 could start nothing but overlong forms, so they fall through to
// length 0.
LeadInfo lead_info(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c >= 0xE1 && c <= 0xEC) return {3, 0x80, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xEE && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Bytes of the longest prefix of a well-formed sequence starting at `i`;
// equals the sequence length when the sequence is complete.
size_t well_formed_prefix(std::string_view s, size_t i, size_t& expected) {
  // The byte is read without a bounds check, so `i` must lie inside `s`.
  const LeadInfo info = lead_info(static_cast<unsigned char>(s[i]));
  expected = info.length;
  if (info.length <= 1) return info.length;
  size_t k = 1;
  for (; k < info.length && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char lo = k == 1 ? info.lo : 0x80, hi = k == 1 ? info.hi : 0xBF;
    if (b < lo || b > hi) break;
  }
  return k;
}

// Length of the well-formed UTF-8 sequence starting at `i`, or 0.
size_t valid_sequence_length(std::string_view s, size_t i) {
  size_t expected = 0;
  const size_t got = well_formed_prefix(s, i, expected);
  // For E2 82 41 the walk stops at 2 of 3 bytes, which gives 0. A byte that cannot lead has 0 for
  // both numbers and so gives 0 as well.
  return got == expected ? got : 0;
}

// Bytes a lossy decoder replaces by one U+FFFD: the maximal prefix of a
// well-formed sequence, at least one byte.
size_t invalid_prefix_length(std::string_view s, size_t i) {
  size_t expected = 0;
  const size_t got = well_formed_prefix(s, i, expected);
  // The minimum of one byte keeps the loop in to_lossy_utf8 moving past a stray continuation byte.
  return got == 0 ? 1 : got;
}

}  // namespace

size_t utf8_sequence_length(std::string_view s, size_t i) { return i < s.size() ? valid_sequence_length(s, i) : 0; }

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Runs of ASCII, the bulk of an index or a note, eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // A set top bit marks a non-ASCII byte, and the mask is the same for either byte order.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    // Reached with a non-ASCII byte within the next eight or with fewer than eight bytes left, so
    // single ASCII bytes still turn up here.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = valid_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_sequence_length(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // E2 82 41 becomes one U+FFFD followed by "A", since the 41 is not part of the broken
      // prefix.
      i += invalid_prefix_length(s, i);
    }
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Needs `pos` below the size of `s`. An invalid byte yields U+FFFD and moves on by one, so a loop
// over `pos` always ends.
char32_t decode_utf8(std::string_view s, size_t& pos) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t n = valid_sequence_length(s, pos);
  if (n == 0) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c;
  switch (n) {
    case 1: c = b(pos); break;
    case 2: c = ((b(pos) & 0x1F) << 6) | (b(pos + 1) & 0x3F); break;
    case 3: c = ((b(pos) & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F); break;
    default:
      c = ((b(pos) & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) | (b(pos + 3) & 0x3F);
  }
  pos += n;
  return c;
}

// Expects a Unicode scalar value: a surrogate such as 0xD800 would come out as ED A0 80, which
// is_valid_utf8 rejects.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_unicode_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Decoding moves a copy, so the first character that is not white space stays in the result.
    size_t next = pos;
    if (!is_unicode_whitespace(decode_utf8(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_unicode_end(std::string_view s) {
  // Walk forward remembering where the last non-space character ended, so
  // that multi-byte sequences are never split.
  size_t pos = 0, end = 0;
  while (pos < s.size()) {
    size_t next = pos;
    char32_t c = decode_utf8(s, next);
    if (!is_unicode_whitespace(c)) end = next;
    pos = next;
  }
  return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) { return trim_unicode_end(trim_unicode_start(s)); }

// Bytes from 0x80 up stay as they are, so the length and any UTF-8 sequences survive.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string percent_encode_unreserved(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Going by unsigned byte keeps `c >> 4` within the table: C3 A9 becomes %C3%A9.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace core
