/*
 * Prepares the updates directory at start-up and answers settings records that join what is stored
 * on disk with facts about the access key. Loading and saving both end in with_key_facts, so a
 * page gets the same shape from either, with the key reduced to a flag and a length. In
 * initialize() the order matters: the download sweep needs the asset path that the state recovery
 * returns.
 */
#include "updater/updater_state.hpp"

#include <cstdio>
#include <filesystem>

#include "updater/download/cleanup.hpp"
#include "updater/startup_cleanup.hpp"
#include "updater/state.hpp"

namespace updater {

namespace fs = std::filesystem;

UpdaterState::UpdaterState(std::string package_version)
    : UpdaterState(std::move(package_version), UpdatePaths{default_updates_dir()}) {}

UpdaterState::UpdaterState(std::string package_version, UpdatePaths paths, CdkStore cdk_store)
    : package_version_(std::move(package_version)),
      paths_(std::move(paths)),
      cdk_store_(std::move(cdk_store)) {}

core::Status UpdaterState::initialize() {
  QP_TRY(paths_.ensure_dirs());
  // Loaded for its repairs only: a missing file gets the defaults, a
  // damaged one is moved aside.
  QP_TRY(settings::load(paths_));
  QP_TRY_ASSIGN(const UpdateStateDto recovered,
                state::recover_with_current_version(paths_, package_version_));
  QP_TRY(download::cleanup_partial_downloads_in_dir(paths_.downloads_dir()));
  QP_TRY(cleanup::sweep_staging(paths_.staging_dir()));
  std::optional<fs::path> keep;
  // A bare file name such as "a.zip" has an empty parent path; keep then stays unset, as it does
  // when no asset is recorded.
  if (recovered.asset_path) {
    fs::path parent = fs::path(*recovered.asset_path).parent_path();
    if (!parent.empty()) keep = parent;
  }
  QP_TRY(cleanup::sweep_old_downloads(paths_.downloads_dir(), keep));
  QP_TRY(cleanup::rotate_logs(paths_.logs_dir()));
  return {};
}

std::pair<bool, std::optional<std::uint32_t>> UpdaterState::cdk_settings_info() {
  auto has = cdk_store_.has_cdk();
  if (!has.ok()) {
    std::fprintf(stderr, "failed to read MirrorChyan CDK from secure storage: %s\n",
                 has.error().display().c_str());
    return {false, std::nullopt};
  }
  if (!*has) return {false, std::nullopt};
  auto key = cdk_store_.get_cdk();
  // A key that is stored but cannot be read still counts as present, with its length unknown. An
  // empty key gives no length either, rather than 0.
  if (!key) return {true, std::nullopt};
  return {true, key->empty() ? std::nullopt
                             : std::optional<std::uint32_t>(static_cast<std::uint32_t>(key->size()))};
}

namespace {

UpdateSettingsDto with_key_facts(const StoredUpdateSettings& stored,
                                 std::pair<bool, std::optional<std::uint32_t>> key) {
  UpdateSettingsDto dto;
  // Assigning through the base reference copies the stored part alone; the two key fields are
  // filled in below.
  static_cast<StoredUpdateSettings&>(dto) = stored;
  dto.has_mirror_chyan_cdk = key.first;
  dto.mirror_chyan_cdk_length = key.second;
  return dto;
}

}  // namespace

core::Result<UpdateSettingsDto> UpdaterState::settings() {
  QP_TRY_ASSIGN(const StoredUpdateSettings stored, settings::load(paths_));
  return with_key_facts(stored, cdk_settings_info());
}

core::Result<UpdateSettingsDto> UpdaterState::save_settings(const UpdateSettingsDto& page) {
  QP_TRY_ASSIGN(const StoredUpdateSettings stored, settings::save_page_settings(paths_, page));
  return with_key_facts(stored, cdk_settings_info());
}

}  // namespace updater
