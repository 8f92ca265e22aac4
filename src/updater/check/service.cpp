#include "updater/check/service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/text.hpp"
#include "core/time.hpp"
#include "updater/check/providers.hpp"
#include "updater/errors.hpp"
#include "updater/settings.hpp"

namespace updater::check {

namespace {

const char* const kSourceNotConfiguredMessage = "更新源尚未配置，当前阶段仅支持本地测试清单注入";

bool blank(const std::optional<std::string>& text) { return !text || core::trim_unicode(*text).empty(); }

// The best version wins; among equal versions the provider asked first.
// Missing facts of the winner are filled from the others.
UpdateCandidate select_and_merge(std::vector<UpdateCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const UpdateCandidate& a, const UpdateCandidate& b) {
                     if (auto c = version_order(a.parsed_version, b.parsed_version); c != 0) return c > 0;
                     return a.priority < b.priority;
                   });
  const core::SemVer best = candidates.front().parsed_version;
  std::erase_if(candidates, [&](const UpdateCandidate& c) { return !(c.parsed_version == best); });
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const UpdateCandidate& a, const UpdateCandidate& b) { return a.priority < b.priority; });
  UpdateCandidate selected = candidates.front();
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const UpdateCandidate& other = candidates[i];
    selected.mandatory = selected.mandatory || other.mandatory;
    selected.can_download_from_mirror_chyan =
        selected.can_download_from_mirror_chyan || other.can_download_from_mirror_chyan;
    selected.can_download_from_github = selected.can_download_from_github || other.can_download_from_github;
    if (!selected.mirror_chyan_url) selected.mirror_chyan_url = other.mirror_chyan_url;
    if (!selected.github_url) selected.github_url = other.github_url;
    if (!selected.sha256) selected.sha256 = other.sha256;
    if (selected.size == 0 && other.size != 0) {
      selected.size = other.size;
      selected.asset_name = other.asset_name;
    }
    if (blank(selected.release_notes) && !blank(other.release_notes))
      selected.release_notes = other.release_notes;
  }
  if (blank(selected.release_notes)) selected.release_notes.reset();
  return selected;
}

std::optional<DownloadSourceUsed> recommended_source(const UpdateCandidate& c,
                                                     DownloadSourcePreference preference) {
  const bool github = c.can_download_from_github, mirror = c.can_download_from_mirror_chyan;
  if (preference == DownloadSourcePreference::GithubFirst) {
    if (github) return DownloadSourceUsed::Github;
    if (mirror) return DownloadSourceUsed::MirrorChyan;
  } else {
    if (mirror) return DownloadSourceUsed::MirrorChyan;
    if (github) return DownloadSourceUsed::Github;
  }
  return std::nullopt;
}

std::optional<std::string> resolved_url(const UpdateCandidate& c, std::optional<DownloadSourceUsed> source) {
  if (source == DownloadSourceUsed::MirrorChyan && c.mirror_chyan_url) return c.mirror_chyan_url;
  if (source == DownloadSourceUsed::Github && c.github_url) return c.github_url;
  if (c.asset_url) return c.asset_url;
  if (c.github_url) return c.github_url;
  return c.mirror_chyan_url;
}

// No provider offered a release nor said there is none newer.
core::AppError choose_error(const std::vector<core::AppError>& errors) {
  for (const auto& e : errors) {
    if (e.code != "updateProviderNotConfigured") return e;
  }
  core::AppError error = errors::app_error("updateSourceNotConfigured", kSourceNotConfiguredMessage);
  std::string providers;
  for (const auto& e : errors) {
    auto it = e.details.find("provider");
    if (it == e.details.end()) continue;
    if (!providers.empty()) providers += ",";
    providers += it->second;
  }
  if (!providers.empty()) error = errors::with_detail(std::move(error), "providers", providers);
  return error;
}

}  // namespace

nlohmann::ordered_json UpdateCheckResult::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  j["currentVersion"] = current_version;
  j["latestVersion"] = latest_version ? nlohmann::ordered_json(*latest_version) : nullptr;
  j["releaseNotes"] = release_notes ? nlohmann::ordered_json(*release_notes) : nullptr;
  j["mandatory"] = mandatory;
  j["canDownloadFromMirrorChyan"] = can_download_from_mirror_chyan;
  j["canDownloadFromGithub"] = can_download_from_github;
  j["recommendedSource"] = recommended_source ? nlohmann::ordered_json(*recommended_source) : nullptr;
  j["assetUrl"] = asset_url ? nlohmann::ordered_json(*asset_url) : nullptr;
  return j;
}

UpdateCheckService::UpdateCheckService(std::unique_ptr<UpdateCheckProvider> mirror_chyan,
                                       std::unique_ptr<UpdateCheckProvider> github)
    : mirror_chyan_(std::move(mirror_chyan)), github_(std::move(github)) {}

void UpdateCheckService::set_mirror_chyan_cdk(std::optional<std::string> cdk) {
  cdk_ = cdk;
  if (mirror_chyan_) mirror_chyan_->set_cdk(std::move(cdk));
}

bool url_carries_key(const std::string& url, const std::optional<std::string>& cdk) {
  if (!cdk || cdk->empty()) return false;
  std::string encoded;
  for (unsigned char c : *cdk) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      static const char* hex = "0123456789ABCDEF";
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return url.find(*cdk) != std::string::npos || url.find(encoded) != std::string::npos;
}

std::optional<std::filesystem::path> env_manifest_path(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  const std::string lossy = core::to_lossy_utf8(raw);
  const std::string text(core::trim_unicode(lossy));
  if (text.empty()) return std::nullopt;
  return std::filesystem::path(text);
}

