/*
 * Parses absolute and relative URLs into a Url record, normalizes them on the way and writes them
 * back as text. parse_url runs a Parser, a state machine in the style of the WHATWG URL Standard
 * that reads one character at a time and fills the record; hosts go through parse_host, which
 * hands numeric ones to the IPv4 and IPv6 parsers. Components are stored already percent-encoded,
 * so href joins them without further escaping. Failures travel as an empty optional plus an error
 * text.
 */
#include "core/url.hpp"

#include <array>
#include <cstdio>

namespace core {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Needs a character that passed is_hex; others would give a meaningless number.
int hex_value(char c) { return is_digit(c) ? c - '0' : (lower(c) - 'a' + 10); }

// Compares in lower case, which the parser has already applied to the scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// "file" is named apart because it has no default port yet follows the special rules, such as a
// backslash counting as a slash.
bool special_scheme(std::string_view s) { return s == "file" || default_port(s).has_value(); }

// The percent-encode sets, each a superset of the one before.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Controls, DEL and bytes from 0x80 up belong to every set. "%" belongs to none, so an escape
// already in the input, such as "%20", is kept and not encoded twice. The backquote is in Fragment
// and Path but not in Query, and the apostrophe is in SpecialQuery alone.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path: return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return true;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes.
void encode_into(std::string& out, char ch, EncodeSet set) {
  const auto c = static_cast<unsigned char>(ch);
  if (!in_set(c, set)) {
    out += ch;
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as it is; the bounds test comes before both
    // look-aheads.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a "%" found here is a literal one, for example from "%25".
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// One part of an IPv4 address: decimal, "0x" hex or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix decides the radix: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is too short
  // for the octal branch and is read as decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // Left empty by a bare "0x", which counts as zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (v > (1ULL << 40)) v = 1ULL << 40;  // far beyond any valid address; keeps the sum bounded
  }
  return v;
}

// Returns at least one part, even for empty input, so callers may use back() at once. The parts
// are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool ends_in_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

// Accepts one to four parts, the last of which fills all remaining bytes: "1.2.3" has the limit
// 65536 for its 3 and becomes 1.2.0.3.
std::optional<std::string> parse_ipv4(std::string_view s, std::string& error) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // The comma operator stores the message first and then returns the empty optional; the other
  // early returns use the same form.
  if (parts.size() > 4) return error = "IPv4 address with too many parts", std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return error = "invalid IPv4 address", std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return error = "IPv4 address part out of range", std::nullopt;
  }
  // One part may use 32 bits, four parts leave 8 for the last. The cap in ipv4_number lies above
  // the largest limit, so capped values fail here.
  const std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return error = "IPv4 address part out of range", std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(v >> 24 & 255), unsigned(v >> 16 & 255),
                unsigned(v >> 8 & 255), unsigned(v & 255));
  return std::string(buf);
}

