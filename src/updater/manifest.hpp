#pragma once

// A release manifest: one release of the application described in a JSON
// file, with one entry per downloadable package. It stands in for a release
// source in tests and staging, so it is read strictly: a manifest that
// would be misread is refused whole.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/semver.hpp"
#include "core/time.hpp"
#include "updater/platform.hpp"
#include "updater/types.hpp"

namespace updater {

enum class AssetKind { Nsis, PortableExe, AppZip };

template <>
struct EnumNames<AssetKind> {
  static constexpr std::string_view type_name = "AssetKind";
  struct Entry {
    std::string_view json, diagnostic;
  };
  static constexpr std::array<Entry, 3> entries{
      {{"nsis", "Nsis"}, {"portable_exe", "PortableExe"}, {"app_zip", "AppZip"}}};
};

namespace manifest {

inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;

struct UpdateManifestAsset {
  Os os = Os::Unsupported;
  Arch arch = Arch::Unsupported;
  AssetKind kind = AssetKind::Nsis;
  std::string name;
  std::string sha256;
  std::uint64_t size = 0;
  std::string github_url;
  std::optional<std::string> mirror_chyan_url;

  bool operator==(const UpdateManifestAsset&) const = default;
};

// Every text exactly as written; the checks work on trimmed copies.
struct UpdateManifest {
  std::uint32_t schema_version = 0;
  std::string app_id;
  std::string product_name;
  UpdateChannel channel = UpdateChannel::Stable;
  std::string version;
  std::string tag;
  core::Timestamp published_at{};
  std::optional<std::string> minimum_supported_version;
  bool mandatory = false;
  bool allow_downgrade = false;
  std::optional<std::string> release_notes;
  std::vector<UpdateManifestAsset> assets;

  // None without a minimum; otherwise the value trimmed, less one leading
  // "v"/"V", parsed ("updateVersionInvalid" when it does not parse).
  core::Result<std::optional<core::SemVer>> normalized_minimum_supported_version() const;
};

// Reads and validates a whole manifest document.
core::Result<UpdateManifest> parse_manifest(std::string_view bytes);

// The first asset for this platform's operating system and architecture
// whose kind fits `install_kind`.
core::Result<UpdateManifestAsset> select_asset(const UpdateManifest& manifest, const PlatformInfo& platform,
                                               InstallKind install_kind);

// The bytes of a manifest file: a regular file of at most 4 MiB, opened
// without blocking (a FIFO cannot hold the reader up). A failure is "io"
// with the system's text, "not a regular file" or "file too large".
core::Result<std::string> read_manifest_file(const std::filesystem::path& path);

}  // namespace manifest
}  // namespace updater
