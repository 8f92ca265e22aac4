#include "updater/state.hpp"

#include <sys/stat.h>

#include "core/path_safety.hpp"
#include "core/semver.hpp"
#include "core/text.hpp"
#include "json_io/atomic.hpp"
#include "updater/regular_file.hpp"
#include "updater/settings.hpp"
#include "updater/sha256.hpp"

namespace updater::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRetry = "retry";
constexpr std::string_view kRetryDownload = "retryDownload";
constexpr std::string_view kRetryInstall = "retryInstall";

UpdateErrorDto error_of(std::string_view code, std::string_view message, std::string_view action) {
  return UpdateErrorDto::recoverable(code, message, std::string(action));
}

UpdateErrorDto state_corrupted() {
  return error_of("updateStateCorrupted", "更新状态文件已损坏，已重置为空闲状态", kRetry);
}
UpdateErrorDto asset_missing() {
  return error_of("updateInstallAssetMissing", "更新包文件不存在或无法读取，请重新下载后再安装", kRetryDownload);
}

// Runs `body` with the state lock held; the lock goes on every path.
template <class F>
auto with_lock(const UpdatePaths& paths, F body) -> decltype(body()) {
  auto lock = file_lock::acquire_update_state_lock(paths.state_path());
  if (auto* err = std::get_if<file_lock::LockError>(&lock)) return map_state_lock_error(*err);
  return body();
}

std::optional<UpdateStateDto> recovered(const UpdatePaths& paths, const UpdateStateDto& loaded, std::string_view v) {
  UpdateStateDto r = loaded;
  r.current_version = std::string(v);
  auto fail_with = [&](UpdateErrorDto error) {
    r.status = UpdateStatus::Failed;
    r.last_error = std::move(error);
    r.install_scheduled_at.reset();
    return r;
  };
  switch (loaded.status) {
    case UpdateStatus::Checking:
      r.status = UpdateStatus::Idle;
      r.last_error = error_of("updateCheckInterrupted", "上次检查更新被中断，已恢复为空闲状态", kRetry);
      return r;
    case UpdateStatus::Downloading:
      r.status = UpdateStatus::Failed;
      r.last_error = error_of("updateDownloadInterrupted", "上次下载被中断，已清理为可重试状态", kRetryDownload);
      return r;
    case UpdateStatus::Installing:
      if (loaded.latest_version && versions_match(v, *loaded.latest_version)) {
        UpdateStateDto done = UpdateStateDto::fresh(std::string(v));
        done.channel = loaded.channel;
        done.checked_at = core::now_utc();
        return done;
      }
      if (package_intact(paths, loaded)) {
        return fail_with(error_of("updateInstallVersionMismatch", "安装后重新打开的仍是旧版本，可直接重试安装",
                                  kRetryInstall));
      }
      break;
    case UpdateStatus::InstallScheduled:
      if (package_intact(paths, loaded)) {
        return fail_with(error_of("updateInstallInterrupted", "上次安装未完成，可直接重试安装", kRetryInstall));
      }
      break;
    default:
      return std::nullopt;
  }
  return fail_with(
      error_of("updateInstallInterrupted", "上次安装未完成，安装包已失效，请重新下载更新包", kRetryDownload));
}

bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

core::AppError map_state_lock_error(const file_lock::LockError& error) {
  if (error.timed_out) return errors::app_error("updateStateLockTimeout", "等待更新状态文件锁超时");
  return core::AppError::io_errno(error.os_error);
}

core::Result<UpdateStateDto> load_with_current_version(const UpdatePaths& paths, std::string_view version) {
  return with_lock(paths, [&] { return load_with_current_version_unlocked(paths, version); });
}

core::Status save(const UpdatePaths& paths, const UpdateStateDto& record) {
  return with_lock(paths, [&] { return save_unlocked(paths, record); });
}

core::Status save_with_current_version(const UpdatePaths& paths, const UpdateStateDto& record,
                                       std::string_view version) {
  return save(paths, normalize_state(record, version));
}

