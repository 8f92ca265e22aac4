#pragma once

// The latest release of the application's GitHub repository, read through
// the GitHub REST API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "updater/net/settings.hpp"
#include "updater/platform.hpp"

namespace updater::check {

struct GithubApiAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
};

struct GithubApiRelease {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::vector<GithubApiAsset> assets;
};

// What a download needs to know of the package the last check chose.
struct GithubDownloadInfo {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;  // lower case
  std::uint64_t size = 0;
};

inline constexpr std::size_t kMaxGithubResponseBytes = 8 * 1024 * 1024;

// "owner/name" from TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO, trimmed; the
// product's own repository when unset or blank.
std::string github_repository();

// Reads one release record; anything after it but white space fails.
core::Result<GithubApiRelease> parse_github_release(std::string_view text);

core::Result<GithubApiRelease> fetch_latest_github_release(const net::NetworkSettings& settings);

// Confirms right before a download that the latest release still carries
// `expected_version` and the package the check chose, and returns its
// address, size and digest.
core::Result<GithubDownloadInfo> fetch_github_download_info(const net::NetworkSettings& settings,
                                                            const PlatformInfo& platform,
                                                            std::string_view expected_version,
                                                            std::string_view asset_name,
                                                            std::optional<std::uint64_t> expected_size);

// "sha256:" and 64 hex digits gives the digits in lower case; anything
// else gives none.
std::optional<std::string> parse_sha256_from_digest(std::string_view digest);

// True when an asset inferred from its file name fits the platform: its
// operating system and architecture, and its install kind unless the
// platform's own is unknown.
bool inferred_asset_fits(const InferredAsset& asset, const PlatformInfo& platform);

}  // namespace updater::check
