#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace updater::net {

// An absolute URL as we hand it to the transfer library: parsed once here
// and serialised back, so that the library never sees text we did not read
// ourselves.
class Url {
 public:
  // Parses an absolute URL. A failure carries the parser's description.
  static std::optional<Url> parse(std::string_view text, std::string* error = nullptr);
  // Resolves `reference` (absolute, or relative like a "Location" value)
  // against `base`.
  static std::optional<Url> resolve(const Url& base, std::string_view reference, std::string* error = nullptr);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case, empty when none
  const std::string& path() const { return path_; }
  std::optional<int> port() const { return port_; }     // only when written
  const std::string& query() const { return query_; }   // without "?"

  // Scheme, "://", host and path: user, password, port, query and fragment
  // left out, so that no credential carried in an address reaches a message.
  std::string sanitized() const;

  // A copy with these pairs appended to the query, each form-encoded.
  Url with_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) const;

 private:
  // Reads the parts of a parsed library handle (a CURLU*).
  static Url from_handle(void* handle);

  std::string text_, scheme_, host_, path_, query_;
  std::optional<int> port_;
};

// application/x-www-form-urlencoded form of one name or value: ASCII letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

}  // namespace updater::net
