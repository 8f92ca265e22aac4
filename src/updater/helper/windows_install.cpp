#include "updater/helper/windows_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/text.hpp"
#include "updater/helper/execute.hpp"
#include "updater/helper/macos_install.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/tree.hpp"

namespace updater::helper {

namespace fs = std::filesystem;
using Code = UpdateHelperExitCode;

namespace {

std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  if (!core::is_valid_utf8(ext)) return "";
  return core::ascii_lower(ext);
}

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

struct PreparedWindowsInstaller {
  fs::path installer;
  std::optional<fs::path> exe_link;
};

void remove_exe_link(const PreparedWindowsInstaller& prepared) {
  if (prepared.exe_link) ::unlink(prepared.exe_link->c_str());
}

std::variant<PreparedWindowsInstaller, Code> prepare_installer(const UpdateHelperCommand& command, HelperLog& log) {
  std::string ext = lower_extension(command.asset_path);
  if (ext == "exe" || ext == "msi") return PreparedWindowsInstaller{command.asset_path, std::nullopt};
  fs::path link = with_extension(command.asset_path, "exe");
  std::error_code link_ec, copy_ec;
  fs::create_hard_link(command.asset_path, link, link_ec);
  if (link_ec) {
    // A file already there is replaced by a fresh copy, never written
    // through: it could be a link planted beside the package.
    struct stat st;
    if (::lstat(link.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(link.c_str());
    fs::copy_file(command.asset_path, link, fs::copy_options::none, copy_ec);
    if (copy_ec) {
      QP_HELPER_LOG(log, "failed to create .exe link for extensionless asset: hard_link=" + error_text(link_ec) +
                             "; copy=" + error_text(copy_ec));
      return space_classification(copy_ec, Code::AssetExtractFailed);
    }
  }
  QP_HELPER_LOG(log, "created .exe link for extensionless asset: " + display(link));
  return PreparedWindowsInstaller{link, link};
}

Code run_msi_installer(const fs::path& installer, HelperSystem& system, HelperLog& log) {
  QP_HELPER_LOG(log, "launching Windows MSI installer");
  process::Command msiexec =
      process::Command::of("msiexec.exe", {"/i", display(installer), "/passive", "/norestart"});
  msiexec.search_path = true;
  auto started = system.runner->start(msiexec);
  if (!started.ok()) return Code::InstallerFailed;
  auto& child = *started;
  auto deadline = std::chrono::steady_clock::now() + system.timings.installer_limit;
  for (;;) {
    auto state = child->try_wait();
    if (!state.ok()) return Code::InstallerFailed;
    if (*state) {
      if ((*state)->success()) return Code::Success;
      QP_HELPER_LOG(log, "installer exited with status " + (*state)->describe());
      return Code::InstallerFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child->kill();
      QP_HELPER_LOG(log, "installer timed out before completion");
      return Code::InstallerTimedOut;
    }
    std::this_thread::sleep_for(system.timings.poll);
  }
}

Code launch_installer(const PreparedWindowsInstaller& prepared, HelperSystem& system, HelperLog& log) {
  if (lower_extension(prepared.installer) == "msi") return run_msi_installer(prepared.installer, system, log);
  QP_HELPER_LOG(log, "launching Windows NSIS installer");
  return Code::UnsupportedInstallKind;
}

// A new private directory for this run's backup: mkdtemp under the shared
// temporary directory, or a fresh 0700 directory in the staging directory.
std::variant<fs::path, Code> make_backup_dir(const fs::path& storage, bool shared_parent, WindowsRollbackPlan& plan,
                                             HelperLog& log) {
  fs::path base = storage;
  if (shared_parent) {
    std::string templ = storage.native() + "-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      auto ec = last_error();
      write_log_line(log, "failed to create Windows rollback storage parent " + display(storage) + " (" + error_text(ec) + ")");
      return space_classification(ec, Code::ReplacementFailed);
    }
    base = templ;
    plan.private_storage = base;
  } else {
    std::error_code ec;
    fs::create_directories(storage, ec);
    if (ec) {
      write_log_line(log, "failed to create Windows rollback storage parent " + display(storage) + " (" + error_text(ec) + ")");
      return space_classification(ec, Code::ReplacementFailed);
    }
  }
  std::error_code ec;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path backup = unique_temp_path(base, "windows-rollback", "dir");
    if (make_private_dir(backup, ec)) return backup;
    if (ec.value() != EEXIST) {
      write_log_line(log, "failed to create Windows rollback backup directory " + display(backup) + " (" + error_text(ec) + ")");
      return space_classification(ec, Code::ReplacementFailed);
    }
  }
  return Code::ReplacementFailed;
}

void drop_private_storage(const WindowsRollbackPlan& plan) {
  std::error_code ec;
  if (plan.private_storage) fs::remove(*plan.private_storage, ec);
}

ApplyOutcome apply_windows_installer(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log) {
  if (!command.target_path.has_parent_path()) return Code::ReplacementFailed;
  WindowsRollbackPlan plan;
  plan.target_path = command.target_path;
  plan.install_dir = command.target_path.parent_path();
  auto storage = windows_rollback_storage_parent(system, command.ready_path, plan.install_dir);
  if (auto* code = std::get_if<Code>(&storage)) return *code;
  const fs::path& storage_dir = std::get<fs::path>(storage);
  fs::path ready_dir = command.ready_path.parent_path();
  bool moved = command.ready_path.has_parent_path() && ready_dir.lexically_normal() != storage_dir.lexically_normal();

  auto backup = make_backup_dir(storage_dir, moved, plan, log);
  if (auto* code = std::get_if<Code>(&backup)) return *code;
  plan.backup_dir = std::get<fs::path>(backup);
  if (moved) {
    QP_HELPER_LOG(log, "Windows rollback storage moved outside install directory: " + display(ready_dir) + " -> " +
                           display(plan.private_storage.value_or(storage_dir)));
  }
  std::error_code ec;
  plan.install_dir_mode = fs::status(plan.install_dir, ec).permissions();
  if (!ec) copy_dir_recursive(plan.install_dir, plan.backup_dir, ec);
  if (ec) {
    write_log_line(log, "failed to stage Windows rollback backup " + display(plan.install_dir) + " -> " +
             display(plan.backup_dir) + " (" + error_text(ec) + ")");
    std::error_code ignored;
    fs::remove_all(plan.backup_dir, ignored);
    drop_private_storage(plan);
    return space_classification(ec, Code::ReplacementFailed);
  }
  QP_HELPER_LOG(log, "staged Windows rollback backup " + display(plan.backup_dir));

  auto prepared_or = prepare_installer(command, log);
  if (auto* code = std::get_if<Code>(&prepared_or)) return *code;
  const auto& prepared = std::get<PreparedWindowsInstaller>(prepared_or);

  Code result = launch_installer(prepared, system, log);
  if (result == Code::Success) result = wait_for_target_to_exist(system, command.target_path, log);
  remove_exe_link(prepared);
  if (result != Code::Success) {
    Code restored = rollback_windows_update(plan, log);
    return restored == Code::Success ? result : restored;
  }
  QP_HELPER_LOG(log, "installer completed for version " + command.target_version);
  return AppliedUpdate{command.target_path, plan};
}

Code remove_stale_stages(const fs::path& parent, HelperLog& log) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return Code::Success;
  std::vector<fs::directory_entry> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (core::is_valid_utf8(name) && name.rfind(kMacosStagePrefix, 0) == 0) stale.push_back(*it);
  }
  for (const auto& entry : stale) {
    std::error_code rm;
    auto st = entry.symlink_status(rm);
    if (!rm && fs::is_directory(st)) {
      fs::remove_all(entry.path(), rm);
    } else {
      rm.clear();
      fs::remove(entry.path(), rm);
    }
    if (rm) {
      QP_HELPER_LOG(log, "failed to remove stale macOS update stage " + display(entry.path()) + " (" + error_text(rm) + ")");
    } else {
      QP_HELPER_LOG(log, "removed stale macOS update stage " + display(entry.path()));
    }
  }
  return Code::Success;
}

