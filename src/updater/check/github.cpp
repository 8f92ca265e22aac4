/*
 * Fetches the repository's latest release, decodes its JSON and picks the package to download.
 * Control runs from the address through the transfer and the status tests to the parser, and the
 * first stage that fails decides the error. The download lookup fetches the release afresh, so it
 * compares version and size with the caller's expected values before it hands out an address.
 * Nothing is cached between calls.
 */
#include "updater/check/github.hpp"

#include <cstdlib>

#include "core/semver.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "updater/errors.hpp"
#include "updater/net/http.hpp"

namespace updater::check {
namespace {

namespace sj = core::strict_json;

constexpr std::string_view kDefaultRepository = "Orvane/tamsel-quirepad";

// The position of a name is the field index that parse_github_release switches on: 0 is tag_name,
// and 3, assets, takes the default branch. Change the order here and the cases there together.
constexpr sj::FieldSpec kReleaseFields[] = {
    {"tag_name", true, true}, {"name", false, true}, {"body", false, true}, {"assets", true, true}};
constexpr sj::FieldSpec kAssetFields[] = {
    {"name", true, true}, {"browser_download_url", true, true}, {"size", true, true}, {"digest", false, true}};

// The case numbers follow kAssetFields, with digest, index 3, as the default.
bool read_asset(sj::Reader& reader, GithubApiAsset& a) {
  std::vector<bool> present;
  return sj::read_struct(
      reader, "struct GithubApiAsset", kAssetFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return reader.read_string(a.name);
          case 1: return reader.read_string(a.browser_download_url);
          case 2: return reader.read_u64(a.size);
          default: return reader.read_optional_string(a.digest);
        }
      },
      present);
}

// Leading "v"s, then leading "V"s, then white space, then one more letter.
std::string_view release_version_text(std::string_view tag) {
  while (tag.starts_with('v')) tag.remove_prefix(1);
  while (tag.starts_with('V')) tag.remove_prefix(1);
  // The tag "vV v1.2.0" is " v1.2.0" after the loops and "v1.2.0" after trimming;
  // parse_version_after_trim takes off the last "v".
  return core::trim_unicode(tag);
}

core::Result<core::SemVer> parse_version_after_trim(std::string_view trimmed) {
  std::string_view rest = trimmed;
  // At most one letter goes, so "v1.2.0" and "1.2.0" parse alike, while "vv1.2.0" still starts
  // with a letter. An error quotes the text from before this step.
  if (rest.starts_with('v') || rest.starts_with('V')) rest.remove_prefix(1);
  core::SemVerError error;
  auto v = core::parse_semver(rest, &error);
  if (!v) return errors::invalid_version(trimmed, error);
  return *v;
}

}  // namespace

std::string github_repository() {
  const char* raw = std::getenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO");
  // A value that is not valid UTF-8 is treated like an unset one and gives the default.
  if (raw && core::is_valid_utf8(raw)) {
    const std::string_view trimmed = core::trim_unicode(raw);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(kDefaultRepository);
}

core::Result<GithubApiRelease> parse_github_release(std::string_view text) {
  GithubApiRelease release;
  sj::Reader reader(text);
  std::vector<bool> present;
  const bool ok = sj::read_struct(
      reader, "struct GithubApiRelease", kReleaseFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return reader.read_string(release.tag_name);
          case 1: return reader.read_optional_string(release.name);
          case 2: return reader.read_optional_string(release.body);
          default:
            // Starts from an empty list, so entries are never appended to those of an earlier pass
            // through this branch.
            release.assets.clear();
            return reader.read_array("a sequence", [&](std::size_t) {
              release.assets.emplace_back();
              return read_asset(reader, release.assets.back());
            });
        }
      },
      present);
  if (!ok || !reader.finish()) return errors::github_api_error("响应解析失败：" + reader.error().text());
  return release;
}

