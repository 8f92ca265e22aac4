#include "updater/download/url_policy.hpp"

#include "core/text.hpp"
#include "updater/errors.hpp"

namespace updater::download {

namespace {

bool ends_with_subdomain_of(const std::string& host, const std::string& domain) {
  return host.size() > domain.size() + 1 && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_github_asset_host(const std::string& host, const net::NetworkSettings& s) {
  if (host == core::ascii_lower(s.github_site_host)) return true;
  for (const auto& h : s.github_asset_hosts) {
    if (host == core::ascii_lower(h)) return true;
  }
  return false;
}

// The raw text for a parse failure's detail: cut before its query, and
// without a "user:password@" part, so no credential reaches a message.
std::string unparsed_detail(std::string_view text) {
  std::string cut(text.substr(0, text.find('?')));
  const auto scheme_end = cut.find("://");
  const std::size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const auto authority_end = cut.find_first_of("/\\#", authority);
  const auto at = cut.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end - 1);
  if (at != std::string::npos && at >= authority && (authority_end == std::string::npos || at < authority_end)) {
    cut.erase(authority, at + 1 - authority);
  }
  return cut;
}

}  // namespace

std::string sanitize_url(const core::Url& url) { return url.scheme + "://" + url.host.value_or("") + url.path_text(); }

bool is_mirror_chyan_download_host(std::string_view host, const net::NetworkSettings& s) {
  const std::string h = core::ascii_lower(host);
  if (h.empty()) return false;
  const std::string base = core::ascii_lower(s.mirror_chyan_base_domain);
  return h == base || h == core::ascii_lower(s.mirror_chyan_site_host) || ends_with_subdomain_of(h, base);
}

core::Result<core::Url> validate_download_url(std::string_view text, const net::NetworkSettings& s) {
  std::string why;
  auto url = core::parse_url(text, nullptr, &why);
  if (!url) {
    return errors::with_detail(errors::app_error("updateDownloadUrlInvalid", "下载地址格式无效：" + why), "url",
                               unparsed_detail(text));
  }
  if (!url->host || url->host->empty()) return errors::app_error("updateDownloadUrlInvalid", "下载地址缺少主机名");
  if (url->scheme != "https") {
    return errors::with_detail(errors::app_error("updateDownloadUrlInvalid", "下载地址必须使用 HTTPS"), "url",
                               sanitize_url(*url));
  }
  const std::string& host = *url->host;
  if (!is_github_asset_host(host, s) && !is_mirror_chyan_download_host(host, s)) {
    return errors::with_detail(errors::app_error("updateDownloadUrlNotAllowed", "下载地址不在允许列表中"), "url",
                               sanitize_url(*url));
  }
  return *url;
}

bool direct_url_matches_source(std::string_view text, DownloadSourceUsed source, const net::NetworkSettings& s) {
  auto url = core::parse_url(text);
  if (!url || !url->host || url->host->empty()) return false;
  if (source == DownloadSourceUsed::MirrorChyan) return is_mirror_chyan_download_host(*url->host, s);
  return is_github_asset_host(*url->host, s) || ends_with_subdomain_of(*url->host, core::ascii_lower(s.github_site_host));
}

}  // namespace updater::download