core::Result<UpdateStateDto> recover_with_current_version(const UpdatePaths& paths, std::string_view version) {
  return with_lock(paths, [&]() -> core::Result<UpdateStateDto> {
    QP_TRY_ASSIGN(UpdateStateDto loaded, load_with_current_version_unlocked(paths, version));
    auto changed = recovered(paths, loaded, version);
    if (!changed) return loaded;
    QP_TRY(save_unlocked(paths, *changed));
    // Only an installation that reached its version frees its package.
    if (loaded.status == UpdateStatus::Installing && changed->status == UpdateStatus::Idle) {
      remove_download_dir(paths, loaded.asset_path);
    }
    return *changed;
  });
}

core::Result<UpdateStateDto> load_with_current_version_unlocked(const UpdatePaths& paths, std::string_view version) {
  const fs::path file = paths.state_path();
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) {
    UpdateStateDto fresh = UpdateStateDto::fresh(std::string(version));
    QP_TRY(save_unlocked(paths, fresh));
    return fresh;
  }
  QP_TRY_ASSIGN(const std::string text, read_regular_file(file));
  // Bytes that are not UTF-8 are as unreadable as bad JSON: moved aside,
  // so that the updater is not stuck failing on every load.
  auto record = core::is_valid_utf8(text) ? read_update_state(text) : core::Result<UpdateStateDto>(core::AppError());
  if (!record.ok()) {
    QP_TRY(settings::rename_corrupt_file(file, "state"));
    UpdateStateDto failed = UpdateStateDto::failed_with_version(std::string(version), state_corrupted());
    QP_TRY(save_unlocked(paths, failed));
    return failed;
  }
  UpdateStateDto normalized = normalize_state(std::move(record).value(), version);
  QP_TRY(save_unlocked(paths, normalized));
  return normalized;
}

core::Status save_unlocked(const UpdatePaths& paths, const UpdateStateDto& record) {
  return json_io::write_json_atomic(paths.state_path(), record.to_json());
}

UpdateStateDto normalize_state(UpdateStateDto record, std::string_view version) {
  record.current_version = std::string(version);
  if (!record.asset_path) return record;
  struct stat st{};
  if (::stat(record.asset_path->c_str(), &st) == 0) return record;
  if (record.status == UpdateStatus::Downloaded || record.status == UpdateStatus::Installing ||
      record.status == UpdateStatus::InstallScheduled) {
    record.status = UpdateStatus::Failed;
    record.last_error = asset_missing();
  }
  return record;
}

void remove_download_dir(const UpdatePaths& paths, const std::optional<std::string>& asset_path) {
  if (!asset_path) return;
  const fs::path parent = fs::path(*asset_path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  const fs::path resolved = fs::canonical(parent, ec);
  if (ec || !fs::is_directory(resolved, ec)) return;
  // Resolved first, so a link or ".." can never lead the removal outside.
  if (!core::is_proper_descendant(paths.downloads_dir(), resolved)) return;
  fs::remove_all(resolved, ec);
}

bool versions_match(std::string_view running, std::string_view latest) {
  auto a = core::parse_semver(core::strip_version_text(running));
  auto b = core::parse_semver(core::strip_version_text(latest));
  if (a && b) return *a == *b;
  return core::trim_unicode(running) == core::trim_unicode(latest);
}

bool package_intact(const UpdatePaths& paths, const UpdateStateDto& record) {
  if (!record.asset_path || (!record.asset_size && !record.asset_sha256)) return false;
  const fs::path asset(*record.asset_path);
  if (!core::is_proper_descendant(paths.downloads_dir(), asset)) return false;
  auto file = open_regular_file(asset);
  if (!file.ok()) return false;
  if (record.asset_size && *record.asset_size != file->size()) return false;
  if (!record.asset_sha256) return true;
  const std::string_view expected = core::trim_unicode(*record.asset_sha256);
  if (!is_hex64(expected)) return false;
  auto digest = sha256_hex(asset);
  return digest.ok() && sha256_equal(*digest, expected);
}

}  // namespace updater::state