// Takes the text between the brackets and returns the normalized address with brackets. Pieces are
// filled from the left, and `compress` remembers the index just after "::" so that the pieces
// behind it can be moved to the right end afterwards.
std::optional<std::string> parse_ipv6(std::string_view s, std::string& error) {
  std::array<std::uint16_t, 8> pieces{};
  int index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto fail = [&](const char* why) {
    error = why;
    return std::nullopt;
  };
  if (p < s.size() && s[p] == ':') {
    if (p + 1 >= s.size() || s[p + 1] != ':') return fail("invalid IPv6 address");
    p += 2;
    // "::" takes up at least one zero piece, so the index moves on even though nothing is stored.
    compress = ++index;
  }
  while (p < s.size()) {
    if (index == 8) return fail("invalid IPv6 address");
    if (s[p] == ':') {
      // A second "::" would leave the lengths of both gaps open.
      if (compress) return fail("invalid IPv6 address");
      ++p;
      compress = ++index;
      continue;
    }
    unsigned value = 0, length = 0;
    // At most four hex digits make a piece; a fifth is caught below as an unexpected character.
    while (length < 4 && p < s.size() && is_hex(s[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(s[p]));
      ++p;
      ++length;
    }
    if (p < s.size() && s[p] == '.') {
      // The dotted tail fills two pieces, so it may start at index 6 at the latest.
      if (length == 0 || index > 6) return fail("invalid IPv6 address");
      // The digits were read as hex, so the position goes back to read them again as decimal.
      p -= length;
      int seen = 0;
      while (p < s.size()) {
        int v4 = -1;
        if (seen > 0) {
          if (s[p] == '.' && seen < 4) ++p;
          else return fail("invalid IPv4 part in IPv6 address");
        }
        if (p >= s.size() || !is_digit(s[p])) return fail("invalid IPv4 part in IPv6 address");
        while (p < s.size() && is_digit(s[p])) {
          const int n = s[p] - '0';
          // -1 means no digit yet. A zero followed by another digit is refused, which rules out
          // leading zeros such as "01".
          if (v4 == -1) v4 = n;
          else if (v4 == 0) return fail("invalid IPv4 part in IPv6 address");
          else v4 = v4 * 10 + n;
          if (v4 > 255) return fail("invalid IPv4 part in IPv6 address");
          ++p;
        }
        // Two decimal parts share one piece: 1 and 2 give 1 * 256 + 2 = 0x102. The index moves on
        // after the second and fourth part.
        pieces[static_cast<std::size_t>(index)] =
            static_cast<std::uint16_t>(pieces[static_cast<std::size_t>(index)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return fail("invalid IPv4 part in IPv6 address");
      break;
    }
    if (p < s.size() && s[p] == ':') {
      ++p;
      // A single ":" at the end has no piece after it. A closing "::" does not come here, as its
      // second colon is taken at the top of the loop.
      if (p >= s.size()) return fail("invalid IPv6 address");
    } else if (p < s.size()) {
      return fail("invalid IPv6 address");
    }
    pieces[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(value);
    ++index;
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first. For "::1" compress is 1 and index
    // is 2, so one swap exchanges pieces 1 and 7 and leaves zeros between.
    int swaps = index - *compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[static_cast<std::size_t>(index)], pieces[static_cast<std::size_t>(*compress + swaps - 1)]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    // Without "::" all eight pieces must be spelled out.
    return fail("invalid IPv6 address");
  }
  // The longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[static_cast<std::size_t>(j)] == 0) ++j;
    // Starting from length 1 leaves a lone zero written as "0", and the strict comparison lets the
    // first of equal runs win.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the first piece, the previous one has already written a colon, so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      // The loop's own increment adds the last step, so the whole run is skipped.
      i += best_len - 1;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", pieces[static_cast<std::size_t>(i)]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Brackets mean IPv6 for any scheme. Other hosts of non-special schemes are kept as opaque text
// with case unchanged, while special ones are decoded, lower-cased and checked for IPv4.
std::optional<std::string> parse_host(std::string_view input, bool special, std::string& error) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return error = "unterminated IPv6 address", std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2), error);
  }
  if (!special) {
    std::string out;
    for (char c : input) {
      if (forbidden_host(static_cast<unsigned char>(c))) return error = "forbidden host code point", std::nullopt;
      encode_into(out, c, EncodeSet::C0);
    }
    return out;
  }
  // Decoding comes before the checks, so "%41.com" becomes "a.com" and an escaped "/" is caught as
  // forbidden.
  const std::string domain = percent_decode(input);
  std::string ascii;
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return error = "international domain names are not supported", std::nullopt;
    }
    if (forbidden_domain(static_cast<unsigned char>(c))) return error = "forbidden domain code point", std::nullopt;
    ascii += lower(c);
  }
  if (ascii.empty()) return error = "empty host", std::nullopt;
  if (ends_in_number(ascii)) return parse_ipv4(ascii, error);
  return ascii;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// The encoded spellings count too, so "%2e%2E" goes up one level just like "..".
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }

