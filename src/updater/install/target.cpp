#include "updater/install/target.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "updater/errors.hpp"
#include "updater/helper/markers.hpp"

namespace updater::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnsupported = "当前平台或安装形态暂不支持应用内更新";

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

// Path equality by components: "a//b/", "a/./b" and "a/b" are one path.
fs::path comparable(const fs::path& p) {
  fs::path out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  if (p.is_absolute()) out = "/" / out.relative_path();
  return out;
}

}  // namespace

void push_unique_candidate(std::vector<fs::path>& candidates, fs::path path) {
  for (const auto& c : candidates) {
    if (comparable(c) == comparable(path)) return;
  }
  candidates.push_back(std::move(path));
}

std::vector<fs::path> macos_bundle_search_dirs() {
  std::vector<fs::path> dirs{"/Applications"};
  if (auto home = home_dir()) dirs.push_back(*home / "Applications");
  return dirs;
}

std::vector<fs::path> macos_bundle_candidates(const PlatformInfo& platform, const std::vector<fs::path>& search_dirs) {
  std::vector<fs::path> out;
  if (platform.macos_app_bundle_path) push_unique_candidate(out, *platform.macos_app_bundle_path);
  std::optional<fs::path> enclosing;
  if (platform.executable_path) enclosing = platform::find_macos_app_bundle(*platform.executable_path);
  if (enclosing) push_unique_candidate(out, *enclosing);
  fs::path name;
  if (platform.macos_app_bundle_path) {
    name = comparable(*platform.macos_app_bundle_path).filename();
  } else if (enclosing) {
    name = enclosing->filename();
  }
  if (name.empty()) return out;
  for (const auto& dir : search_dirs) push_unique_candidate(out, dir / name);
  return out;
}

core::Result<fs::path> resolve_install_target(const PlatformInfo& platform) {
  switch (platform.install_kind) {
    case InstallKind::WindowsNsis:
      if (platform.executable_path) return fs::path(*platform.executable_path);
      break;
    case InstallKind::WindowsPortable:
      return errors::app_error("updatePortableManualOnly", "当前便携版仅支持手动下载更新包后覆盖升级");
    case InstallKind::WindowsMsix:
      return errors::app_error("updateStoreManagedManualOnly",
                               "此版本由 Microsoft Store 管理更新，请在 Microsoft Store 中获取更新");
    case InstallKind::MacosAppBundle:
      for (const auto& candidate : macos_bundle_candidates(platform, macos_bundle_search_dirs())) {
        if (helper::path_exists(candidate)) return candidate;
      }
      break;
    case InstallKind::Unknown:
      break;
  }
  return errors::app_error("updatePlatformUnsupported", kUnsupported);
}

}  // namespace updater::install
