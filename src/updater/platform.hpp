#pragma once

// What the running copy is: version, identifier, executable, operating
// system, architecture and install kind, and the platform of a release
// asset read from its file name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "updater/types.hpp"

namespace updater {

// A plain record, so services and tests can be handed any platform.
struct PlatformInfo {
  std::string current_version;
  std::string app_id;
  std::optional<std::string> executable_path;
  std::optional<std::string> macos_app_bundle_path;
  Os os = Os::Unsupported;
  Arch arch = Arch::Unsupported;
  InstallKind install_kind = InstallKind::Unknown;

  // Nothing when in-app updates are possible on this copy; otherwise
  // "updatePlatformUnsupported", "updatePortableManualOnly" or
  // "updateStoreManagedManualOnly".
  core::Status ensure_in_app_updates_supported() const;

  bool operator==(const PlatformInfo&) const = default;
};

struct InferredAsset {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  Os os = Os::Unsupported;
  Arch arch = Arch::Unsupported;
  InstallKind install_kind = InstallKind::Unknown;

  bool operator==(const InferredAsset&) const = default;
};

namespace platform {

inline constexpr std::string_view kAppId = "com.tamsel-quirepad.app";

// The facts of this process, computed on the first call and kept.
PlatformInfo current_platform_with_version(std::string version);
// With the package version.
PlatformInfo current_platform();
InstallKind current_install_kind();

// Computes the record afresh (the cache is filled from it once).
PlatformInfo compute_platform_info();

// The nearest ancestor (never `path` itself) whose last component has the
// extension "app" exactly; looks at the text only.
std::optional<std::filesystem::path> find_macos_app_bundle(const std::filesystem::path& path);

// Architecture and kind from markers in the lower-cased file name; none
// when either is missing.
std::optional<InferredAsset> infer_asset_from_filename(std::string_view name, std::string_view url,
                                                       std::uint64_t size);

}  // namespace platform
}  // namespace updater
