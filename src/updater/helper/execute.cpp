#include "updater/helper/execute.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <map>
#include <vector>

#include "updater/helper/apply.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/tree.hpp"
#include "updater/helper/wait.hpp"
#include "updater/helper/windows_install.hpp"
#include "updater/sha256.hpp"

namespace updater::helper {

namespace fs = std::filesystem;
using Code = UpdateHelperExitCode;

namespace {

bool metadata_readable(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

fs::path nearest_existing_ancestor(const fs::path& dir) {
  for (fs::path p = dir;; p = p.parent_path()) {
    if (metadata_readable(p)) return p;
    if (!p.has_parent_path() || p.parent_path() == p) break;
  }
  return dir;
}

std::string volume_key(const fs::path& probe) {
  struct stat st;
  if (::stat(probe.c_str(), &st) != 0) return display(probe);
  return std::to_string(static_cast<unsigned long long>(st.st_dev));
}

// One need for free space, probed at the nearest existing ancestor of the
// directory concerned.
struct DiskSpaceRequirement {
  fs::path probe_path;
  std::string label;
  std::uint64_t required_bytes;
};

// The needs that fall on one volume, summed.
struct AggregatedDiskSpaceRequirement {
  fs::path probe_path;
  std::vector<std::string> labels;
  std::uint64_t required_bytes = 0;
};

Code run_watchdog(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log) {
  QP_HELPER_LOG(log, "watching update helper process " + std::to_string(command.wait_pid));
  Code waited =
      wait_for_process_exit_with_timeout(system, command.wait_pid, system.timings.watchdog, std::nullopt, log);
  if (waited != Code::Success) return waited;
  auto done = completion_marker_path(command.ready_path);
  if (path_exists(done)) {
    QP_HELPER_LOG(log, "update helper completed; watchdog marker found at " + display(done));
    return Code::Success;
  }
  auto relaunching = relaunch_marker_path(command.ready_path);
  if (path_exists(relaunching)) {
    QP_HELPER_LOG(log,
                  "update helper reached relaunch handoff without completion marker; treating handoff as "
                  "successful to avoid duplicate relaunch (" +
                      display(relaunching) + ")");
    return Code::Success;
  }
  QP_HELPER_LOG(log, "update helper exited without completion marker; persisting failure and relaunching existing target");
  Code persisted = persist_failed_state(command, Code::InstallerFailed, log);
  Code relaunched = path_exists(command.target_path) ? relaunch_target(system, command.target_path, log) : Code::Success;
  return persisted != Code::Success ? persisted : relaunched;
}

}  // namespace

Code verify_asset(const UpdateHelperCommand& command, HelperLog& log, std::uint64_t& length) {
  // Metadata only here: a package that is present but cannot be read (its
  // mode, another user's helper) is reported as unreadable below, not as
  // gone. Nothing is opened yet, so a fifo or device planted under the name
  // cannot block the helper.
  struct stat st {};
  if (::stat(command.asset_path.c_str(), &st) != 0) {
    const int err = errno;
    QP_HELPER_LOG(log, "asset missing: " + display(command.asset_path) + " (" + core::os_error_text(err) + ")");
    return Code::AssetMissing;
  }
  if (!S_ISREG(st.st_mode)) {
    QP_HELPER_LOG(log, "asset missing: " + display(command.asset_path) + " (not a regular file)");
    return Code::AssetMissing;
  }
  length = static_cast<std::uint64_t>(st.st_size);
  if (length != command.asset_size) {
    QP_HELPER_LOG(log, "asset size mismatch: expected " + std::to_string(command.asset_size) + ", actual " +
                           std::to_string(length));
    return Code::AssetSizeMismatch;
  }
  // Opens without blocking and reads only a regular file.
  auto digest = updater::sha256_hex(command.asset_path);
  if (!digest.ok()) {
    QP_HELPER_LOG(log, "asset unreadable: failed to read " + display(command.asset_path) + " (" +
                           digest.error().message + ")");
    return Code::AssetUnreadable;
  }
  if (*digest != command.asset_sha256) {
    QP_HELPER_LOG(log, "asset hash mismatch: expected " + command.asset_sha256 + ", actual " + *digest);
    return Code::AssetHashMismatch;
  }
  return Code::Success;
}

Code check_disk_space(const UpdateHelperCommand& command, const HelperSystem& system, std::uint64_t asset_length,
                      HelperLog& log) {
  std::vector<DiskSpaceRequirement> requirements;
  fs::path install_dir = command.target_path.parent_path();
  if (command.target_path.has_parent_path()) {
    requirements.push_back({nearest_existing_ancestor(install_dir), "installer workspace",
                            add_saturating(asset_length, asset_length)});
  }
  if (command.install_kind == InstallKind::WindowsNsis && command.target_path.has_parent_path()) {
    auto storage = windows_rollback_storage_parent(system, command.ready_path, install_dir);
    if (auto* code = std::get_if<Code>(&storage)) return *code;
    std::error_code ec;
    std::uint64_t size = directory_size_bytes(install_dir, ec);
    if (ec) {
      write_log_line(log, "failed to measure Windows install directory for rollback sizing " + display(install_dir) + " (" +
               error_text(ec) + ")");
      return space_classification(ec, Code::ReplacementFailed);
    }
    requirements.push_back(
        {nearest_existing_ancestor(std::get<fs::path>(storage)), "Windows rollback backup", size});
  }

  std::map<std::string, AggregatedDiskSpaceRequirement> volumes;
  for (const auto& r : requirements) {
    auto probe = nearest_existing_ancestor(r.probe_path);
    auto [it, fresh] = volumes.try_emplace(volume_key(probe));
    if (fresh) it->second.probe_path = r.probe_path;
    it->second.required_bytes = add_saturating(it->second.required_bytes, r.required_bytes);
    bool listed = false;
    for (const auto& l : it->second.labels) listed = listed || l == r.label;
    if (!listed) it->second.labels.push_back(r.label);
  }
  for (const auto& [key, volume] : volumes) {
    if (volume.probe_path.native().find('\0') != std::string::npos || !system.available_bytes) continue;
    auto available = system.available_bytes(volume.probe_path);
    if (!available) continue;
    if (*available < volume.required_bytes) {
      std::string labels;
      for (const auto& l : volume.labels) labels += (labels.empty() ? "" : " + ") + l;
      QP_HELPER_LOG(log, "insufficient disk space at " + display(volume.probe_path) + ": required " +
                             std::to_string(volume.required_bytes) + " bytes, available " + std::to_string(*available) +
                             " bytes (" + labels + ")");
      return Code::InsufficientSpace;
    }
  }
  return Code::Success;
}

Code execute(const UpdateHelperCommand& command, HelperSystem& system) {
  auto opened = HelperLog::open(command.log_path);
  if (!opened) return Code::LogWriteFailed;
  HelperLog& log = *opened;
  const std::string header[] = {
      "tamsel-quirepad update helper",
      "mode=" + std::string(to_text(command.mode)),
      "install_kind=" + std::string(install_kind_arg_text(command.install_kind)),
      "wait_pid=" + std::to_string(command.wait_pid),
      "state=" + display(command.state_path),
      "asset=" + display(command.asset_path),
      "target=" + display(command.target_path),
      "ready=" + display(command.ready_path),
  };
  for (const auto& line : header) QP_HELPER_LOG(log, line);

  if (command.mode == UpdateHelperMode::Watchdog) return run_watchdog(command, system, log);

  if (!path_exists(command.target_path)) {
    QP_HELPER_LOG(log, "target missing: " + display(command.target_path));
    return Code::TargetMissing;
  }
  std::uint64_t length = 0;
  if (Code c = verify_asset(command, log, length); c != Code::Success) return c;
  if (Code c = check_disk_space(command, system, length, log); c != Code::Success) return c;

  if (command.ready_path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(command.ready_path.parent_path(), ec);
    if (ec) return Code::StateWriteFailed;
  }
  QP_HELPER_LOG(log, "writing helper ready marker " + display(command.ready_path));
  if (Code c = write_marker_file(command.ready_path, "ready " + marker_timestamp() + "\n"); c != Code::Success) {
    return c;
  }
  if (command.mode == UpdateHelperMode::Test) {
    QP_HELPER_LOG(log, "validated test request from " + command.current_version + " to " + command.target_version);
    return Code::Success;
  }
  return execute_apply(command, system, log);
}

}  // namespace updater::helper