core::Result<GithubApiRelease> fetch_latest_github_release(const net::NetworkSettings& settings) {
  const std::string address = settings.github_api_base + "/repos/" + github_repository() + "/releases/latest";
  std::string parse_error;
  auto url = net::Url::parse(address, &parse_error);
  if (!url) return errors::github_api_error(parse_error);

  net::Request request = net::api_request(settings, *url, kMaxGithubResponseBytes);
  // The status decides before any body is read; only a success has one
  // worth reading.
  request.want_body = [](long status) { return status >= 200 && status <= 299; };
  const net::Exchange ex = net::perform(request, settings.trust);
  // Tested before the status, so a failed send is reported by its own cause and not as an HTTP
  // number.
  if (ex.send_fault) {
    if (ex.send_fault->kind == net::FaultKind::Timeout) return errors::github_api_error("请求超时");
    return errors::github_api_error(ex.send_fault->text);
  }
  // Must come before the general range test, which would turn these two into a plain "HTTP 403" or
  // "HTTP 429".
  if (ex.status == 403 || ex.status == 429) {
    return errors::app_error("updateGithubRateLimited", "GitHub API 频率限制，请稍后重试");
  }
  if (ex.status < 200 || ex.status > 299) return errors::github_api_error("HTTP " + std::to_string(ex.status));
  if (ex.body_fault) return errors::github_api_error("响应读取失败：" + ex.body_fault->text);
  return parse_github_release(ex.body);
}

bool inferred_asset_fits(const InferredAsset& asset, const PlatformInfo& platform) {
  if (asset.os != platform.os || asset.arch != platform.arch) return false;
  // The exception works one way: an asset of unknown kind does not fit a platform whose kind is
  // known.
  return platform.install_kind == InstallKind::Unknown || asset.install_kind == platform.install_kind;
}

core::Result<GithubDownloadInfo> fetch_github_download_info(const net::NetworkSettings& settings,
                                                            const PlatformInfo& platform,
                                                            std::string_view expected_version,
                                                            std::string_view asset_name,
                                                            std::optional<std::uint64_t> expected_size) {
  QP_TRY_ASSIGN(const GithubApiRelease release, fetch_latest_github_release(settings));
  QP_TRY_ASSIGN(const core::SemVer released, parse_version_after_trim(release_version_text(release.tag_name)));
  QP_TRY_ASSIGN(const core::SemVer expected, parse_version_after_trim(core::trim_unicode(expected_version)));
  // Parsed versions are compared, not texts, so the tag "v1.2.0" matches an expected "1.2.0". A
  // release published since the check ends here instead of being downloaded in place of the
  // expected one.
  if (!(released == expected)) {
    return errors::app_error("updateDownloadVersionMismatch", "GitHub 最新 Release 与当前待下载版本不一致")
        .with_detail("expectedVersion", std::string(expected_version));
  }

  // Points into release.assets, so the release must stay alive and unchanged until the fields are
  // copied below.
  const GithubApiAsset* chosen = nullptr;
  for (const auto& asset : release.assets) {
    if (asset.name == asset_name) {
      chosen = &asset;
      break;
    }
  }
  // Runs only when no asset has the exact name. The first asset whose inferred platform fits wins,
  // so the order in the release matters.
  for (std::size_t i = 0; !chosen && i < release.assets.size(); ++i) {
    const auto& asset = release.assets[i];
    auto inferred = platform::infer_asset_from_filename(asset.name, asset.browser_download_url, asset.size);
    if (inferred && inferred_asset_fits(*inferred, platform)) chosen = &asset;
  }
  if (!chosen) {
    return errors::app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包")
        .with_detail("assetName", std::string(asset_name));
  }
  // An expected size of 0 counts as unknown, like no size at all, and skips the comparison.
  if (expected_size && *expected_size != 0 && *expected_size != chosen->size) {
    return errors::app_error("updateDownloadAssetMismatch", "GitHub Release 中的更新包元数据与已检查结果不一致")
        .with_detail("assetName", std::string(asset_name));
  }
  GithubDownloadInfo info;
  info.name = chosen->name;
  info.url = chosen->browser_download_url;
  info.size = chosen->size;
  // A digest in another form leaves sha256 empty and does not fail the lookup.
  if (chosen->digest) info.sha256 = parse_sha256_from_digest(*chosen->digest);
  return info;
}

std::optional<std::string> parse_sha256_from_digest(std::string_view digest) {
  // 71 is the 7 characters of "sha256:" plus 64 digits. The prefix must be in lower case, though
  // the digits need not be.
  if (digest.size() != 71 || !digest.starts_with("sha256:")) return std::nullopt;
  std::string hex(digest.substr(7));
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') {
      // Shifts a capital to its small letter: 'C' is 2 past 'A' and becomes 'c'.
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::nullopt;
    }
  }
  return hex;
}

}  // namespace updater::check
