#pragma once

// The two release sources a check asks, each answering for the running
// platform: a newer release it can take, none newer, or an error. A local
// release manifest named by the environment can stand in for either.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/check/service.hpp"
#include "updater/net/settings.hpp"

namespace updater::check {

inline constexpr std::string_view kGithubProviderName = "GitHub";
inline constexpr std::string_view kMirrorChyanProviderName = "MirrorChyan";

// Which source a local manifest stands in for.
enum class ReleaseSource { Github, MirrorChyan };

class GithubProvider : public UpdateCheckProvider {
 public:
  std::optional<std::filesystem::path> manifest_path;
  bool offline = false;
  net::NetworkSettings network = net::NetworkSettings::production();

  ProviderAnswer check(const UpdateCheckContext& context, std::uint64_t priority) override;
};

class MirrorChyanProvider : public UpdateCheckProvider {
 public:
  std::optional<std::filesystem::path> manifest_path;
  std::optional<std::string> cdk;
  bool offline = false;
  net::NetworkSettings network = net::NetworkSettings::production();

  ProviderAnswer check(const UpdateCheckContext& context, std::uint64_t priority) override;
  void set_cdk(std::optional<std::string> key) override { cdk = std::move(key); }
};

// TAMSEL_QUIREPAD_UPDATE_OFFLINE is set to any valid text, empty included.
bool offline_from_env();

// The candidate a local manifest offers for this platform.
ProviderAnswer load_manifest_candidate(std::string_view provider, const std::filesystem::path& manifest_path,
                                       const UpdateCheckContext& context, std::uint64_t priority,
                                       ReleaseSource source);

// Version reading: white space trimmed, one leading "v"/"V" dropped, the
// rest parsed ("updateVersionInvalid" when it does not parse).
core::Result<core::SemVer> read_version_text(std::string_view text);

// Numbers, pre-release precedence, then build metadata as the last
// tie-break, so that two different versions never rank equal.
std::strong_ordering version_order(const core::SemVer& a, const core::SemVer& b);

}  // namespace updater::check
