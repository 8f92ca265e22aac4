#include "updater/manifest.hpp"

#include <array>

#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "updater/errors.hpp"
#include "updater/regular_file.hpp"

namespace updater::manifest {
namespace {

namespace sj = core::strict_json;

constexpr sj::FieldSpec kManifestFields[] = {
    {"schemaVersion", true, true}, {"appId", true, true},
    {"productName", true, true},   {"channel", true, true},
    {"version", true, true},       {"tag", true, true},
    {"publishedAt", true, true},   {"minimumSupportedVersion", false, true},
    {"mandatory", false, true},    {"allowDowngrade", false, true},
    {"releaseNotes", false, true}, {"assets", true, true},
};

constexpr sj::FieldSpec kAssetFields[] = {
    {"os", true, true},     {"arch", true, true},      {"kind", true, true},      {"name", true, true},
    {"sha256", true, true}, {"size", true, true},      {"githubUrl", true, true}, {"mirrorChyanUrl", false, true},
};

bool read_time(sj::Reader& reader, core::Timestamp& out) {
  std::string text;
  if (!reader.read_string(text)) return false;
  const auto t = core::parse_rfc3339(text);
  if (!t) return reader.fail("invalid date-time \"" + text + "\", expected an RFC 3339 date-time with an offset");
  out = *t;
  return true;
}

bool read_asset(sj::Reader& reader, UpdateManifestAsset& a) {
  std::vector<bool> present;
  return sj::read_struct(
      reader, "struct UpdateManifestAsset", kAssetFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return read_enum(reader, a.os);
          case 1: return read_enum(reader, a.arch);
          case 2: return read_enum(reader, a.kind);
          case 3: return reader.read_string(a.name);
          case 4: return reader.read_string(a.sha256);
          case 5: return reader.read_u64(a.size);
          case 6: return reader.read_string(a.github_url);
          default: return reader.read_optional_string(a.mirror_chyan_url);
        }
      },
      present);
}

bool read_manifest(sj::Reader& reader, UpdateManifest& m) {
  std::vector<bool> present;
  return sj::read_struct(
      reader, "struct UpdateManifest", kManifestFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return reader.read_u32(m.schema_version);
          case 1: return reader.read_string(m.app_id);
          case 2: return reader.read_string(m.product_name);
          case 3: return read_enum(reader, m.channel);
          case 4: return reader.read_string(m.version);
          case 5: return reader.read_string(m.tag);
          case 6: return read_time(reader, m.published_at);
          case 7: return reader.read_optional_string(m.minimum_supported_version);
          case 8: return reader.read_bool(m.mandatory);
          case 9: return reader.read_bool(m.allow_downgrade);
          case 10: return reader.read_optional_string(m.release_notes);
          default:
            m.assets.clear();
            return reader.read_array("a sequence", [&](std::size_t) {
              m.assets.emplace_back();
              return read_asset(reader, m.assets.back());
            });
        }
      },
      present);
}

bool blank(std::string_view text) { return core::trim_unicode(text).empty(); }

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

core::Result<core::SemVer> read_version(std::string_view text) {
  core::SemVerError error;
  auto parsed = core::parse_semver(core::strip_version_text(text), &error);
  if (!parsed) return errors::invalid_version(text, error);
  return *parsed;
}

core::Status validate_asset(const UpdateManifestAsset& a) {
  if (blank(a.name)) return errors::invalid_manifest("asset.name 不能为空");
  if (a.size == 0) return errors::invalid_manifest("asset.size 必须大于 0：" + a.name);
  if (!is_hex_digest(a.sha256)) return errors::invalid_manifest("asset.sha256 无效：" + a.name);
  if (!a.github_url.starts_with("https://")) return errors::invalid_manifest("asset.githubUrl 必须使用 https：" + a.name);
  if (a.mirror_chyan_url && !a.mirror_chyan_url->starts_with("https://")) {
    return errors::invalid_manifest("asset.mirrorChyanUrl 必须使用 https：" + a.name);
  }
  return {};
}

core::AppError platform_unsupported() {
  return errors::app_error("updatePlatformUnsupported", "当前平台或安装形态暂不支持应用内更新");
}

}  // namespace

core::Result<std::optional<core::SemVer>> UpdateManifest::normalized_minimum_supported_version() const {
  if (!minimum_supported_version) return std::optional<core::SemVer>{};
  QP_TRY_ASSIGN(core::SemVer v, read_version(*minimum_supported_version));
  return std::optional<core::SemVer>(std::move(v));
}

core::Result<UpdateManifest> parse_manifest(std::string_view bytes) {
  UpdateManifest m;
  sj::Reader reader(bytes);
  if (!read_manifest(reader, m) || !reader.finish()) return errors::invalid_manifest(reader.error());

  if (m.schema_version != 1) {
    return errors::app_error("updateManifestUnsupportedSchema", "更新清单 schemaVersion 暂不受支持")
        .with_detail("schemaVersion", std::to_string(m.schema_version));
  }
  const std::string app_id(core::trim_unicode(m.app_id));
  if (app_id != platform::kAppId) {
    return errors::app_error("updateManifestAppIdMismatch", "更新清单 appId 与当前应用不匹配").with_detail("appId", app_id);
  }
  if (blank(m.product_name) || blank(m.tag)) return errors::invalid_manifest("productName 或 tag 不能为空");
  QP_TRY(read_version(m.version));
  QP_TRY(m.normalized_minimum_supported_version());
  if (m.assets.empty()) return errors::app_error("updateManifestMissingAssets", "更新清单未包含任何可下载资产");
  for (const auto& asset : m.assets) QP_TRY(validate_asset(asset));
  return m;
}

core::Result<UpdateManifestAsset> select_asset(const UpdateManifest& manifest, const PlatformInfo& platform,
                                               InstallKind install_kind) {
  if (platform.os == Os::Unsupported || platform.arch == Arch::Unsupported ||
      platform.install_kind == InstallKind::WindowsMsix || platform.install_kind == InstallKind::Unknown) {
    return platform_unsupported();
  }
  AssetKind sought;
  if (platform.os == Os::Windows && install_kind == InstallKind::WindowsNsis) {
    sought = AssetKind::Nsis;
  } else if (platform.os == Os::Windows && install_kind == InstallKind::WindowsPortable) {
    sought = AssetKind::PortableExe;
  } else if (platform.os == Os::Macos && install_kind == InstallKind::MacosAppBundle) {
    sought = AssetKind::AppZip;
  } else {
    return platform_unsupported();
  }
  for (const auto& asset : manifest.assets) {
    if (asset.os == platform.os && asset.arch == platform.arch && asset.kind == sought) return asset;
  }
  return errors::app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包")
      .with_detail("installKind", std::string(diagnostic_name(install_kind)))
      .with_detail("os", std::string(diagnostic_name(platform.os)))
      .with_detail("arch", std::string(diagnostic_name(platform.arch)));
}

core::Result<std::string> read_manifest_file(const std::filesystem::path& path) {
  return read_regular_file(path, kMaxManifestBytes);
}

}  // namespace updater::manifest