void shorten(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && windows_drive_letter(url.path[0]) && url.path[0][1] == ':') {
    return;
  }
  if (!url.path.empty()) url.path.pop_back();
}

// Names what the next character is read as; Parser::run holds the current value.
enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment
};

// Holds a cleaned copy of the input and the URL being built. The record is not reset between runs,
// so a Parser serves for one call of run.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : base_(base) {
    // Leading and trailing C0 controls and spaces go, and every tab and
    // line break anywhere.
    std::size_t a = 0, b = input.size();
    while (a < b && static_cast<unsigned char>(input[a]) <= 0x20) ++a;
    while (b > a && static_cast<unsigned char>(input[b - 1]) <= 0x20) --b;
    for (char c : input.substr(a, b - a)) {
      if (c != '\t' && c != '\n' && c != '\r') s_ += c;
    }
  }

  // Each pass gives one character to the current state, and one more pass at the end, with `eof`
  // set, lets states store what they have collected. The increment of the loop is cancelled by
  // `--p` where the next state must see the same character again.
  std::optional<Url> run(std::string& error) {
    State state = State::SchemeStart;
    // Collects the part being read, such as a scheme, host, port digits or path segment, and is
    // cleared once that part is stored.
    std::string buffer;
    bool at_sign = false, inside_brackets = false, password_token = false;
    // Signed, because `p` drops to -1 when the first character is handed on.
    const long size = static_cast<long>(s_.size());
    // `p` may step back before a state hands the same character (or the
    // end) to the next one, as the standard's pointer does.
    for (long p = 0;; ++p) {
      const bool eof = p >= size;
      // The end reads as a NUL, which may also occur in the text, so `eof` tells the two apart.
      const char c = eof ? '\0' : s_[static_cast<std::size_t>(p)];
      auto next_is = [&](char want) { return p + 1 < size && s_[static_cast<std::size_t>(p + 1)] == want; };
      // Read when asked: the scheme may change in the state that asks.
      auto slash = [&] { return !eof && (c == '/' || (url_.is_special() && c == '\\')); };
      switch (state) {
        case State::SchemeStart:
          if (!eof && is_alpha(c)) {
            buffer += lower(c);
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p;
          }
          break;
        case State::Scheme:
          if (!eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
            buffer += lower(c);
          } else if (c == ':' && !eof) {
            // Must be set before the is_special calls below, which look at the scheme.
            url_.scheme = buffer;
            buffer.clear();
            // Tested first, since "file" is special as well and would match a later branch.
            if (url_.scheme == "file") {
              state = State::File;
            } else if (url_.is_special() && base_ && base_->scheme == url_.scheme) {
              state = State::SpecialRelativeOrAuthority;
            } else if (url_.is_special()) {
              state = State::SpecialAuthoritySlashes;
            } else if (next_is('/')) {
              state = State::PathOrAuthority;
              ++p;
            } else {
              url_.opaque_path = "";
              state = State::OpaquePath;
            }
          } else {
            // No scheme after all, as in "img/a.png": the collected letters are dropped and
            // reading starts again, with -1 becoming 0 in the loop's increment.
            buffer.clear();
            state = State::NoScheme;
            p = -1;
          }
          break;
        case State::NoScheme:
          // A base with an opaque path, such as a mailto URL, has no segments to resolve against,
          // so a fragment is all that may be changed.
          if (!base_ || (base_->opaque_path && c != '#')) return fail(error, "relative URL without a base");
          if (base_->opaque_path && c == '#') {
            url_.scheme = base_->scheme;
            url_.opaque_path = base_->opaque_path;
            url_.query = base_->query;
            url_.fragment = "";
            state = State::Fragment;
          } else if (base_->scheme != "file") {
            state = State::Relative;
            --p;
          } else {
            state = State::File;
            --p;
          }
          break;
        case State::SpecialRelativeOrAuthority:
          if (c == '/' && next_is('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::Relative;
            --p;
          }
          break;
        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::Relative:
          url_.scheme = base_->scheme;
          if (slash()) {
            state = State::RelativeSlash;
          } else {
            copy_authority();
            url_.path = base_->path;
            url_.query = base_->query;
            // An empty reference keeps the base's path and query, "?" replaces the query, and "#"
            // keeps both and opens a fragment. For other text the query goes and the base's last
            // segment makes room for the new path.
            if (!starts_query_or_fragment(c, eof, state) && !eof) {
              url_.query.reset();
              shorten(url_);
              state = State::Path;
              --p;
            }
          }
          break;
        case State::RelativeSlash:
          if (url_.is_special() && slash()) {
            state = State::SpecialAuthorityIgnoreSlashes;
          } else if (c == '/' && !eof) {
            state = State::Authority;
          } else {
            // "/x" keeps the base's authority but not its path, which is left empty to start from
            // the root.
            copy_authority();
            state = State::Path;
            --p;
          }
          break;
        case State::SpecialAuthoritySlashes:
          if (c == '/' && next_is('/')) {
            state = State::SpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::SpecialAuthorityIgnoreSlashes;
            --p;
          }
          break;
        case State::SpecialAuthorityIgnoreSlashes:
          if (eof || (c != '/' && c != '\\')) {
            state = State::Authority;
            --p;
          }
          break;
        case State::Authority:
          if (c == '@' && !eof) {
            // An earlier "@" turns out to be part of the credentials: in "a@b@h" the second one
            // adds "%40b", so the user name becomes "a%40b" and the host is "h".
            if (at_sign) buffer = "%40" + buffer;
            at_sign = true;
            for (char b : buffer) {
              if (b == ':' && !password_token) {
                password_token = true;
                continue;
              }
              // The first ":" switches from user name to password, and later ones are encoded into
              // the password. The flag lives outside this pass, so the switch holds across several
              // "@".
              encode_into(password_token ? url_.password : url_.username, b, EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (eof || slash() || c == '?' || c == '#') {
            if (at_sign && buffer.empty()) return fail(error, "credentials without a host");
            p -= static_cast<long>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += c;
          }
          break;
        case State::Host:
          // Colons inside brackets belong to an IPv6 address and do not start a port.
          if (c == ':' && !inside_brackets && !eof) {
            if (buffer.empty()) return fail(error, "empty host");
            auto host = parse_host(buffer, url_.is_special(), error);
            if (!host) return std::nullopt;
            url_.host = *host;
            buffer.clear();
            state = State::Port;
          } else if (eof || slash() || c == '?' || c == '#') {
            --p;
            if (url_.is_special() && buffer.empty()) return fail(error, "empty host");
            auto host = parse_host(buffer, url_.is_special(), error);
            if (!host) return std::nullopt;
            url_.host = *host;
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += c;
          }
          break;
        case State::Port:
          if (!eof && is_digit(c)) {
            buffer += c;
          } else if (eof || slash() || c == '?' || c == '#') {
            if (!buffer.empty()) {
              unsigned long port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<unsigned long>(d - '0');
                // Tested after each digit, so a long digit string fails before the number can
                // overflow.
                if (port > 65535) return fail(error, "port number out of range");
              }
              if (default_port(url_.scheme) == port) url_.port.reset();
              else url_.port = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --p;
          } else {
            return fail(error, "invalid port number");
          }
          break;
        case State::File:
          url_.scheme = "file";
          url_.host = "";
          if (slash()) {
            state = State::FileSlash;
          } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (!starts_query_or_fragment(c, eof, state) && !eof) {
              url_.query.reset();
              shorten(url_);
              state = State::Path;
              --p;
            }
          } else {
            state = State::Path;
            --p;
          }
          break;
        case State::FileSlash:
          if (slash()) {
            state = State::FileHost;
          } else {
            if (base_ && base_->scheme == "file") url_.host = base_->host;
            state = State::Path;
            --p;
          }
          break;
        case State::FileHost:
          if (eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (buffer.empty()) {
              url_.host = "";
            } else {
              auto host = parse_host(buffer, true, error);
              if (!host) return std::nullopt;
              // "localhost" is stored as the empty host, so both spellings give the same href.
              url_.host = *host == "localhost" ? "" : *host;
              buffer.clear();
            }
            state = State::PathStart;
          } else {
            buffer += c;
          }
          break;
        case State::PathStart:
          if (url_.is_special()) {
            state = State::Path;
            if (!slash() || eof) --p;
          } else if (!starts_query_or_fragment(c, eof, state) && !eof) {
            state = State::Path;
            if (c != '/') --p;
          }
          break;
        case State::Path:
          if (eof || slash() || c == '?' || c == '#') {
            if (double_dot(buffer)) {
              shorten(url_);
              // A ".." at the very end adds an empty segment to keep the closing slash: "/a/b/.."
              // becomes "/a/". With a slash behind it, the following segment does that.
              if (!slash()) url_.path.emplace_back();
            } else if (single_dot(buffer)) {
              if (!slash()) url_.path.emplace_back();
            } else {
              url_.path.push_back(buffer);
            }
            buffer.clear();
            starts_query_or_fragment(c, eof, state);
          } else {
            encode_into(buffer, c, EncodeSet::Path);
          }
          break;
        case State::OpaquePath:
          if (!starts_query_or_fragment(c, eof, state) && !eof) {
            encode_into(*url_.opaque_path, c, EncodeSet::C0);
          }
          break;
        case State::Query:
          if ((c == '#' && !eof) || eof) {
            // The query is kept raw until its end and encoded in one go; an apostrophe is escaped
            // for special schemes alone.
            for (char b : buffer) {
              encode_into(*url_.query, b, url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            buffer.clear();
            if (!eof) {
              url_.fragment = "";
              state = State::Fragment;
            }
          } else {
            buffer += c;
          }
          break;
        case State::Fragment:
          // A further "#" is ordinary text here, as the Fragment set does not hold it.
          if (!eof) encode_into(*url_.fragment, c, EncodeSet::Fragment);
          break;
      }
      // Tested after the switch, so a state that stepped back at the end gives the next one its
      // own pass with `eof`.
      if (p >= size) break;
    }
    return url_;
  }

 private:
  // Needs a base, which NoScheme and the Scheme branch leading to Relative have checked.
  void copy_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // "?" opens the query and "#" the fragment, wherever a path may end.
  bool starts_query_or_fragment(char c, bool eof, State& state) {
    if (eof || (c != '?' && c != '#')) return false;
    if (c == '?') {
      url_.query = "";
      state = State::Query;
    } else {
      url_.fragment = "";
      state = State::Fragment;
    }
    return true;
  }

  // Returns nullopt_t so that run can store the message and leave in one statement.
  std::nullopt_t fail(std::string& error, const char* why) {
    error = why;
    return std::nullopt;
  }

  std::string s_;
  // Borrowed and possibly null; it must stay alive until run returns.
  const Url* base_;
  Url url_;
};

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

// A slash goes before each segment, so {"a", ""} gives "/a/" and an empty list gives an empty
// string.
std::string Url::path_text() const {
  if (opaque_path) return *opaque_path;
  std::string out;
  for (const auto& seg : path) out += "/" + seg;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // A password alone is enough, which gives ":secret@" with nothing before the colon.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";
  }
  out += path_text();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Both pointers may be null. The error text is written on failure and left alone on success.
std::optional<Url> parse_url(std::string_view input, const Url* base, std::string* error) {
  std::string why;
  auto url = Parser(input, base).run(why);
  if (!url && error) *error = why;
  return url;
}

// Form encoding differs from percent_encode_unreserved: a space becomes "+", "*" stays and "~" is
// escaped. A literal "+" becomes "%2B", so the two remain distinct.
std::string form_urlencode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace core
