#pragma once

// The update check: asks the two release sources in the user's order,
// keeps the best release this copy can take, and records the outcome in
// "settings.json" (the time of the check) and "state.json".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "core/semver.hpp"
#include "updater/paths.hpp"
#include "updater/platform.hpp"
#include "updater/state.hpp"
#include "updater/types.hpp"

namespace updater::check {

// What every provider is given for one check.
struct UpdateCheckContext {
  UpdateStateDto previous_state;
  PlatformInfo platform;
  core::SemVer current_version;
  // The settings allow pre-releases, or the channel is beta.
  bool allow_prerelease = false;
};

// One release offered by one provider.
struct UpdateCandidate {
  std::string version;  // as the source publishes it
  std::string asset_name;
  std::optional<std::string> release_notes;
  std::optional<std::string> sha256;
  std::optional<std::string> asset_url;  // the provider's own preferred address
  std::optional<std::string> mirror_chyan_url;
  std::optional<std::string> github_url;
  core::SemVer parsed_version;
  std::uint64_t priority = 0;  // 0 for the provider asked first
  std::uint64_t size = 0;      // 0 when the source gives none
  bool mandatory = false;
  bool can_download_from_mirror_chyan = false;
  bool can_download_from_github = false;
};

// "No newer release" from a provider.
struct NoNewerRelease {};

// Exactly one of: a candidate, no newer release, or the provider's error.
using ProviderAnswer = std::variant<UpdateCandidate, NoNewerRelease, core::AppError>;

// A release source as the check sees it. `check` blocks for its file or
// network access and returns a candidate whose `priority` is the given one.
class UpdateCheckProvider {
 public:
  virtual ~UpdateCheckProvider() = default;
  virtual ProviderAnswer check(const UpdateCheckContext& context, std::uint64_t priority) = 0;
  // The user's MirrorChyan access key, handed over before `check`; a
  // provider that needs none ignores it.
  virtual void set_cdk(std::optional<std::string>) {}
};

// The answer of a successful check; all nine keys are always written.
struct UpdateCheckResult {
  UpdateCheckStatus status = UpdateCheckStatus::NotAvailable;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> release_notes;
  bool mandatory = false;
  bool can_download_from_mirror_chyan = false;
  bool can_download_from_github = false;
  std::optional<DownloadSourceUsed> recommended_source;
  std::optional<std::string> asset_url;

  nlohmann::ordered_json to_json() const;
};

class UpdateCheckService {
 public:
  // The two providers; either may be absent, and a check without a
  // provider that answers ends with "updateSourceNotConfigured".
  UpdateCheckService(std::unique_ptr<UpdateCheckProvider> mirror_chyan,
                     std::unique_ptr<UpdateCheckProvider> github);

  // Both providers configured from the environment.
  static UpdateCheckService from_env();

  // The user's access key for the MirrorChyan provider; `from_env` leaves
  // none.
  void set_mirror_chyan_cdk(std::optional<std::string> cdk);
  // Checks as if running on `platform` (tests); otherwise the running copy.
  void set_platform_override(PlatformInfo platform) { platform_override_ = std::move(platform); }

  // One check. `manual` does not change what is done.
  core::Result<UpdateCheckResult> run(const UpdatePaths& paths, bool manual, const std::string& version);

 private:
  std::unique_ptr<UpdateCheckProvider> mirror_chyan_;
  std::unique_ptr<UpdateCheckProvider> github_;
  std::optional<std::string> cdk_;
  std::optional<PlatformInfo> platform_override_;
};

// True when `url` carries the access key, as sent or form-encoded; such an
// address is never written to a file.
bool url_carries_key(const std::string& url, const std::optional<std::string>& cdk);

// The text of an environment variable, trimmed, as a path; none when unset
// or blank. Bytes that are not UTF-8 become U+FFFD.
std::optional<std::filesystem::path> env_manifest_path(const char* name);

// The state to persist after a failed check, with the action the page
// offers for the error's code.
UpdateStateDto failed_state(const UpdateCheckContext& context, UpdateChannel channel,
                            const core::AppError& error);
std::string check_failure_action(const std::string& code);

}  // namespace updater::check
