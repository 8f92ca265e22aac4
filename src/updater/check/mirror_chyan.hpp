#pragma once

// The MirrorChyan mirror service's latest-release API. The user's access
// key is a credential: it goes out only as the "cdk" query value and is put
// into no message, detail or log line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/net/http.hpp"
#include "updater/platform.hpp"

namespace updater::check {

struct MirrorChyanApiData {
  std::string version_name;
  std::optional<std::uint64_t> version_number;
  std::optional<std::string> url;
  std::optional<std::string> os;
  std::optional<std::string> arch;
  std::optional<std::string> channel;
  std::optional<std::string> release_note;
};

struct MirrorChyanApiResponse {
  std::int32_t code = 0;
  std::string msg;
  std::optional<MirrorChyanApiData> data;
};

inline constexpr std::size_t kMaxMirrorChyanResponseBytes = 1024 * 1024;

// The resource name from TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID, trimmed; the
// product's own when unset or blank.
std::string mirror_chyan_resource_id();

// The platform words the service knows ("windows"/"darwin"/"unknown",
// "amd64"/"arm64"/"unknown").
std::string_view mirror_chyan_os_word(Os os);
std::string_view mirror_chyan_arch_word(Arch arch);

core::Result<MirrorChyanApiResponse> parse_mirror_chyan_response(std::string_view text);

// Asks for the latest release. `current_version` is sent as given ("v1.2.0").
core::Result<MirrorChyanApiData> call_mirror_chyan_api(const net::NetworkSettings& settings,
                                                       std::string_view current_version, std::string_view os,
                                                       std::string_view arch, const std::optional<std::string>& cdk);

// The download address of the latest release for `platform`.
core::Result<std::string> fetch_mirror_chyan_download_url(const net::NetworkSettings& settings,
                                                          const PlatformInfo& platform,
                                                          std::string_view current_version,
                                                          const std::optional<std::string>& cdk);

// A fixed short text for a transfer fault. The library's own description
// can quote the address, query and key included, so it is never used.
std::string mirror_chyan_request_error_message(const net::Fault& fault);

// True when `address` holds the access key, as typed or encoded as a query
// value would be; such an address must not be kept anywhere.
bool address_carries_key(std::string_view address, const std::optional<std::string>& cdk);

}  // namespace updater::check