Code apply_macos_bundle(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log) {
  if (!command.target_path.has_parent_path()) return Code::ReplacementFailed;
  fs::path parent = command.target_path.parent_path();
  if (Code c = remove_stale_stages(parent, log); c != Code::Success) return c;
  std::error_code ec;
  fs::path stage;
  bool made = false;
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    stage = unique_temp_path(parent, "update-stage", std::nullopt);
    made = make_private_dir(stage, ec);
    if (!made && ec.value() != EEXIST) break;
  }
  if (!made) return Code::ReplacementFailed;
  Code result = install_macos_bundle(lower_extension(command.asset_path), command, stage, system, log);
  if (path_exists(stage)) {
    fs::remove_all(stage, ec);
    if (ec) {
      QP_HELPER_LOG(log, "failed to remove temporary update stage " + display(stage) + " (" + error_text(ec) + ")");
    }
  }
  return result;
}

}  // namespace

std::variant<fs::path, Code> windows_rollback_storage_parent(const HelperSystem& system, const fs::path& ready_path,
                                                             const fs::path& install_dir) {
  if (!ready_path.has_parent_path()) return Code::ReplacementFailed;
  fs::path ready_dir = ready_path.parent_path();
  if (!starts_with_components(ready_dir, install_dir)) return ready_dir;
  return system.temp_dir / "tamsel-quirepad-update-rollback";
}

