/*
 * Turns version text into a SemVer, orders two of them by precedence and writes them back as text.
 * Parsing goes through Parser, which walks the text once from left to right: its functions share
 * the position pos_, each consumes its own piece, and the first one that fails stores a message
 * and ends the run. Comparison relies on what parsing has enforced, above all that pre-release
 * identifiers are not empty and that numeric ones have no leading zeros, so a SemVer filled in by
 * hand must keep those rules to be ordered correctly.
 */
#include "core/semver.hpp"

#include <vector>

#include "core/text.hpp"

namespace core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The character at `pos` as the message shows it (a whole UTF-8 sequence
// when there is one, else the byte).
std::string char_at(std::string_view s, std::size_t pos) {
  // A length of 0 means no sequence starts here; one byte is shown then, so the quotes are not
  // left empty. Callers first check that pos lies inside the text.
  std::size_t n = utf8_sequence_length(s, pos);
  return "'" + std::string(s.substr(pos, n == 0 ? 1 : n)) + "'";
}

// Keeps a view of the text and a borrowed error pointer, so both must outlive the parser. One
// object serves one run, because pos_ is not reset.
class Parser {
 public:
  Parser(std::string_view text, SemVerError* error) : s_(text), error_(error) {}

  std::optional<SemVer> run() {
    if (s_.empty()) {
      fail("empty string, expected a semantic version");
      return std::nullopt;
    }
    SemVer v;
    // The short circuit keeps the order: each call starts where the one before it stopped, and
    // nothing runs after a failure.
    if (!number(v.major, "major") || !dot("major") || !number(v.minor, "minor") || !dot("minor") ||
        !number(v.patch, "patch")) {
      return std::nullopt;
    }
    if (pos_ < s_.size() && s_[pos_] == '-') {
      ++pos_;
      if (!identifiers(v.pre, "pre-release", true)) return std::nullopt;
    }
    if (pos_ < s_.size() && s_[pos_] == '+') {
      ++pos_;
      if (!identifiers(v.build, "build metadata", false)) return std::nullopt;
    }
    // 1.2.3x stops here at the x, right after the patch number. 1.2.3-a_b stops at the underscore,
    // which merely ended the identifier "a".
    if (pos_ < s_.size()) {
      fail("unexpected character " + char_at(s_, pos_) +
           (v.pre.empty() && v.build.empty() ? " after patch version number" : " in version"));
      return std::nullopt;
    }
    return v;
  }

 private:
  bool fail(std::string message) {
    if (error_) error_->message = std::move(message);
    return false;
  }

  bool number(std::uint64_t& out, const char* part) {
    const std::string what = std::string(part) + " version number";
    if (pos_ >= s_.size()) return fail("unexpected end of input while parsing " + what);
    if (!is_digit(s_[pos_])) return fail("unexpected character " + char_at(s_, pos_) + " while parsing " + what);
    // A single 0 is a number, 01 is not.
    if (s_[pos_] == '0' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1])) {
      return fail("invalid leading zero in " + what);
    }
    std::uint64_t v = 0;
    for (; pos_ < s_.size() && is_digit(s_[pos_]); ++pos_) {
      const std::uint64_t d = static_cast<std::uint64_t>(s_[pos_] - '0');
      // Checked before multiplying, because unsigned overflow would wrap silently. With v at
      // 1844674407370955161, a digit 5 gives exactly UINT64_MAX and passes; a 6 lowers the limit
      // to 1844674407370955160 and fails.
      if (v > (UINT64_MAX - d) / 10) return fail("value of " + what + " exceeds the 64-bit range");
      v = v * 10 + d;
    }
    out = v;
    return true;
  }

  bool dot(const char* after) {
    if (pos_ >= s_.size()) {
      return fail(std::string("unexpected end of input after ") + after + " version number");
    }
    if (s_[pos_] != '.') {
      return fail("unexpected character " + char_at(s_, pos_) + " after " + after + " version number");
    }
    ++pos_;
    return true;
  }

  // Dot-separated identifiers up to "+" (pre-release) or the end.
  bool identifiers(std::string& out, const char* what, bool numeric_rules) {
    const std::size_t start = pos_;
    for (;;) {
      const std::size_t seg = pos_;
      while (pos_ < s_.size() && is_identifier_char(s_[pos_])) ++pos_;
      // Nothing was consumed: either the segment is empty, as in "1.0.0-" or "1.0.0-a..b", or it
      // starts with a character that no identifier may hold.
      if (pos_ == seg) {
        if (pos_ < s_.size() && s_[pos_] != '.' && s_[pos_] != '+') {
          return fail("unexpected character " + char_at(s_, pos_) + " in " + what + " identifier");
        }
        return fail(std::string("empty identifier segment in ") + what);
      }
      const std::string_view id = s_.substr(seg, pos_ - seg);
      // Refuses 007 but accepts 0 and 0a7. Build metadata is read without this rule, so +001
      // stands.
      if (numeric_rules && id.size() > 1 && id[0] == '0' &&
          id.find_first_not_of("0123456789") == std::string_view::npos) {
        return fail(std::string("invalid leading zero in ") + what + " identifier");
      }
      if (pos_ < s_.size() && s_[pos_] == '.') {
        ++pos_;
        continue;
      }
      break;
    }
    out = std::string(s_.substr(start, pos_ - start));
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  SemVerError* error_;
};

// The pieces are views into s, which must outlive them. An empty s gives one empty piece, not an
// empty list.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    auto dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

bool all_digits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // No leading zeros, so the longer number is the larger one, whatever
    // its size.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, byte order is numeric order.
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text, SemVerError* error) { return Parser(text, error).run(); }

// Two versions that differ only in build metadata compare as equal here although operator== tells
// them apart.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto ai = split_dots(a.pre), bi = split_dots(b.pre);
  for (std::size_t i = 0; i < ai.size() && i < bi.size(); ++i) {
    if (auto c = compare_identifier(ai[i], bi[i]); c != 0) return c;
  }
  // Here the shared identifiers are equal, so alpha (one) ranks below alpha.1 (two).
  return ai.size() <=> bi.size();
}

std::string to_string(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) out += "-" + v.pre;
  if (!v.build.empty()) out += "+" + v.build;
  return out;
}

// The result is a view, so the text must outlive it. Nothing is trimmed after the "v", so "v
// 1.2.0" keeps its inner space and parse_semver refuses it.
std::string_view strip_version_text(std::string_view text) {
  text = trim_unicode(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

}  // namespace core
