#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace core::strict_json {

// A reading failure: the message, and where the reader stood when it failed
// (1-based line; column = bytes read on that line, so the column of the
// character it stopped at).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  bool has_position = true;

  // message + " at line L column C" (the message alone without position).
  std::string text() const;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

// A pull reader over JSON text that stops at the first problem, keeps its
// position for the message, and reads values into typed fields with the
// failure texts our configuration files document ("invalid type: …",
// "duplicate field `…`", "missing field `…`", "invalid length …").
//
// Every reading call returns false on failure; error() then holds the
// failure and every later call fails too.
class Reader {
 public:
  explicit Reader(std::string_view text);

  const Error& error() const { return *error_; }
  bool failed() const { return error_.has_value(); }

  // Skips white space and classifies the next value without consuming it.
  bool peek_kind(Kind& kind);

  // Typed values. What each takes is named in the "expected" part of a
  // failure: "a string", "a boolean", "u32", "u64", "i32", "f64".
  bool read_string(std::string& out);
  bool read_optional_string(std::optional<std::string>& out);  // null: absent
  bool read_bool(bool& out);
  bool read_u32(std::uint32_t& out);
  bool read_optional_u32(std::optional<std::uint32_t>& out);
  bool read_u64(std::uint64_t& out);
  bool read_i32(std::int32_t& out);
  bool read_f64(double& out);

  // Reads over one value of any shape.
  bool skip_value();

  // A JSON array; `element` is called with the reader at each element and
  // must read it whole. `expected` names the thing in a type failure.
  bool read_array(std::string_view expected, const std::function<bool(std::size_t index)>& element);

  // Checks that nothing but white space follows ("trailing characters").
  bool finish();

  // Fails at the current position (the last character read) with `message`.
  bool fail(std::string message);
  // Fails pointing at the next character, which the reader has looked at
  // (after peek_kind or next_element) but not taken.
  bool fail_ahead(std::string message) { return fail_peek(std::move(message)); }
  // Fails with "invalid type: <what the next value is>, expected <expected>",
  // reading over the value when it is a scalar.
  bool fail_unexpected(std::string_view expected);

  // Lower-level object and array steps. begin_* consume the opening
  // bracket (the caller has peeked it); next_* handle the separators and
  // set `done` once the closing bracket has been read; `first` is true for
  // the first call after begin_*. next_key reads the key only, key_colon
  // the ":" after it, so that a failure about the key points at the key.
  bool begin_object();
  bool next_key(bool first, std::string& key, bool& done);
  bool key_colon();
  bool begin_array();
  bool next_element(bool first, bool& done);

 private:
  struct Scalar;

  bool skip_ws_peek(char& c);  // false at end of text (no failure set)
  bool fail_at(std::string message, std::size_t index);
  bool fail_peek(std::string message);
  bool fail_eof(std::string_view what);
  bool read_scalar(Scalar& out);
  bool parse_string(std::string& out);
  bool parse_number(Scalar& out);
  bool parse_literal(std::string_view word);
  bool parse_hex4(std::uint32_t& out);
  bool skip_value_at(int depth);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<Error> error_;
};

// One field of a record read by read_struct.
struct FieldSpec {
  std::string_view name;
  bool required_in_object = false;  // missing member fails the read
  bool required_in_array = false;   // positional form ending before it fails
};

// Reads a record given as an object (members by name, in any order, unknown
// names read over and ignored, a known name twice fails) or positionally as
// an array of the field values in declaration order. `read_field(i)` reads
// the value of field i; `present` receives which fields were given.
// `struct_name` is used in messages ("struct AppConfig").
bool read_struct(Reader& reader, std::string_view struct_name, std::span<const FieldSpec> fields,
                 const std::function<bool(std::size_t index)>& read_field, std::vector<bool>& present);

// Runs `read` over an already parsed value with the same rules as over text
// (it is written out compactly and read back); failures carry no position.
// Names cannot repeat in a parsed value, so that failure never arises here.
std::optional<Error> read_parsed(const nlohmann::json& value, const std::function<bool(Reader&)>& read);
std::optional<Error> read_parsed(const nlohmann::ordered_json& value, const std::function<bool(Reader&)>& read);

}  // namespace core::strict_json
