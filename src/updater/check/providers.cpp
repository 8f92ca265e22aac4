#include "updater/check/providers.hpp"

#include <cstdlib>

#include "core/path_safety.hpp"
#include "core/text.hpp"
#include "updater/check/github.hpp"
#include "updater/check/mirror_chyan.hpp"
#include "updater/errors.hpp"
#include "updater/manifest.hpp"

namespace updater::check {
namespace {

// A version newer than the running one, or the reason there is none.
using Newer = std::variant<core::SemVer, NoNewerRelease, core::AppError>;

Newer newer_release(std::string_view version_text, const UpdateCheckContext& context) {
  auto parsed = read_version_text(version_text);
  if (!parsed.ok()) return std::move(parsed).error();
  if (version_order(*parsed, context.current_version) <= 0) return NoNewerRelease{};
  if (!parsed->pre.empty() && !context.allow_prerelease) return NoNewerRelease{};
  return std::move(parsed).value();
}

// Every leading "v", then every leading "V".
std::string cut_leading_letters(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  while (text.starts_with('V')) text.remove_prefix(1);
  return std::string(text);
}

// Control bytes shown escaped, so a hostile name cannot hide in a message.
std::string shown(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : core::to_lossy_utf8(text)) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The package name and the version become path parts of the download
// (downloads/<version>/<name>); anything but one plain name is refused here,
// before the candidate exists.
ProviderAnswer checked(UpdateCandidate candidate) {
  if (!core::is_normal_component(candidate.asset_name)) {
    return core::AppError("unsafePath", "更新包名称「" + shown(candidate.asset_name) + "」不是单个文件名");
  }
  if (!core::is_normal_component(candidate.version)) {
    return core::AppError("unsafePath", "版本号「" + shown(candidate.version) + "」不能用作目录名");
  }
  return candidate;
}

std::string platform_detail(const PlatformInfo& p) {
  return std::string(diagnostic_name(p.os)) + "-" + std::string(diagnostic_name(p.arch)) + "-" +
         std::string(diagnostic_name(p.install_kind));
}

ProviderAnswer check_github_live(const GithubProvider& provider, const UpdateCheckContext& context,
                                 std::uint64_t priority) {
  auto release = fetch_latest_github_release(provider.network);
  if (!release.ok()) return std::move(release).error();
  const std::string version = cut_leading_letters(release->tag_name);
  Newer newer = newer_release(version, context);
  if (auto* e = std::get_if<core::AppError>(&newer)) return std::move(*e);
  if (std::holds_alternative<NoNewerRelease>(newer)) return NoNewerRelease{};

  if (release->assets.empty()) return errors::app_error("updateGithubNoAssets", "GitHub Release 中没有找到可用资产");
  const GithubApiAsset* chosen = nullptr;
  for (const auto& asset : release->assets) {
    auto inferred = platform::infer_asset_from_filename(asset.name, asset.browser_download_url, asset.size);
    if (inferred && inferred_asset_fits(*inferred, context.platform)) {
      chosen = &asset;
      break;
    }
  }
  if (!chosen) {
    return errors::app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包")
        .with_detail("platform", platform_detail(context.platform));
  }

  UpdateCandidate c;
  c.version = version;
  c.asset_name = chosen->name;
  c.release_notes = release->body;
  if (chosen->digest) c.sha256 = parse_sha256_from_digest(*chosen->digest);
  c.asset_url = chosen->browser_download_url;
  c.github_url = chosen->browser_download_url;
  c.parsed_version = std::get<core::SemVer>(std::move(newer));
  c.priority = priority;
  c.size = chosen->size;
  c.can_download_from_github = true;
  return checked(std::move(c));
}

ProviderAnswer check_mirror_chyan_live(const MirrorChyanProvider& provider, const UpdateCheckContext& context,
                                       std::uint64_t priority) {
  const std::string_view os = mirror_chyan_os_word(context.platform.os);
  const std::string_view arch = mirror_chyan_arch_word(context.platform.arch);
  auto data = call_mirror_chyan_api(provider.network, "v" + core::to_string(context.current_version), os, arch,
                                    provider.cdk);
  if (!data.ok()) return std::move(data).error();
  const std::string version = cut_leading_letters(data->version_name);
  Newer newer = newer_release(version, context);
  if (auto* e = std::get_if<core::AppError>(&newer)) return std::move(*e);
  if (std::holds_alternative<NoNewerRelease>(newer)) return NoNewerRelease{};

  // An address that holds the user's key must not reach the state file or
  // the page; the download asks the service afresh instead.
  const bool keyed = data->url && address_carries_key(*data->url, provider.cdk);
  std::string name;
  if (data->url) {
    const std::string_view url = *data->url;
    const std::string_view before_query = url.substr(0, url.find('?'));
    const auto slash = before_query.rfind('/');
    name = std::string(slash == std::string_view::npos ? before_query : before_query.substr(slash + 1));
    if (keyed && address_carries_key(name, provider.cdk)) name.clear();
  }
  if (name.empty()) name = "tamsel-quirepad_" + version + "_" + std::string(os) + "_" + std::string(arch);

  UpdateCandidate c;
  c.version = version;
  c.asset_name = std::move(name);
  if (data->release_note && !core::trim_unicode(*data->release_note).empty()) c.release_notes = data->release_note;
  if (data->url && !keyed) {
    c.asset_url = data->url;
    c.mirror_chyan_url = data->url;
  }
  c.parsed_version = std::get<core::SemVer>(std::move(newer));
  c.priority = priority;
  c.can_download_from_mirror_chyan = data->url.has_value();
  return checked(std::move(c));
}

}  // namespace

core::Result<core::SemVer> read_version_text(std::string_view text) {
  core::SemVerError error;
  auto parsed = core::parse_semver(core::strip_version_text(text), &error);
  if (!parsed) return errors::invalid_version(text, error);
  return *parsed;
}

std::strong_ordering version_order(const core::SemVer& a, const core::SemVer& b) {
  if (auto c = core::compare_precedence(a, b); c != 0) return c;
  return a.build <=> b.build;
}

bool offline_from_env() {
  const char* raw = std::getenv("TAMSEL_QUIREPAD_UPDATE_OFFLINE");
  return raw && core::is_valid_utf8(raw);
}

ProviderAnswer load_manifest_candidate(std::string_view provider, const std::filesystem::path& manifest_path,
                                       const UpdateCheckContext& context, std::uint64_t priority,
                                       ReleaseSource source) {
  auto bytes = manifest::read_manifest_file(manifest_path);
  if (!bytes.ok()) {
    return errors::app_error("updateProviderFixtureUnreadable",
                             "无法读取 " + std::string(provider) + " 更新测试清单：" + bytes.error().message)
        .with_detail("provider", std::string(provider))
        .with_detail("path", core::to_lossy_utf8(manifest_path.string()));
  }
  auto parsed = manifest::parse_manifest(*bytes);
  if (!parsed.ok()) return std::move(parsed).error();
  const manifest::UpdateManifest& m = *parsed;
  auto asset = manifest::select_asset(m, context.platform, context.platform.install_kind);
  if (!asset.ok()) return std::move(asset).error();

  // The version is trimmed once; the trimmed text is what is shown, stored
  // and used as the download's directory name.
  const std::string version(core::trim_unicode(m.version));
  Newer newer = newer_release(version, context);
  if (auto* e = std::get_if<core::AppError>(&newer)) return std::move(*e);
  if (std::holds_alternative<NoNewerRelease>(newer)) return NoNewerRelease{};

  std::optional<std::string> github_url;
  if (!core::trim_unicode(asset->github_url).empty()) github_url = asset->github_url;
  const std::optional<std::string>& mirror_url = asset->mirror_chyan_url;

  UpdateCandidate c;
  c.version = version;
  c.asset_name = asset->name;
  c.release_notes = m.release_notes;
  c.sha256 = asset->sha256;
  c.github_url = github_url;
  c.mirror_chyan_url = mirror_url;
  c.asset_url = source == ReleaseSource::Github ? github_url : (mirror_url ? mirror_url : github_url);
  c.parsed_version = std::get<core::SemVer>(std::move(newer));
  c.priority = priority;
  c.size = asset->size;
  c.mandatory = m.mandatory;
  c.can_download_from_github = github_url.has_value();
  c.can_download_from_mirror_chyan = mirror_url.has_value();
  return checked(std::move(c));
}

ProviderAnswer GithubProvider::check(const UpdateCheckContext& context, std::uint64_t priority) {
  if (manifest_path) {
    return load_manifest_candidate(kGithubProviderName, *manifest_path, context, priority, ReleaseSource::Github);
  }
  if (offline) return errors::provider_not_configured(kGithubProviderName);
  return check_github_live(*this, context, priority);
}

ProviderAnswer MirrorChyanProvider::check(const UpdateCheckContext& context, std::uint64_t priority) {
  if (manifest_path) {
    return load_manifest_candidate(kMirrorChyanProviderName, *manifest_path, context, priority,
                                   ReleaseSource::MirrorChyan);
  }
  if (offline) return errors::provider_not_configured(kMirrorChyanProviderName);
  return check_mirror_chyan_live(*this, context, priority);
}

}  // namespace updater::check

namespace updater::check {

// Read afresh for every check, so a changed environment counts at once.
UpdateCheckService UpdateCheckService::from_env() {
  auto mirror_chyan = std::make_unique<MirrorChyanProvider>();
  mirror_chyan->manifest_path = env_manifest_path("TAMSEL_QUIREPAD_UPDATE_MIRROR_MANIFEST_PATH");
  mirror_chyan->offline = offline_from_env();
  auto github = std::make_unique<GithubProvider>();
  github->manifest_path = env_manifest_path("TAMSEL_QUIREPAD_UPDATE_GITHUB_MANIFEST_PATH");
  github->offline = offline_from_env();
  return UpdateCheckService(std::move(mirror_chyan), std::move(github));
}

}  // namespace updater::check
