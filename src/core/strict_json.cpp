/*
 * Reads JSON text strictly, one value at a time, straight into typed fields. The public readers
 * first call peek_kind, which skips white space and looks at one character, and then either
 * consume the value through read_scalar and the parse functions or report a type mismatch through
 * fail_unexpected. They share pos_, the next byte to take, and error_, which keeps the first
 * failure and makes later calls return false. read_struct builds records from the object and array
 * steps, and read_parsed runs the same readers over a value that was already parsed, by writing it
 * out as text first.
 */
#include "core/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.hpp"

namespace core::strict_json {

namespace {

// Unknown members are read over recursively; a bound keeps a hostile file
// from exhausting the stack.
constexpr int kMaxDepth = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is not a hex digit, which parse_hex4 takes as a bad escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string as a debugging aid shows it: quoted, with quotes, backslashes
// and control characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Compared as unsigned, because a plain char may be negative for bytes from 0x80 up and would
    // then pass for a control character. Those bytes are copied as they are.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char digits[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += digits[c >> 4];
          out += digits[c & 0xF];
          out += "}";
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// Plain decimal notation with at least one fractional digit: 14 as "14.0",
// 1e20 as "100000000000000000000.0".
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Fixed notation has no exponent to shorten it: the largest double takes 309 digits and the
  // smallest ones over 300 decimals, which still fit here.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

// One scalar value as read, with type telling which member counts. A number is Signed only when it
// is below zero, so Unsigned covers zero and up, whichever way it was written. The members that
// type does not select keep their defaults.
struct Reader::Scalar {
  enum Type { Null, Bool, Unsigned, Signed, Float, String } type = Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;

  // Meant for the three number types. Integers beyond 2^53 may be rounded: 9007199254740993
  // becomes 9007199254740992.
  double as_double() const {
    switch (type) {
      case Unsigned: return static_cast<double>(u);
      case Signed: return static_cast<double>(i);
      default: return f;
    }
  }

  std::string describe() const {
    switch (type) {
      case Null: return "null";
      case Bool: return std::string("boolean `") + (b ? "true" : "false") + "`";
      case Unsigned: return "integer `" + std::to_string(u) + "`";
      case Signed: return "integer `" + std::to_string(i) + "`";
      case Float: return "floating point `" + float_text(f) + "`";
      case String: return "string " + debug_quoted(s);
    }
    return {};
  }
};

std::string Error::text() const {
  if (!has_position) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Reader::Reader(std::string_view text) : text_(text) {}

// The first failure wins: a later one is dropped, so callers may report on the way out without
// hiding the cause. Returns false in either case, which lets callers return the call itself.
bool Reader::fail_at(std::string message, std::size_t index) {
  if (error_) return false;
  index = std::min(index, text_.size());
  Error e;
  e.message = std::move(message);
  e.line = 1;
  std::size_t line_start = 0;
  // Line and column are worked out only now, by rescanning the text, so that normal reading need
  // not track them. For an x after a newline and two spaces, fail_peek passes the index just past
  // the x, which gives column 3.
  for (std::size_t k = 0; k < index; ++k) {
    if (text_[k] == '\n') {
      ++e.line;
      line_start = k + 1;
    }
  }
  e.column = index - line_start;
  error_ = std::move(e);
  return false;
}

bool Reader::fail(std::string message) { return fail_at(std::move(message), pos_); }

// The reader has looked at the character at pos_ without taking it.
bool Reader::fail_peek(std::string message) { return fail_at(std::move(message), pos_ + 1); }

// Points at the end of the text, wherever pos_ stands.
bool Reader::fail_eof(std::string_view what) {
  return fail_at("EOF while parsing " + std::string(what), text_.size());
}

// Leaves pos_ on the character it hands back. At the end of the text c is not set, so callers must
// test the result before using it.
bool Reader::skip_ws_peek(char& c) {
  while (pos_ < text_.size()) {
    c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    ++pos_;
  }
  return false;
}

// Judges by the first character alone: "nope" is classified as Null here and fails only when
// parse_literal reads it.
bool Reader::peek_kind(Kind& kind) {
  if (error_) return false;
  char c;
  if (!skip_ws_peek(c)) return fail_eof("a value");
  switch (c) {
    case '{': kind = Kind::Object; return true;
    case '[': kind = Kind::Array; return true;
    case '"': kind = Kind::String; return true;
    case 't': case 'f': kind = Kind::Bool; return true;
    case 'n': kind = Kind::Null; return true;
    default:
      if (c == '-' || is_digit(c)) {
        kind = Kind::Number;
        return true;
      }
      return fail_peek("expected value");
  }
}

// Expects pos_ at the first letter. What follows the word is not checked: in "truex" the x is left
// for the next separator check or finish to refuse.
bool Reader::parse_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return fail_eof("a value");
    if (text_[pos_] != expected) return fail_peek("expected ident");
    ++pos_;
  }
  return true;
}

// Takes exactly four hex digits, starting at pos_ after the "u". On failure out holds a partial
// value.
bool Reader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail_eof("a string");
    const int h = hex_value(text_[pos_]);
    if (h < 0) return fail_peek("invalid escape");
    out = out * 16 + static_cast<std::uint32_t>(h);
    ++pos_;
  }
  return true;
}

