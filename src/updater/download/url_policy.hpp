#pragma once

// The one policy every package address passes, redirect targets included:
// a WHATWG URL with a host, HTTPS, and a host of the download allow-list.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/url.hpp"
#include "updater/net/settings.hpp"
#include "updater/types.hpp"

namespace updater::download {

// The parsed address, unchanged; "updateDownloadUrlInvalid" or
// "updateDownloadUrlNotAllowed" otherwise.
core::Result<core::Url> validate_download_url(std::string_view text, const net::NetworkSettings& settings);

// The MirrorChyan base domain, its site host, or any sub-domain of it.
bool is_mirror_chyan_download_host(std::string_view host, const net::NetworkSettings& settings);

// Whether a stored address belongs to `source` (its scheme plays no part).
bool direct_url_matches_source(std::string_view text, DownloadSourceUsed source,
                               const net::NetworkSettings& settings);

// Scheme, "://", host and path: no credentials, port, query or fragment.
std::string sanitize_url(const core::Url& url);

}  // namespace updater::download
