/*
 * Turns the state left by the last check into a plan for one source, has the transfer carry it out
 * and records how it failed. Control enters at run, which refuses unsupported platforms, picks the
 * source, resolves a plan and starts the transfer. A MirrorChyan failure, in planning or in
 * transfer, may lead to one more round with a GitHub plan made from the same state. Planning saves
 * nothing; the transfer saves the downloading and downloaded states, and run saves the failed
 * ones.
 */
#include "updater/download/service.hpp"

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "updater/check/github.hpp"
#include "updater/check/mirror_chyan.hpp"
#include "updater/download/url_policy.hpp"
#include "updater/errors.hpp"
#include "updater/manifest.hpp"
#include "updater/sha256.hpp"

namespace updater::download {

namespace fs = std::filesystem;

namespace {

// A null flag counts as not cancelled, so a caller without a cancel button can pass an empty one.
bool is_set(const CancelFlag& cancel) { return cancel && cancel->load(); }

// Version texts and package names become directory and file names: each
// must stand as exactly one of them.
core::Status usable_name(const std::string& name) {
  if (core::is_normal_component(name)) return {};
  return core::AppError("unsafePath", "「" + core::to_lossy_utf8(name) + "」不是合法的名称：它必须是单个文件名");
}

// Both names are checked here too, although resolve_plan_for_source has checked the state's,
// because GitHub release data can bring a name of its own. Version "1.4.0" and name "app.zip" give
// 1.4.0/app.zip and 1.4.0/app.zip.part below the downloads directory; the transfer refuses a plan
// whose two paths have different parents.
core::Result<DownloadPlan> plan_for(const UpdatePaths& paths, const std::string& version, const std::string& name,
                                    core::Url url, std::optional<std::string> sha256, std::uint64_t size,
                                    DownloadSourceUsed source) {
  QP_TRY(usable_name(version));
  QP_TRY(usable_name(name));
  DownloadPlan plan;
  plan.version = version;
  plan.asset_name = name;
  plan.url = std::move(url);
  plan.target_path = paths.downloads_dir() / version / name;
  plan.part_path = paths.downloads_dir() / version / (name + ".part");
  plan.sha256 = std::move(sha256);
  plan.size = size;
  plan.source = source;
  // A GitHub plan without a digest ends in "updateDownloadMissingSha256". A MirrorChyan plan may
  // lack one; the digest computed on arrival is then recorded in the state.
  plan.require_sha256 = source == DownloadSourceUsed::Github;
  return plan;
}

}  // namespace

// An unset optional is written as null rather than left out.
nlohmann::ordered_json UpdateDownloadResult::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  j["version"] = version ? nlohmann::ordered_json(*version) : nullptr;
  j["assetPath"] = asset_path ? nlohmann::ordered_json(*asset_path) : nullptr;
  j["source"] = source ? nlohmann::ordered_json(*source) : nullptr;
  return j;
}

// The support test and the queries to both release services go through here, so an override holds
// for a whole run.
PlatformInfo UpdateDownloadService::running_platform() const {
  return platform_override ? *platform_override : platform::current_platform();
}