// Expects pos_ on the opening quote, as peek_kind leaves it, and ends just past the closing one.
// After a failure out may hold the part decoded so far.
bool Reader::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // opening quote
  while (true) {
    if (pos_ >= text_.size()) return fail_eof("a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      // Plain ASCII up to the next quote, escape or control character in one step.
      std::size_t end = pos_;
      while (end < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[end]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++end;
      }
      if (end > pos_) {
        out.append(text_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      // An empty run means that a byte from 0x80 up stands here. It is checked and copied as one
      // whole sequence, so the raw text cannot bring malformed UTF-8 into the result.
      const std::size_t n = utf8_sequence_length(text_, pos_);
      if (n == 0) return fail_peek("invalid unicode code point");
      out.append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) return fail_eof("a string");
    const char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        ++pos_;
        std::uint32_t cp;
        if (!parse_hex4(cp)) return false;
        // A low surrogate has no meaning without a high one before it.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= text_.size()) return fail_eof("a string");
          if (text_[pos_] != '\\') return fail("unexpected end of hex escape");
          ++pos_;
          if (pos_ >= text_.size()) return fail_eof("a string");
          if (text_[pos_] != 'u') return fail("unexpected end of hex escape");
          ++pos_;
          std::uint32_t low;
          if (!parse_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        continue;  // pos_ already past the escape
      }
      default:
        return fail_peek("invalid escape");
    }
    ++pos_;
  }
}

// Walks the JSON grammar first and converts afterwards, because from_chars alone would accept
// forms that JSON forbids, such as 01 or "1.". Expects pos_ on a "-" or a digit.
bool Reader::parse_number(Scalar& out) {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  // Checks without consuming. It is used after the sign, the point and the exponent mark, where at
  // least one digit must follow.
  auto need_digit = [&]() {
    if (pos_ >= text_.size()) return fail_eof("a value");
    if (!is_digit(text_[pos_])) return fail_peek("invalid number");
    return true;
  };
  auto digits = [&]() {
    std::size_t n = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_, ++n;
    return n;
  };
  if (!need_digit()) return false;
  std::size_t int_digits;
  // A leading zero must be the whole integer part, so 0.5 passes and 05 fails at the 5.
  if (text_[pos_] == '0') {
    ++pos_;
    int_digits = 1;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return fail_peek("invalid number");
  } else {
    int_digits = digits();
  }
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (!need_digit()) return false;
    digits();
    is_float = true;
  }
  long long exponent = 0;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    bool exp_negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) exp_negative = text_[pos_++] == '-';
    if (!need_digit()) return false;
    const std::size_t exp_start = pos_;
    digits();
    // Stops adding digits once the value reaches 100000, far outside the range of a double, so a
    // very long exponent cannot overflow the counter.
    for (std::size_t k = exp_start; k < pos_ && exponent < 100000; ++k) exponent = exponent * 10 + (text_[k] - '0');
    if (exp_negative) exponent = -exponent;
    is_float = true;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (!is_float) {
    if (negative) {
      std::int64_t v;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        // "-0" lands here with v equal to 0 and is stored as Unsigned, so the unsigned readers
        // accept it.
        out.type = v < 0 ? Scalar::Signed : Scalar::Unsigned;
        out.i = v;
        out.u = v < 0 ? 0 : static_cast<std::uint64_t>(v);
        return true;
      }
    } else {
      std::uint64_t v;
      auto r = std::from_chars(first, last, v);
      // 18446744073709551615 still fits. One more fails this test and goes on as a double, which
      // read_u64 then refuses as a floating point value.
      if (r.ec == std::errc() && r.ptr == last) {
        out.type = Scalar::Unsigned;
        out.u = v;
        return true;
      }
    }
    // Integers beyond 64 bits are read as floating point.
  }
  double d;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range either way; only a value too large is an error, one too
    // small is zero. Its magnitude is the position of its first significant
    // digit relative to the decimal point, plus the exponent.
    long long lead = 0;
    std::size_t k = start + (negative ? 1 : 0);
    for (; k < text_.size() && (is_digit(text_[k]) || text_[k] == '.'); ++k) {
      if (text_[k] == '.') continue;
      if (text_[k] != '0') break;
      ++lead;
    }
    // 1e400 gives 1 - 0 + 400 = 401 and is too large. 0.001e-400 has three leading zeros and gives
    // 1 - 3 - 400 = -402, so it becomes zero and keeps its sign.
    const long long magnitude = static_cast<long long>(int_digits) - lead + exponent;
    if (magnitude > 0) return fail("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != last) {
    return fail("invalid number");
  }
  out.type = Scalar::Float;
  out.f = d;
  return true;
}

