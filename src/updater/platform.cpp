#include "updater/platform.hpp"

#include <unistd.h>

#include <climits>
#include <mutex>

#include "context/package_info.hpp"
#include "core/text.hpp"
#include "updater/errors.hpp"

namespace updater {

namespace {

constexpr std::string_view kUnsupportedMessage = "当前平台或安装形态暂不支持应用内更新";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

constexpr Arch build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return Arch::X86_64;
#elif defined(__aarch64__) || defined(_M_ARM64)
  return Arch::Aarch64;
#else
  return Arch::Unsupported;
#endif
}

std::optional<std::filesystem::path> running_executable() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(buf);
}

}  // namespace

core::Status PlatformInfo::ensure_in_app_updates_supported() const {
  if (os == Os::Unsupported || arch == Arch::Unsupported) {
    return errors::app_error("updatePlatformUnsupported", std::string(kUnsupportedMessage));
  }
  switch (install_kind) {
    case InstallKind::WindowsPortable:
      return errors::app_error("updatePortableManualOnly", "当前便携版仅支持手动下载更新包后覆盖升级");
    case InstallKind::WindowsMsix:
      return errors::app_error("updateStoreManagedManualOnly",
                               "此版本由 Microsoft Store 管理更新，请在 Microsoft Store 中获取更新");
    case InstallKind::Unknown: {
      // A copy run straight from a development build directory may update.
      const std::string lower = executable_path ? core::ascii_lower(*executable_path) : std::string();
      if (executable_path && (contains(lower, "target/debug") || contains(lower, "target\\debug"))) return {};
      return errors::app_error("updatePlatformUnsupported", std::string(kUnsupportedMessage));
    }
    case InstallKind::WindowsNsis:
    case InstallKind::MacosAppBundle:
      return {};
  }
  return {};
}

namespace platform {

PlatformInfo compute_platform_info() {
  PlatformInfo info;
  info.current_version = context::kPackageVersion;
  info.app_id = std::string(kAppId);
  if (auto exe = running_executable()) {
    info.executable_path = core::to_lossy_utf8(exe->native());
    if (auto bundle = find_macos_app_bundle(*exe)) info.macos_app_bundle_path = core::to_lossy_utf8(bundle->native());
  }
  // Linux copies are never updated in place.
  info.os = Os::Unsupported;
  info.arch = build_arch();
  info.install_kind = InstallKind::Unknown;
  return info;
}

PlatformInfo current_platform_with_version(std::string version) {
  static const PlatformInfo cached = compute_platform_info();  // thread-safe one-time initialisation
  PlatformInfo copy = cached;
  copy.current_version = std::move(version);
  return copy;
}

PlatformInfo current_platform() { return current_platform_with_version(context::kPackageVersion); }

InstallKind current_install_kind() { return current_platform().install_kind; }

std::optional<std::filesystem::path> find_macos_app_bundle(const std::filesystem::path& path) {
  // "x.app/" names x.app itself, which is never examined.
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::filesystem::path current = text;
  while (current.has_relative_path()) {
    current = current.parent_path();
    const std::string name = current.filename().native();
    if (name.empty()) continue;
    const auto dot = name.rfind('.');
    // A name whose only dot leads it ("." files) has no extension.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = name.substr(dot + 1);
    if (core::is_valid_utf8(ext) && ext == "app") return current;
  }
  return std::nullopt;
}

std::optional<InferredAsset> infer_asset_from_filename(std::string_view name, std::string_view url,
                                                       std::uint64_t size) {
  const std::string lower = core::ascii_lower(name);
  Arch arch;
  if (contains(lower, "aarch64") || contains(lower, "arm64")) {
    arch = Arch::Aarch64;
  } else if (contains(lower, "x64") || contains(lower, "x86_64")) {
    arch = Arch::X86_64;
  } else {
    return std::nullopt;
  }
  Os os;
  InstallKind kind;
  if (ends_with(lower, ".dmg")) {
    os = Os::Macos, kind = InstallKind::MacosAppBundle;
  } else if (ends_with(lower, ".msi") || ends_with(lower, "-setup.exe") || contains(lower, "setup")) {
    os = Os::Windows, kind = InstallKind::WindowsNsis;
  } else if (ends_with(lower, ".exe")) {
    os = Os::Windows, kind = InstallKind::WindowsPortable;
  } else {
    return std::nullopt;
  }
  return InferredAsset{std::string(name), std::string(url), size, os, arch, kind};
}

}  // namespace platform
}  // namespace updater