// Maps an error code to the action stored with the failure. A code outside the table, such as
// "updateDownloadTimeout", gives "retryDownload".
std::string download_failure_action(const std::string& code) {
  static const std::pair<const char*, const char*> kActions[] = {
      {"updateDownloadUrlInvalid", "configureUpdateSource"},
      {"updateDownloadUrlNotAllowed", "configureUpdateSource"},
      {"updateDownloadManifestUnreadable", "configureUpdateSource"},
      {"updateDownloadManifestUnavailable", "configureUpdateSource"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
  };
  for (const auto& [c, action] : kActions) {
    if (code == c) return action;
  }
  return "retryDownload";
}

// With no plan to draw on, the package fields are carried over from the state as they were. The
// asset path and download time are not copied, so a failed state names no downloaded file.
UpdateStateDto failed_state_without_plan(const UpdateStateDto& state, const core::AppError& error) {
  UpdateStateDto failed;
  failed.status = UpdateStatus::Failed;
  failed.current_version = state.current_version;
  failed.latest_version = state.latest_version;
  failed.channel = state.channel;
  failed.asset_name = state.asset_name;
  failed.asset_sha256 = state.asset_sha256;
  failed.asset_size = state.asset_size;
  failed.asset_url = state.asset_url;
  failed.source = state.source;
  failed.checked_at = state.checked_at;
  failed.last_error = UpdateErrorDto::from_error(error, download_failure_action(error.code));
  return failed;
}

// Package fields come from the plan, since it can differ from the state: after a fallback the
// source recorded is GitHub. The stored address is kept as it was, even if it belongs to the other
// source, because resolve_plan_for_source tests that before using it. A cancel returns to
// Available but still fills last_error.
UpdateStateDto failed_state(const UpdateStateDto& state, const DownloadPlan& plan, const core::AppError& error) {
  UpdateStateDto failed;
  // A cancelled download can simply be started again.
  failed.status = error.code == "updateDownloadCancelled" ? UpdateStatus::Available : UpdateStatus::Failed;
  failed.current_version = state.current_version;
  failed.channel = state.channel;
  failed.checked_at = state.checked_at;
  failed.asset_url = state.asset_url;
  failed.latest_version = plan.version;
  failed.asset_name = plan.asset_name;
  failed.asset_sha256 = plan.sha256;
  failed.asset_size = plan.size;
  failed.source = plan.source;
  failed.last_error = UpdateErrorDto::from_error(error, download_failure_action(error.code));
  return failed;
}

core::Result<DownloadPlan> UpdateDownloadService::resolve_plan_for_source(const UpdatePaths& paths,
                                                                          const UpdateStateDto& state,
                                                                          DownloadSourceUsed source) const {
  // A size of 0 passes this test: it means the size is unknown, and later steps then skip the
  // comparison. resolve_github_plan dereferences these three fields without a test of its own and
  // relies on this one.
  if (!state.latest_version || !state.asset_name || !state.asset_size) {
    return errors::app_error("updateDownloadNotReady", "当前没有可下载的更新包");
  }
  const std::string& version = *state.latest_version;
  // Checked before any service is asked.
  QP_TRY(usable_name(version));
  QP_TRY(usable_name(*state.asset_name));
  const net::NetworkSettings& network = transfer.network;
  // The address the check stored wins when it belongs to this source.
  if (state.asset_url && direct_url_matches_source(*state.asset_url, source, network)) {
    // A stored address that belongs to the source but fails the policy ends the planning here; the
    // release service is not asked for another.
    QP_TRY_ASSIGN(core::Url url, validate_download_url(*state.asset_url, network));
    return plan_for(paths, version, *state.asset_name, std::move(url), state.asset_sha256, *state.asset_size, source);
  }
  if (source == DownloadSourceUsed::Github) return resolve_github_plan(paths, state);
  QP_TRY_ASSIGN(const std::string address, check::fetch_mirror_chyan_download_url(network, running_platform(),
                                                                                  state.current_version,
                                                                                  mirror_chyan_cdk));
  QP_TRY_ASSIGN(core::Url url, validate_download_url(address, network));
  return plan_for(paths, version, *state.asset_name, std::move(url), state.asset_sha256, *state.asset_size,
                  DownloadSourceUsed::MirrorChyan);
}

// Needs latest_version, asset_name and asset_size to be set. With a manifest path the local file
// answers instead of GitHub.
core::Result<DownloadPlan> UpdateDownloadService::resolve_github_plan(const UpdatePaths& paths,
                                                                      const UpdateStateDto& state) const {
  const std::string& version = *state.latest_version;
  const std::string& name = *state.asset_name;
  const std::uint64_t size = *state.asset_size;
  const net::NetworkSettings& network = transfer.network;
  if (!github_manifest_path) {
    QP_TRY_ASSIGN(const check::GithubDownloadInfo info,
                  check::fetch_github_download_info(network, running_platform(), version, name,
                                                    size != 0 ? std::optional(size) : std::nullopt));
    QP_TRY_ASSIGN(core::Url url, validate_download_url(info.url, network));
    // The release data wins over the state for name and size, and for the digest when it has one.
    // If neither side has a digest the plan is still made, and the transfer refuses it through
    // require_sha256.
    return plan_for(paths, version, info.name, std::move(url), info.sha256 ? info.sha256 : state.asset_sha256,
                    info.size, DownloadSourceUsed::Github);
  }
  auto bytes = manifest::read_manifest_file(*github_manifest_path);
  if (!bytes.ok()) {
    // The read error is wrapped in a code that download_failure_action maps to
    // "configureUpdateSource"; passed on as it is, it could end up as a plain retry.
    return errors::with_detail(errors::app_error("updateDownloadManifestUnreadable",
                                                 "无法读取 GitHub 更新清单：" + bytes.error().message),
                               "path", core::to_lossy_utf8(github_manifest_path->native()));
  }
  QP_TRY_ASSIGN(const manifest::UpdateManifest m, manifest::parse_manifest(*bytes));
  // Just the manifest's text is trimmed: " 1.4.0 " there matches a state holding "1.4.0".
  if (core::trim_unicode(m.version) != version) {
    return errors::with_detail(
        errors::app_error("updateDownloadVersionMismatch", "更新清单中的版本与当前待下载版本不一致"),
        "expectedVersion", version);
  }
  const manifest::UpdateManifestAsset* asset = nullptr;
  for (const auto& a : m.assets) {
    // The first asset of that name is taken; a later duplicate is not looked at.
    if (a.name == name) {
      asset = &a;
      break;
    }
  }
  if (!asset) {
    return errors::with_detail(errors::app_error("updateManifestAssetNotFound", "当前更新清单中找不到目标更新包"),
                               "assetName", name);
  }
  // Only what the state knows is compared. A state with size 500 refuses a manifest entry of 501,
  // while size 0 or a missing digest accepts the entry's value.
  if ((state.asset_sha256 && !sha256_equal(*state.asset_sha256, asset->sha256)) ||
      (size != 0 && size != asset->size)) {
    return errors::with_detail(
        errors::app_error("updateDownloadAssetMismatch", "更新清单中的更新包元数据与已检查结果不一致"), "assetName",
        name);
  }
  QP_TRY_ASSIGN(core::Url url, validate_download_url(asset->github_url, network));
  // Past the comparison above, known values agree on both sides, so the manifest just fills the
  // gaps.
  return plan_for(paths, version, name, std::move(url), state.asset_sha256 ? state.asset_sha256 : asset->sha256,
                  size != 0 ? size : asset->size, DownloadSourceUsed::Github);
}

core::Result<UpdateDownloadResult> UpdateDownloadService::download_with_persisted_plan(
    const UpdatePaths& paths, const UpdateStateDto& state, const DownloadPlan& plan, const CancelFlag& cancel,
    const ProgressSink& progress) const {
  // The qualifier is needed: the bare name would find this member function instead of the one in
  // the namespace. The asset path is read from the saved state because the finished file can have
  // another name than the plan's.
  QP_TRY_ASSIGN(const UpdateStateDto saved,
                download::download_with_persisted_plan(paths, state, plan, cancel, progress, transfer));
  return UpdateDownloadResult{UpdateStatus::Downloaded, plan.version, saved.asset_path, plan.source};
}

core::Result<UpdateDownloadResult> UpdateDownloadService::run(const UpdatePaths& paths, UpdateStateDto state,
                                                              std::optional<DownloadSourceUsed> requested,
                                                              const CancelFlag& cancel,
                                                              const ProgressSink& progress) const {
  auto fail_without_plan = [&](const core::AppError& error) -> core::Result<UpdateDownloadResult> {
    // If the failure cannot be saved, the save error is returned in place of the original one.
    QP_TRY(state::save(paths, failed_state_without_plan(state, error)));
    return error;
  };
  // Comes before planning, so an unsupported install causes no request.
  if (auto supported = running_platform().ensure_in_app_updates_supported(); !supported.ok()) {
    return fail_without_plan(supported.error());
  }
  const DownloadSourceUsed source = requested ? *requested : state.source.value_or(DownloadSourceUsed::Github);
  // Once, and only from MirrorChyan to GitHub, never after a cancel.
  auto may_fall_back = [&](DownloadSourceUsed used, const core::AppError& error) {
    // The flag is read as well as the code, because a cancel can be raised while some other error
    // is already on its way back.
    return used == DownloadSourceUsed::MirrorChyan && error.code != "updateDownloadCancelled" && !is_set(cancel);
  };
  // None when GitHub cannot even be planned: the first failure stands.
  auto fall_back = [&]() -> std::optional<core::Result<UpdateDownloadResult>> {
    auto plan = resolve_plan_for_source(paths, state, DownloadSourceUsed::Github);
    if (!plan.ok()) return std::nullopt;
    auto done = download_with_persisted_plan(paths, state, *plan, cancel, progress);
    // The result of this save is dropped, so the caller gets the download's own error.
    if (!done.ok()) (void)state::save(paths, failed_state(state, *plan, done.error()));
    return done;
  };

  auto plan = resolve_plan_for_source(paths, state, source);
  if (!plan.ok()) {
    // Example: MirrorChyan gives no address, so GitHub is planned. If that works, its outcome is
    // final, good or bad; if not, the MirrorChyan error is saved and returned below.
    if (may_fall_back(source, plan.error())) {
      if (auto other = fall_back()) return std::move(*other);
    }
    return fail_without_plan(plan.error());
  }
  auto done = download_with_persisted_plan(paths, state, *plan, cancel, progress);
  // The transfer has already saved the downloaded state, so success needs no save here.
  if (done.ok()) return done;
  if (may_fall_back(plan->source, done.error())) {
    if (auto other = fall_back()) return std::move(*other);
  }
  // Reached when the source was GitHub, the download was cancelled, or no GitHub plan could be
  // made. The failure is recorded against the first plan.
  QP_TRY(state::save(paths, failed_state(state, *plan, done.error())));
  return std::move(done).error();
}

}  // namespace updater::download