// Sets the type before the value is parsed, so out means something only when the call returns
// true.
bool Reader::read_scalar(Scalar& out) {
  if (error_) return false;
  char c;
  if (!skip_ws_peek(c)) return fail_eof("a value");
  // Clears what an earlier read left, since the parse functions fill in only the members they
  // need.
  out = Scalar{};
  switch (c) {
    case '"': out.type = Scalar::String; return parse_string(out.s);
    case 't': out.type = Scalar::Bool; out.b = true; return parse_literal("true");
    case 'f': out.type = Scalar::Bool; out.b = false; return parse_literal("false");
    case 'n': out.type = Scalar::Null; return parse_literal("null");
    default:
      if (c == '-' || is_digit(c)) return parse_number(out);
      return fail_peek("expected value");
  }
}

// An object or array is reported at its opening bracket without being read. A scalar is read first
// so that the message can show it, and if it is malformed, that failure is reported instead of the
// type mismatch.
bool Reader::fail_unexpected(std::string_view expected) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  const std::string tail = ", expected " + std::string(expected);
  if (kind == Kind::Object) return fail_peek("invalid type: map" + tail);
  if (kind == Kind::Array) return fail_peek("invalid type: sequence" + tail);
  Scalar v;
  if (!read_scalar(v)) return false;
  return fail("invalid type: " + v.describe() + tail);
}

bool Reader::read_string(std::string& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::String) return fail_unexpected("a string");
  return parse_string(out);
}

// out changes only on success: null empties it before the rest of the word is checked, but a
// string goes through a local first.
bool Reader::read_optional_string(std::optional<std::string>& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind == Kind::Null) {
    out.reset();
    return parse_literal("null");
  }
  std::string s;
  if (!read_string(s)) return false;
  out = std::move(s);
  return true;
}

bool Reader::read_bool(bool& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Bool) return fail_unexpected("a boolean");
  Scalar v;
  if (!read_scalar(v)) return false;
  out = v.b;
  return true;
}

namespace {
// Range check shared by the unsigned readers; gives the failure text or
// nothing.
template <class T>
std::optional<std::string> unsigned_failure(const std::string& desc, bool is_float, bool negative,
                                            std::uint64_t u, std::string_view name) {
  // Any number written with a point or an exponent counts as a float, so 1.0 is refused for an
  // integer field even though its value is whole. Out of range integers get "invalid value"
  // instead.
  if (is_float) return "invalid type: " + desc + ", expected " + std::string(name);
  if (negative || u > std::numeric_limits<T>::max()) return "invalid value: " + desc + ", expected " + std::string(name);
  return std::nullopt;
}
}  // namespace

bool Reader::read_u32(std::uint32_t& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Number) return fail_unexpected("u32");
  Scalar v;
  if (!read_scalar(v)) return false;
  // The range is tested before the cast below, which would otherwise cut 4294967296 down to 0.
  if (auto f = unsigned_failure<std::uint32_t>(v.describe(), v.type == Scalar::Float, v.type == Scalar::Signed, v.u, "u32")) {
    return fail(*f);
  }
  out = static_cast<std::uint32_t>(v.u);
  return true;
}

