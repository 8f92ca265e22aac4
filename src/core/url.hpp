#pragma once

// URLs as the WHATWG URL Standard parses them, for the subset a download
// needs: special and other schemes, "\" as "/" in special URLs, tab and
// line breaks dropped, dot segments ("%2e" too), the percent-encode sets,
// ASCII domains, IPv4 (with hex and octal parts) and IPv6 hosts, relative
// references and serialisation. Addresses from release data and "Location"
// headers are read here once; what goes on to the transfer library is our
// serialisation, so both sides agree on the host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct Url {
  std::string scheme;  // lower case, no ":"
  std::string username, password;  // percent-encoded
  // Serialised host: a lower-case domain, a dotted IPv4 address, "[…]" for
  // IPv6, or an opaque host; "" for a file URL's empty host; none when the
  // URL has no authority.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // segments, percent-encoded
  std::optional<std::string> opaque_path;  // "mailto:x"-like URLs
  std::optional<std::string> query, fragment;  // without "?" and "#"

  bool is_special() const;
  // The whole URL, serialised.
  std::string href() const;
  // "/a/b" (or the opaque path).
  std::string path_text() const;

  bool operator==(const Url&) const = default;
};

// Parses `input` (absolute, or relative to `base`). On failure `error`,
// when given, says why.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr, std::string* error = nullptr);

// One name or value in application/x-www-form-urlencoded form: ASCII
// letters, digits and "*-._" stay, a space becomes "+", other bytes "%XX".
std::string form_urlencode(std::string_view text);

}  // namespace core
