// The helper's side of "state.json": one read-change-write of the record
// under the state lock, released before anything is started.
#include <unistd.h>

#include <variant>

#include "core/text.hpp"
#include "core/time.hpp"
#include "json_io/atomic.hpp"
#include "updater/file_lock.hpp"
#include "updater/helper/apply.hpp"
#include "updater/regular_file.hpp"
#include "updater/state_record.hpp"

namespace updater::helper {

namespace {

using Code = UpdateHelperExitCode;

struct FailedInstallText {
  Code code;
  const char* error_code;
  const char* message;
  const char* action;
};

// The record the page shows for each way an installation can end.
constexpr FailedInstallText kFailedInstall[] = {
    {Code::Success, "updateInstallCompleted", "更新安装助手已完成", "retryInstall"},
    {Code::InvalidArguments, "updateInstallHelperInvalidArguments", "更新安装助手参数无效", "retryInstall"},
    {Code::AssetMissing, "updateInstallAssetMissing", "更新包文件不存在或无法读取", "retryDownload"},
    {Code::AssetSizeMismatch, "updateInstallAssetSizeMismatch", "更新包大小校验失败", "retryDownload"},
    {Code::AssetHashMismatch, "updateInstallAssetHashMismatch", "更新包哈希校验失败", "retryDownload"},
    {Code::TargetMissing, "updateInstallTargetMissing", "当前安装目标不存在，无法继续", "retryInstall"},
    {Code::LogWriteFailed, "updateInstallLogWriteFailed", "无法写入安装日志", "retryInstall"},
    {Code::WaitTimedOut, "updateInstallWaitTimedOut", "等待应用退出超时，未能继续安装", "retryInstall"},
    {Code::UnsupportedInstallKind, "updateInstallUnsupportedKind", "当前安装形态暂不支持应用内更新", "retryInstall"},
    {Code::AssetExtractFailed, "updateInstallAssetExtractFailed", "无法解包更新资源，安装未完成", "retryDownload"},
    {Code::ReplacementFailed, "updateInstallReplaceFailed", "替换当前安装内容失败", "retryInstall"},
    {Code::RelaunchFailed, "updateInstallRelaunchFailed", "更新完成后重新启动应用失败", "retryInstall"},
    {Code::StateWriteFailed, "updateInstallStateWriteFailed", "无法写入安装状态文件", "retryInstall"},
    {Code::InstallerFailed, "updateInstallInstallerFailed", "更新安装程序执行失败", "retryInstall"},
    {Code::InsufficientSpace, "updateInstallInsufficientSpace", "可用磁盘空间不足，无法继续安装更新", "retryInstall"},
    {Code::InstallerTimedOut, "updateInstallInstallerTimedOut", "更新安装程序执行超时", "retryInstall"},
    {Code::InstallerCancelled, "updateInstallInstallerCancelled", "更新安装已被取消", "retryInstall"},
    {Code::InstallerBusy, "updateInstallInstallerBusy", "另一个安装程序正在运行，请稍后重试", "retryInstall"},
    {Code::InstallerFatal, "updateInstallInstallerFatal", "更新安装程序返回了致命错误", "retryInstall"},
    {Code::InstallerVersionMismatch, "updateInstallVersionMismatch", "安装完成后版本校验失败", "retryInstall"},
    {Code::CleanupFailed, "updateInstallCleanupFailed", "安装后清理临时文件失败", "retryInstall"},
    {Code::AssetUnreadable, "updateInstallAssetUnreadable", "更新包文件存在但无法读取", "retryDownload"},
};

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file.ok()) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(file->fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// The record as it is on disk, or a fresh one when it cannot be read.
UpdateStateDto load_state_snapshot_unlocked(const UpdateHelperCommand& command) {
  UpdateStateDto record = UpdateStateDto::fresh(command.current_version);
  if (auto text = read_whole(command.state_path); text && core::is_valid_utf8(*text)) {
    if (auto parsed = read_update_state(*text); parsed.ok()) record = std::move(parsed).value();
  }
  record.current_version = command.current_version;
  if (!record.latest_version) record.latest_version = command.target_version;
  return record;
}

std::optional<file_lock::UpdateStateLock> acquire_helper_state_lock(const std::filesystem::path& state_path,
                                                                    HelperLog& log) {
  auto acquired = file_lock::acquire_update_state_lock(state_path);
  if (auto* lock = std::get_if<file_lock::UpdateStateLock>(&acquired)) return std::move(*lock);
  const auto& error = std::get<file_lock::LockError>(acquired);
  auto lock_path = display(file_lock::lock_path_for(state_path));
  if (error.timed_out) {
    write_log_line(log, "timed out waiting for state lock " + lock_path);
  } else {
    write_log_line(log, "failed to acquire state lock " + lock_path + " (" + error.text + ")");
  }
  return std::nullopt;
}

// The whole record, written atomically; the caller holds the state lock.
core::Status write_state_snapshot_unlocked(const std::filesystem::path& state_path, const UpdateStateDto& record) {
  return json_io::write_json_atomic(state_path, record.to_json());
}

// One locked read-change-write; false when the lock or the write failed.
template <class Change>
bool update_state(const UpdateHelperCommand& command, const char* what, HelperLog& log, Change change) {
  auto lock = acquire_helper_state_lock(command.state_path, log);
  if (!lock) return false;
  UpdateStateDto record = load_state_snapshot_unlocked(command);
  record.install_log_path = core::to_lossy_utf8(command.log_path.native());
  record.install_mode = UpdateInstallMode::Apply;
  record.install_started_at = core::now_utc();
  record.install_scheduled_at.reset();
  change(record);
  bool written = write_state_snapshot_unlocked(command.state_path, record).ok();
  if (!written) write_log_line(log, "failed to persist " + std::string(what) + " state to " + display(command.state_path));
  lock->release();
  return written;
}

}  // namespace

UpdateErrorDto failed_install_error(Code code) {
  for (const auto& row : kFailedInstall) {
    if (row.code == code) return UpdateErrorDto::recoverable(row.error_code, row.message, std::string(row.action));
  }
  return UpdateErrorDto::recoverable("updateInstallInstallerFailed", "更新安装程序执行失败", "retryInstall");
}

Code persist_failed_state(const UpdateHelperCommand& command, Code code, HelperLog& log) {
  bool written = update_state(command, "failed install", log, [&](UpdateStateDto& record) {
    record.status = UpdateStatus::Failed;
    record.last_error = failed_install_error(code);
  });
  if (!written) return Code::StateWriteFailed;
  QP_HELPER_LOG(log, "persisted failed install state");
  return Code::Success;
}

Code persist_pending_verification(const UpdateHelperCommand& command, HelperLog& log) {
  bool written = update_state(command, "pending verification", log, [](UpdateStateDto& record) {
    record.status = UpdateStatus::Installing;
    record.last_error.reset();
  });
  return written ? Code::Success : Code::StateWriteFailed;
}

}  // namespace updater::helper