bool Reader::read_optional_u32(std::optional<std::uint32_t>& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind == Kind::Null) {
    out.reset();
    return parse_literal("null");
  }
  std::uint32_t v;
  if (!read_u32(v)) return false;
  out = v;
  return true;
}

bool Reader::read_u64(std::uint64_t& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Number) return fail_unexpected("u64");
  Scalar v;
  if (!read_scalar(v)) return false;
  // For 64 bits the upper limit cannot be exceeded by u, so only the float and negative tests can
  // fail.
  if (auto f = unsigned_failure<std::uint64_t>(v.describe(), v.type == Scalar::Float, v.type == Scalar::Signed, v.u, "u64")) {
    return fail(*f);
  }
  out = v.u;
  return true;
}

bool Reader::read_i32(std::int32_t& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Number) return fail_unexpected("i32");
  Scalar v;
  if (!read_scalar(v)) return false;
  if (v.type == Scalar::Float) return fail("invalid type: " + v.describe() + ", expected i32");
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  // The member must be picked by type: 3000000000 is Unsigned and leaves i at 0, so testing i
  // alone would let it through as 0.
  const bool in_range = v.type == Scalar::Unsigned ? v.u <= static_cast<std::uint64_t>(hi) : (v.i >= lo && v.i <= hi);
  if (!in_range) return fail("invalid value: " + v.describe() + ", expected i32");
  out = static_cast<std::int32_t>(v.type == Scalar::Unsigned ? static_cast<std::int64_t>(v.u) : v.i);
  return true;
}

// Takes integers as well, converted to double.
bool Reader::read_f64(double& out) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Number) return fail_unexpected("f64");
  Scalar v;
  if (!read_scalar(v)) return false;
  out = v.as_double();
  return true;
}

// Steps over one byte without looking at it, so a call that does not follow a successful peek_kind
// would swallow something else.
bool Reader::begin_object() {
  if (error_) return false;
  ++pos_;
  return true;
}

// Leaves pos_ just past the key, or past the "}" when done is set. An empty object ends on the
// first call, before any comma is expected.
bool Reader::next_key(bool first, std::string& key, bool& done) {
  if (error_) return false;
  done = false;
  char c;
  if (!skip_ws_peek(c)) return fail_eof("an object");
  if (c == '}') {
    ++pos_;
    done = true;
    return true;
  }
  if (!first) {
    if (c != ',') return fail_peek("expected `,` or `}`");
    ++pos_;
    if (!skip_ws_peek(c)) return fail_eof("a value");
    // The "}" is caught here to name the trailing comma; the test below would only complain about
    // the key.
    if (c == '}') return fail_peek("trailing comma");
  }
  if (c != '"') return fail_peek("key must be a string");
  return parse_string(key);
}

bool Reader::key_colon() {
  if (error_) return false;
  char c;
  if (!skip_ws_peek(c)) return fail_eof("an object");
  if (c != ':') return fail_peek("expected `:`");
  ++pos_;
  return true;
}

bool Reader::begin_array() { return begin_object(); }

// Leaves pos_ on the first character of the element, for the caller to read.
bool Reader::next_element(bool first, bool& done) {
  if (error_) return false;
  done = false;
  char c;
  if (!skip_ws_peek(c)) return fail_eof("a list");
  if (c == ']') {
    ++pos_;
    done = true;
    return true;
  }
  // No separator is due before the first element. In "[,1]" the comma therefore reaches the value
  // reader, which fails with "expected value".
  if (first) return true;
  if (c != ',') return fail_peek("expected `,` or `]`");
  ++pos_;
  if (!skip_ws_peek(c)) return fail_eof("a value");
  if (c == ']') return fail_peek("trailing comma");
  return true;
}

// Keeps to the same syntax checks as a real read, so a malformed value fails even under an unknown
// name. Duplicate names inside it are not noticed.
bool Reader::skip_value_at(int depth) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind == Kind::Object || kind == Kind::Array) {
    // The outermost container has depth 0, so 128 nested levels pass and the 129th fails. The
    // count starts afresh with each skip_value call, whatever depth the value itself has in the
    // document.
    if (depth >= kMaxDepth) return fail_peek("recursion limit exceeded");
    bool done = false;
    if (kind == Kind::Object) {
      begin_object();
      std::string key;
      for (bool first = true;; first = false) {
        if (!next_key(first, key, done)) return false;
        if (done) return true;
        if (!key_colon() || !skip_value_at(depth + 1)) return false;
      }
    }
    begin_array();
    for (bool first = true;; first = false) {
      if (!next_element(first, done)) return false;
      if (done) return true;
      if (!skip_value_at(depth + 1)) return false;
    }
  }
  Scalar v;
  return read_scalar(v);
}