Code rollback_windows_update(const WindowsRollbackPlan& plan, HelperLog& log) {
  QP_HELPER_LOG(log, "restoring Windows install directory " + display(plan.install_dir) + " for target " +
                         display(plan.target_path) + " from rollback backup " + display(plan.backup_dir));
  std::optional<fs::path> aside;
  if (path_exists(plan.install_dir)) {
    fs::path candidate = unique_temp_path(plan.install_dir.parent_path(), "rollback-aside", std::nullopt);
    if (::rename(plan.install_dir.c_str(), candidate.c_str()) != 0) {
      write_log_line(log, "failed to remove partially installed Windows directory " + display(plan.install_dir) + " (" +
               error_text(last_error()) + ")");
      return Code::ReplacementFailed;
    }
    aside = candidate;
  }
  auto put_back = [&] {
    if (aside) ::rename(aside->c_str(), plan.install_dir.c_str());
  };
  std::error_code ec;
  if (plan.install_dir.has_parent_path()) {
    fs::create_directories(plan.install_dir.parent_path(), ec);
    if (ec) {
      write_log_line(log, "failed to recreate Windows install parent directory " + display(plan.install_dir.parent_path()) +
               " (" + error_text(ec) + ")");
      put_back();
      return space_classification(ec, Code::ReplacementFailed);
    }
  }
  copy_dir_recursive(plan.backup_dir, plan.install_dir, ec);
  if (!ec && plan.install_dir_mode != fs::perms::unknown) fs::permissions(plan.install_dir, plan.install_dir_mode, ec);
  if (!ec) {
    std::error_code ignored;
    if (aside) fs::remove_all(*aside, ignored);
    return Code::Success;
  }
  Code code = space_classification(ec, Code::ReplacementFailed);
  write_log_line(log, "failed to restore Windows install directory " + display(plan.install_dir) + " from " +
           display(plan.backup_dir) + " (" + error_text(ec) + ")");
  std::error_code ignored;
  fs::remove_all(plan.install_dir, ignored);
  put_back();
  write_log_line(log, "rollback backup is retained at " + display(plan.backup_dir) + " for manual recovery");
  return code;
}

Code wait_for_target_to_exist(const HelperSystem& system, const fs::path& path, HelperLog& log) {
  auto deadline = std::chrono::steady_clock::now() + system.timings.target_reappear;
  while (std::chrono::steady_clock::now() < deadline) {
    if (path_exists(path)) return Code::Success;
    std::this_thread::sleep_for(system.timings.poll);
  }
  if (path_exists(path)) return Code::Success;
  QP_HELPER_LOG(log, "timed out waiting for install target to appear: " + display(path));
  return Code::InstallerFailed;
}

ApplyOutcome apply_update(const UpdateHelperCommand& command, HelperSystem& system, HelperLog& log) {
  // The package may have changed since it was checked: the application
  // closed in between, and the file lies in a directory it writes to.
  std::uint64_t length = 0;
  if (Code c = verify_asset(command, log, length); c != Code::Success) return c;
  switch (command.install_kind) {
    case InstallKind::WindowsNsis:
      return apply_windows_installer(command, system, log);
    case InstallKind::WindowsPortable:
      QP_HELPER_LOG(log, "windows portable install is manual-only");
      return Code::UnsupportedInstallKind;
    case InstallKind::WindowsMsix:
      QP_HELPER_LOG(log, "MSIX installs are managed by the Microsoft Store");
      return Code::UnsupportedInstallKind;
    case InstallKind::MacosAppBundle:
      return apply_macos_bundle(command, system, log);
    case InstallKind::Unknown:
      break;
  }
  QP_HELPER_LOG(log, "unsupported install kind");
  return Code::UnsupportedInstallKind;
}

}  // namespace updater::helper
