#pragma once

// Semantic versions (SemVer 2.0.0): "1.2.0", "1.2.0-beta.1+build.5".

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // dot-separated pre-release identifiers, "" when none
  std::string build;  // dot-separated build metadata, "" when none

  // Every part equal, build metadata included: 1.2.0+5 is not 1.2.0.
  bool operator==(const SemVer&) const = default;
};

struct SemVerError {
  std::string message;
};

// The whole text must be a version; nothing is trimmed. On failure
// `error`, when given, says what was wrong and where.
std::optional<SemVer> parse_semver(std::string_view text, SemVerError* error = nullptr);

// Precedence: numbers, then pre-release (a release outranks its
// pre-releases; numeric identifiers below alphanumeric ones, numbers by
// value, text by bytes, a shorter list of equal identifiers first). Build
// metadata does not count.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

std::string to_string(const SemVer& v);

// A version as people and release sources write it: white space around it
// removed, then one leading "v" or "V".
std::string_view strip_version_text(std::string_view text);

}  // namespace core