std::string check_failure_action(const std::string& code) {
  static const std::pair<const char*, const char*> kActions[] = {
      {"updateMirrorChyanCdk", "checkCdk"},
      {"updateMirrorChyanCdkExpired", "checkCdk"},
      {"updateMirrorChyanCdkInvalid", "checkCdk"},
      {"updateMirrorChyanCdkBlocked", "checkCdk"},
      {"updateMirrorChyanCdkMismatched", "checkCdk"},
      {"updateMirrorChyanCdkQuotaExhausted", "waitOrUpgrade"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
      {"updateSourceNotConfigured", "configureUpdateSource"},
      {"updateProviderNotConfigured", "configureUpdateSource"},
      {"updateMirrorChyanInvalidOs", "reportBug"},
      {"updateMirrorChyanInvalidArch", "reportBug"},
      {"updateMirrorChyanInvalidParams", "reportBug"},
      {"updateMirrorChyanInvalidChannel", "reportBug"},
      {"updateProviderFixtureUnreadable", "fixFixturePath"},
  };
  for (const auto& [c, action] : kActions) {
    if (code == c) return action;
  }
  return "retry";
}

UpdateStateDto failed_state(const UpdateCheckContext& context, UpdateChannel channel,
                            const core::AppError& error) {
  UpdateStateDto state = context.previous_state;
  state.status = UpdateStatus::Failed;
  state.current_version = core::to_string(context.current_version);
  state.channel = channel;
  state.checked_at = core::now_utc();
  state.install_kind.reset();
  state.last_error = UpdateErrorDto::from_error(error, check_failure_action(error.code));
  return state;
}

core::Result<UpdateCheckResult> UpdateCheckService::run(const UpdatePaths& paths, bool /*manual*/,
                                                        const std::string& version) {
  QP_TRY_ASSIGN(const StoredUpdateSettings settings, settings::load(paths));
  QP_TRY_ASSIGN(UpdateStateDto previous, state::load_with_current_version(paths, version));
  PlatformInfo platform =
      platform_override_ ? *platform_override_ : platform::current_platform_with_version(version);
  QP_TRY_ASSIGN(const core::SemVer current, read_version_text(version));

  UpdateCheckContext context{std::move(previous), std::move(platform), current,
                             settings.allow_prerelease || settings.channel == UpdateChannel::Beta};

  // Both files are written once the sources were consulted (or the
  // platform refused), whatever the outcome; a failure is recorded with the
  // action the page should offer.
  auto fail = [&](const core::AppError& error) -> core::Result<UpdateCheckResult> {
    QP_TRY(settings::store_last_auto_check_at(paths, core::now_utc()));
    QP_TRY(state::save(paths, failed_state(context, settings.channel, error)));
    return error;
  };

  if (auto supported = context.platform.ensure_in_app_updates_supported(); !supported.ok()) {
    return fail(supported.error());
  }

  std::vector<UpdateCandidate> candidates;
  std::vector<core::AppError> errors;
  bool none_newer = false;
  // A source that is not plugged in says nothing.
  auto ask = [&](UpdateCheckProvider* provider, std::uint64_t priority) {
    if (!provider) return;
    ProviderAnswer answer = provider->check(context, priority);
    if (auto* c = std::get_if<UpdateCandidate>(&answer)) {
      c->priority = priority;
      candidates.push_back(std::move(*c));
    } else if (std::holds_alternative<NoNewerRelease>(answer)) {
      none_newer = true;
    } else {
      errors.push_back(std::get<core::AppError>(std::move(answer)));
    }
  };
  if (settings.check_source_preference == CheckSourcePreference::GithubFirst) {
    ask(github_.get(), 0);
    ask(mirror_chyan_.get(), 1);
  } else {
    ask(mirror_chyan_.get(), 0);
    // MirrorChyan's "nothing newer" is final; GitHub is asked only after a
    // candidate or an error.
    if (!none_newer) ask(github_.get(), 1);
  }

  const std::string canonical = core::to_string(context.current_version);
  UpdateCheckResult result;
  result.current_version = canonical;
  UpdateStateDto next;
  next.current_version = canonical;
  next.channel = settings.channel;
  next.checked_at = core::now_utc();
  if (!candidates.empty()) {
    UpdateCandidate selected = select_and_merge(std::move(candidates));
    const auto source = recommended_source(selected, settings.download_source_preference);
    const auto url = resolved_url(selected, source);
    result.status = UpdateCheckStatus::Available;
    result.latest_version = selected.version;
    result.release_notes = selected.release_notes;
    result.mandatory = selected.mandatory;
    result.can_download_from_mirror_chyan = selected.can_download_from_mirror_chyan;
    result.can_download_from_github = selected.can_download_from_github;
    result.recommended_source = source;
    result.asset_url = url;
    next.status = UpdateStatus::Available;
    next.latest_version = selected.version;
    next.asset_name = selected.asset_name;
    next.asset_sha256 = selected.sha256;
    // A MirrorChyan address may carry the user's key; the download asks
    // for a fresh one instead.
    if (url && !url_carries_key(*url, cdk_)) next.asset_url = url;
    next.asset_size = selected.size;
    next.source = source;
  } else if (none_newer) {
    next.status = UpdateStatus::Idle;
  } else {
    return fail(choose_error(errors));
  }
  QP_TRY(settings::store_last_auto_check_at(paths, core::now_utc()));
  QP_TRY(state::save(paths, next));
  return result;
}

}  // namespace updater::check