bool Reader::skip_value() { return skip_value_at(0); }

bool Reader::read_array(std::string_view expected, const std::function<bool(std::size_t)>& element) {
  Kind kind;
  if (!peek_kind(kind)) return false;
  if (kind != Kind::Array) return fail_unexpected(expected);
  begin_array();
  bool done = false;
  for (std::size_t index = 0;; ++index) {
    if (!next_element(index == 0, done)) return false;
    if (done) return true;
    // An element callback that leaves part of its value unread makes the next next_element call
    // fail, as it finds no comma or bracket there.
    if (!element(index)) return false;
  }
}

bool Reader::finish() {
  if (error_) return false;
  char c;
  if (skip_ws_peek(c)) return fail_peek("trailing characters");
  return true;
}

// In both forms read_field is called at most once per field, with pos_ before the value, and must
// consume exactly that value. After a failure, present shows the fields read up to then.
bool read_struct(Reader& reader, std::string_view struct_name, std::span<const FieldSpec> fields,
                 const std::function<bool(std::size_t)>& read_field, std::vector<bool>& present) {
  present.assign(fields.size(), false);
  Kind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind == Kind::Object) {
    reader.begin_object();
    std::string key;
    bool done = false;
    for (bool first = true;; first = false) {
      if (!reader.next_key(first, key, done)) return false;
      if (done) break;
      // fields.size() stands for "not a known name" and is tested below.
      std::size_t index = fields.size();
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].name == key) {
          index = k;
          break;
        }
      }
      // Tested before the colon is taken, so the position is the end of the repeated key. Repeated
      // unknown names are not tracked and pass.
      if (index < fields.size() && present[index]) return reader.fail("duplicate field `" + key + "`");
      if (!reader.key_colon()) return false;
      if (index == fields.size()) {
        if (!reader.skip_value()) return false;
        continue;
      }
      if (!read_field(index)) return false;
      present[index] = true;
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      // Runs once the closing brace is read, and names the first missing field in declaration
      // order.
      if (!present[k] && fields[k].required_in_object) {
        return reader.fail("missing field `" + std::string(fields[k].name) + "`");
      }
    }
    return true;
  }
  if (kind == Kind::Array) {
    reader.begin_array();
    bool done = false;
    std::size_t index = 0;
    for (;; ++index) {
      if (!reader.next_element(index == 0, done)) return false;
      if (done) break;
      // An element is waiting but no field is left for it, so the failure points at its first
      // character.
      if (index == fields.size()) return reader.fail_ahead("trailing characters");
      if (!read_field(index)) return false;
      present[index] = true;
    }
    // The array may stop early if the remaining fields are optional in this form. With three
    // fields and two elements given, a required third fails with "invalid length 2"; otherwise it
    // just stays false in present.
    for (std::size_t k = index; k < fields.size(); ++k) {
      if (fields[k].required_in_array) {
        return reader.fail("invalid length " + std::to_string(k) + ", expected " + std::string(struct_name) +
                           " with " + std::to_string(fields.size()) + " elements");
      }
    }
    return true;
  }
  return reader.fail_unexpected(struct_name);
}

namespace {
template <class Json>
std::optional<Error> read_parsed_impl(const Json& value, const std::function<bool(Reader&)>& read) {
  // The reader only views this string, so it must stay alive until the reading is done. With the
  // replace handler, invalid UTF-8 in the value is substituted, where the default handler would
  // throw.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  Reader reader(text);
  // A read callback may return false only after the reader has recorded a failure, because error()
  // below dereferences the stored one.
  if (read(reader) && reader.finish()) return std::nullopt;
  Error e = reader.error();
  // The line and column refer to the temporary text, which the caller has not seen.
  e.has_position = false;
  return e;
}
}  // namespace

std::optional<Error> read_parsed(const nlohmann::json& value, const std::function<bool(Reader&)>& read) {
  return read_parsed_impl(value, read);
}

std::optional<Error> read_parsed(const nlohmann::ordered_json& value, const std::function<bool(Reader&)>& read) {
  return read_parsed_impl(value, read);
}

}  // namespace core::strict_json
