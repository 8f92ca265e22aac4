#include "updater/helper/macos_install.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"
#include "updater/helper/markers.hpp"
#include "updater/helper/tree.hpp"

namespace updater::helper {

namespace fs = std::filesystem;
using Code = UpdateHelperExitCode;

namespace {

constexpr const char* kDitto = "/usr/bin/ditto";
constexpr const char* kHdiutil = "/usr/bin/hdiutil";
constexpr const char* kSpctl = "/usr/sbin/spctl";

core::Result<process::Finished> run_tool(HelperSystem& system, const char* tool, std::vector<std::string> args) {
  return system.runner->run(process::Command::of(tool, std::move(args)));
}

std::optional<std::string> utf8_file_name(const fs::path& p) {
  std::string name = p.filename().native();
  if (!core::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Depth first from `root`, newest directory first; bundles are collected and
// not entered, stages and links are skipped.
std::vector<fs::path> find_bundles_below(const fs::path& root) {
  std::vector<fs::path> found, pending{root};
  while (!pending.empty()) {
    fs::path dir = pending.back();
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().native();
      if (core::is_valid_utf8(name) && name.rfind(kMacosStagePrefix, 0) == 0) continue;
      std::error_code st_ec;
      auto st = it->symlink_status(st_ec);
      if (st_ec || fs::is_symlink(st) || !fs::is_directory(st)) continue;
      if (is_real_app_bundle(it->path())) {
        found.push_back(it->path());
      } else {
        pending.push_back(it->path());
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

Code assess(const fs::path& bundle, HelperSystem& system, HelperLog& log) {
  if (!system.runner->program_exists(kSpctl)) return Code::ReplacementFailed;
  auto r = run_tool(system, kSpctl, {"--assess", "--type", "execute", bundle.native()});
  if (!r.ok() || r->status.success()) return Code::ReplacementFailed;
  QP_HELPER_LOG(log, "spctl assess failed with status " + r->status.describe());
  return Code::ReplacementFailed;
}

Code install_from_zip(const UpdateHelperCommand& command, const fs::path& stage, HelperSystem& system,
                      HelperLog& log) {
  fs::path extract = stage / "unzipped";
  std::error_code ec;
  fs::create_directories(extract, ec);
  if (ec) return Code::AssetExtractFailed;
  QP_HELPER_LOG(log, "extracting app zip " + display(command.asset_path) + " to " + display(extract));
  auto r = run_tool(system, kDitto, {"-x", "-k", command.asset_path.native(), extract.native()});
  if (!r.ok()) return Code::AssetExtractFailed;
  if (!r->status.success()) {
    QP_HELPER_LOG(log, "ditto extract exited with status " + r->status.describe());
    return Code::AssetExtractFailed;
  }
  auto bundles = find_bundles_below(extract);
  if (bundles.empty()) {
    QP_HELPER_LOG(log, "no app bundle found in extracted update payload");
    return Code::AssetExtractFailed;
  }
  std::optional<fs::path> chosen;
  if (auto target_name = utf8_file_name(command.target_path)) {
    for (const auto& b : bundles) {
      if (b.filename().native() == *target_name) {
        chosen = b;
        break;
      }
    }
  }
  if (!chosen && bundles.size() == 1) chosen = bundles.front();
  if (!chosen) {
    QP_HELPER_LOG(log, "multiple app bundles found in update payload and none matched target name");
    return Code::AssetExtractFailed;
  }
  return assess(*chosen, system, log);
}

// Attached image: choose the bundle and copy it into the stage. Returns the
// copy, or the code that ends the install (after the detach).
std::variant<fs::path, Code> copy_from_mount(const UpdateHelperCommand& command, const fs::path& mount,
                                             const fs::path& stage, HelperSystem& system, HelperLog& log) {
  std::optional<fs::path> chosen;
  auto target_name = utf8_file_name(command.target_path);
  if (target_name && is_real_app_bundle(mount / *target_name)) chosen = mount / *target_name;
  if (!chosen) {
    auto bundles = find_top_level_app_bundles(mount);
    if (bundles.empty()) {
      QP_HELPER_LOG(log, "no app bundle found at dmg root");
      return Code::AssetExtractFailed;
    }
    for (const auto& b : bundles) {
      if (target_name && b.filename().native() == *target_name) {
        chosen = b;
        break;
      }
    }
    if (!chosen && bundles.size() == 1) chosen = bundles.front();
    if (!chosen) {
      QP_HELPER_LOG(log, "multiple top-level app bundles found in dmg payload and none matched target name");
      return Code::AssetExtractFailed;
    }
  }
  fs::path copy = stage / chosen->filename();
  QP_HELPER_LOG(log, "copying mounted app bundle " + display(*chosen) + " to " + display(copy));
  auto r = run_tool(system, kDitto, {chosen->native(), copy.native()});
  if (!r.ok()) return Code::AssetExtractFailed;
  if (!r->status.success()) {
    QP_HELPER_LOG(log, "ditto copy exited with status " + r->status.describe());
    return Code::AssetExtractFailed;
  }
  return copy;
}

Code detach(const fs::path& mount, HelperSystem& system, HelperLog& log) {
  auto r = run_tool(system, kHdiutil, {"detach", mount.native()});
  if (!r.ok()) {
    QP_HELPER_LOG(log, "failed to run hdiutil detach: " + r.error().message);
    return Code::AssetExtractFailed;
  }
  if (r->status.success()) return Code::Success;
  QP_HELPER_LOG(log, "hdiutil detach exited with status " + r->status.describe() + "; retrying with -force");
  auto forced = run_tool(system, kHdiutil, {"detach", "-force", mount.native()});
  if (!forced.ok()) return Code::AssetExtractFailed;
  if (forced->status.success()) return Code::Success;
  QP_HELPER_LOG(log, "hdiutil detach -force exited with status " + forced->status.describe());
  return Code::AssetExtractFailed;
}

Code install_from_dmg(const UpdateHelperCommand& command, const fs::path& stage, HelperSystem& system,
                      HelperLog& log) {
  // A private mount point of our own, never a name someone else prepared.
  std::string templ = (system.temp_dir / ".tamsel-quirepad-mounted-dmg-XXXXXX").native();
  if (!::mkdtemp(templ.data())) return Code::AssetExtractFailed;
  fs::path mount = templ;
  std::error_code ignored;
  QP_HELPER_LOG(log, "mounting dmg " + display(command.asset_path) + " at " + display(mount));
  auto attached = run_tool(system, kHdiutil,
                           {"attach", "-nobrowse", "-readonly", "-mountpoint", mount.native(), command.asset_path.native()});
  if (!attached.ok()) {
    write_log_line(log, "failed to run hdiutil attach: " + attached.error().message);
    fs::remove_all(mount, ignored);
    return Code::AssetExtractFailed;
  }
  if (!attached->status.success()) {
    bool logged = write_log_line(log, "hdiutil attach exited with status " + attached->status.describe()) == Code::Success;
    fs::remove_all(mount, ignored);
    return logged ? Code::AssetExtractFailed : Code::LogWriteFailed;
  }
  auto copied = copy_from_mount(command, mount, stage, system, log);
  if (Code d = detach(mount, system, log); d != Code::Success) return d;
  std::error_code ec;
  fs::remove_all(mount, ec);
  if (ec) {
    QP_HELPER_LOG(log, "failed to remove macOS dmg mount directory " + display(mount) + " (" + error_text(ec) + ")");
    return Code::AssetExtractFailed;
  }
  if (auto* code = std::get_if<Code>(&copied)) return *code;
  return assess(std::get<fs::path>(copied), system, log);
}

}  // namespace

bool is_real_app_bundle(const fs::path& path) {
  if (core::ascii_lower(path.extension().native()) != ".app") return false;
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec)) && !ec;
}

std::vector<fs::path> find_top_level_app_bundles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_real_app_bundle(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Code install_macos_bundle(const std::string& extension, const UpdateHelperCommand& command, const fs::path& stage,
                          HelperSystem& system, HelperLog& log) {
  if (extension == "zip") return install_from_zip(command, stage, system, log);
  if (extension == "dmg") return install_from_dmg(command, stage, system, log);
  QP_HELPER_LOG(log, "unsupported macOS asset format for install: " + display(command.asset_path));
  return Code::AssetExtractFailed;
}

}  // namespace updater::helper
