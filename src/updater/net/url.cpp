#include "updater/net/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/text.hpp"
#include "core/url.hpp"

namespace updater::net {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

std::string part(CURLU* h, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(h, which, &out, 0) != CURLUE_OK || !out) return {};
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text, std::string* error) {
  UrlHandle h(curl_url());
  if (!h) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  if (text.find('\0') != std::string_view::npos) {
    if (error) *error = "URL contains a NUL byte";
    return std::nullopt;
  }
  std::string owned(text);
  CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    if (error) *error = curl_url_strerror(rc);
    return std::nullopt;
  }
  return from_handle(h.get());
}

std::optional<Url> Url::resolve(const Url& base, std::string_view reference, std::string* error) {
  UrlHandle h(curl_url());
  if (!h || curl_url_set(h.get(), CURLUPART_URL, base.text_.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    if (error) *error = "base URL unusable";
    return std::nullopt;
  }
  if (reference.find('\0') != std::string_view::npos) {
    if (error) *error = "URL contains a NUL byte";
    return std::nullopt;
  }
  std::string owned(reference);
  CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    if (error) *error = curl_url_strerror(rc);
    return std::nullopt;
  }
  return from_handle(h.get());
}

Url Url::from_handle(void* handle) {
  auto* h = static_cast<CURLU*>(handle);
  Url u;
  u.text_ = part(h, CURLUPART_URL);
  u.scheme_ = core::ascii_lower(part(h, CURLUPART_SCHEME));
  u.host_ = core::ascii_lower(part(h, CURLUPART_HOST));
  u.path_ = part(h, CURLUPART_PATH);
  u.query_ = part(h, CURLUPART_QUERY);
  std::string port = part(h, CURLUPART_PORT);
  if (!port.empty()) u.port_ = std::stoi(port);
  return u;
}

std::string Url::sanitized() const { return scheme_ + "://" + host_ + path_; }

Url Url::with_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) const {
  // Composed as text and parsed again: setting the query part alone would
  // have the library lower-case the escapes.
  const auto hash = text_.find('#');
  std::string head = text_.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? "" : text_.substr(hash);
  bool has_query = head.find('?') != std::string::npos;
  for (const auto& [name, value] : pairs) {
    head += has_query && head.back() != '?' ? '&' : '?';
    has_query = true;
    head += form_encode(name);
    head += '=';
    head += form_encode(value);
  }
  if (auto url = parse(head + fragment)) return *url;
  return *this;
}

std::string form_encode(std::string_view text) { return core::form_urlencode(text); }

}  // namespace updater::net
