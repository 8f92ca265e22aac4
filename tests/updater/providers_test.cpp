#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "support/https_server.hpp"
#include "support/platforms.hpp"
#include "support/release_paths.hpp"
#include "updater/check/providers.hpp"

using nlohmann::ordered_json;
using test_support::HttpsServer;
using test_support::kGithubLatest;
using test_support::kMirrorLatest;
using updater::Arch;
using updater::InstallKind;
using updater::Os;
using updater::check::GithubProvider;
using updater::check::MirrorChyanProvider;
using updater::check::NoNewerRelease;
using updater::check::ProviderAnswer;
using updater::check::UpdateCandidate;
using updater::check::UpdateCheckContext;

namespace {

const std::string kSha(64, 'c');

UpdateCheckContext context(Os os, Arch arch, InstallKind kind, const char* running = "1.2.0", bool pre = false) {
  UpdateCheckContext c;
  c.platform = test_support::platform_of(os, arch, kind, running);
  c.current_version = *core::parse_semver(running);
  c.allow_prerelease = pre;
  return c;
}
UpdateCheckContext windows() { return context(Os::Windows, Arch::X86_64, InstallKind::WindowsNsis); }
UpdateCheckContext mac() { return context(Os::Macos, Arch::Aarch64, InstallKind::MacosAppBundle); }

UpdateCandidate candidate(const ProviderAnswer& a) {
  if (auto* e = std::get_if<core::AppError>(&a)) ADD_FAILURE() << e->code << ": " << e->message;
  auto* c = std::get_if<UpdateCandidate>(&a);
  return c ? *c : UpdateCandidate{};
}
core::AppError error(const ProviderAnswer& a) {
  auto* e = std::get_if<core::AppError>(&a);
  if (!e) ADD_FAILURE() << "expected an error";
  return e ? *e : core::AppError{};
}
bool no_newer(const ProviderAnswer& a) { return std::holds_alternative<NoNewerRelease>(a); }

ordered_json gh_asset(const std::string& name, std::uint64_t size = 100, ordered_json digest = nullptr) {
  return {{"name", name}, {"browser_download_url", "https://github.com/dl/" + name}, {"size", size}, {"digest", digest}};
}
std::string gh_release(const std::string& tag, ordered_json assets, ordered_json body = "notes") {
  return ordered_json{{"tag_name", tag}, {"body", body}, {"assets", std::move(assets)}}.dump();
}

ordered_json manifest_asset(const char* os, const char* arch, const char* kind, const std::string& name) {
  return {{"os", os},       {"arch", arch}, {"kind", kind},
          {"name", name},   {"sha256", kSha}, {"size", 2048},
          {"githubUrl", "https://github.com/dl/" + name}, {"mirrorChyanUrl", "https://dl.mirrorchyan.com/" + name}};
}
ordered_json manifest(const std::string& version, ordered_json assets) {
  return {{"schemaVersion", 1},        {"appId", "com.tamsel-quirepad.app"}, {"productName", "Tamsel Quirepad"},
          {"channel", "stable"},       {"version", version},                 {"tag", "v" + version},
          {"publishedAt", "2026-01-01T00:00:00Z"}, {"releaseNotes", "manifest notes"}, {"assets", std::move(assets)}};
}

class ProvidersTest : public ::testing::Test {
 protected:
  GithubProvider github() {
    GithubProvider p;
    p.network = test_support::network_settings_for(server);
    return p;
  }
  MirrorChyanProvider mirror() {
    MirrorChyanProvider p;
    p.network = test_support::network_settings_for(server);
    return p;
  }
  std::filesystem::path write_manifest(const ordered_json& m, const char* name = "manifest.json") {
    const auto path = dir.path() / name;
    test_support::write_file(path, m.dump(2));
    return path;
  }

  HttpsServer server;
  test_support::TempDir dir;
};

TEST_F(ProvidersTest, AManifestPathWinsOverTheOfflineSwitchAndOfflineAloneAsksNobody) {
  const auto path = write_manifest(manifest("1.3.0", {manifest_asset("windows", "x86_64", "nsis", "a-setup.exe")}));
  GithubProvider g = github();
  g.manifest_path = path;
  g.offline = true;
  EXPECT_EQ(candidate(g.check(windows(), 0)).version, "1.3.0");
  MirrorChyanProvider m = mirror();
  m.manifest_path = path;
  m.offline = true;
  EXPECT_EQ(candidate(m.check(windows(), 1)).priority, 1u);

  GithubProvider g_off = github();
  g_off.offline = true;
  MirrorChyanProvider m_off = mirror();
  m_off.offline = true;
  const core::AppError ge = error(g_off.check(windows(), 0));
  EXPECT_EQ(ge.code, "updateProviderNotConfigured");
  EXPECT_EQ(ge.message, "GitHub 更新源尚未配置测试清单");
  EXPECT_EQ(ge.details, (std::map<std::string, std::string>{{"provider", "GitHub"}}));
  const core::AppError me = error(m_off.check(windows(), 0));
  EXPECT_EQ(me.message, "MirrorChyan 更新源尚未配置测试清单");
  EXPECT_EQ(me.details, (std::map<std::string, std::string>{{"provider", "MirrorChyan"}}));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ProvidersTest, GithubOffersTheFirstPackageForThisPlatform) {
  const ordered_json assets = {gh_asset("README.md"), gh_asset("tamsel-1.3.0-arm64.dmg", 7),
                               gh_asset("tamsel-1.3.0-x64-setup.exe", 9, "sha256:" + std::string(64, 'E')),
                               gh_asset("tamsel-1.3.0-x64-setup.msi", 11)};
  struct Case {
    const char* name;
    std::string tag;
    ordered_json assets;
    UpdateCheckContext ctx;
    std::string chosen;  // "" with `code` empty: no newer release
    std::string code = {};
  };
  const std::vector<Case> cases = {
      {"windows", "v1.3.0", assets, windows(), "tamsel-1.3.0-x64-setup.exe"},
      {"mac", "vV1.3.0", assets, mac(), "tamsel-1.3.0-arm64.dmg"},
      {"same version, no assets", "v1.2.0", ordered_json::array(), windows(), ""},
      {"older", "v1.1.9", assets, windows(), ""},
      {"pre-release of the running version", "v1.2.0-rc.1", assets, windows(), ""},
      {"pre-release not allowed", "v1.3.0-beta.1", assets, windows(), ""},
      {"pre-release allowed", "v1.3.0-beta.1", assets,
       context(Os::Windows, Arch::X86_64, InstallKind::WindowsNsis, "1.2.0", true), "tamsel-1.3.0-x64-setup.exe"},
      {"newer without assets", "v1.3.0", ordered_json::array(), windows(), "", "updateGithubNoAssets"},
      {"unrecognised names", "v1.3.0", {gh_asset("notes.txt"), gh_asset("x64.tar.gz")}, windows(), "",
       "updateManifestAssetNotFound"},
      {"tag that is no version", "release-7", assets, windows(), "", "updateVersionInvalid"},
  };
  for (const auto& c : cases) {
    server.route_json(kGithubLatest, 200, gh_release(c.tag, c.assets));
    GithubProvider g = github();
    ProviderAnswer a = g.check(c.ctx, 0);
    if (!c.code.empty()) {
      EXPECT_EQ(error(a).code, c.code) << c.name;
    } else if (c.chosen.empty()) {
      EXPECT_TRUE(no_newer(a)) << c.name;
    } else {
      EXPECT_EQ(candidate(a).asset_name, c.chosen) << c.name;
    }
  }

  server.route_json(kGithubLatest, 200, gh_release("v1.3.0", {gh_asset("x.txt")}));
  GithubProvider g = github();
  EXPECT_EQ(error(g.check(windows(), 0)).details,
            (std::map<std::string, std::string>{{"platform", "Windows-X86_64-WindowsNsis"}}));
  EXPECT_EQ(error(g.check(mac(), 0)).details,
            (std::map<std::string, std::string>{{"platform", "Macos-Aarch64-MacosAppBundle"}}));

  server.route_json(kGithubLatest, 200, gh_release("v1.3.0", assets));
  const UpdateCandidate c = candidate(g.check(windows(), 1));
  EXPECT_EQ(c.version, "1.3.0");
  EXPECT_EQ(c.sha256, std::string(64, 'e'));
  EXPECT_EQ(c.asset_url, "https://github.com/dl/tamsel-1.3.0-x64-setup.exe");
  EXPECT_EQ(c.github_url, c.asset_url);
  EXPECT_FALSE(c.mirror_chyan_url);
  EXPECT_EQ(c.size, 9u);
  EXPECT_EQ(c.release_notes, "notes");
  EXPECT_EQ(c.priority, 1u);
  EXPECT_TRUE(c.can_download_from_github);
  EXPECT_FALSE(c.can_download_from_mirror_chyan);
  EXPECT_FALSE(c.mandatory);
  const UpdateCandidate mac_c = candidate(g.check(mac(), 0));
  EXPECT_FALSE(mac_c.sha256);  // no digest on that asset
}

TEST_F(ProvidersTest, MirrorChyanNamesThePackageFromItsAddress) {
  struct Case {
    const char* name;
    ordered_json data;
    std::string asset_name;
    bool can_download;
  };
  const std::vector<Case> cases = {
      {"query", {{"version_name", "v1.3.0"}, {"url", "https://dl.mirrorchyan.com/f/app-1.3.0.exe?sig=1/2"}},
       "app-1.3.0.exe", true},
      {"no url", {{"version_name", "v1.3.0"}}, "tamsel-quirepad_1.3.0_windows_amd64", false},
      {"trailing slash", {{"version_name", "Vv1.3.0"}, {"url", "https://dl.mirrorchyan.com/f/"}},
       "tamsel-quirepad_v1.3.0_windows_amd64", true},
  };
  for (const auto& c : cases) {
    server.route_json(kMirrorLatest, 200, ordered_json{{"code", 0}, {"msg", "ok"}, {"data", c.data}}.dump());
    MirrorChyanProvider m = mirror();
    const UpdateCandidate cand = candidate(m.check(windows(), 0));
    EXPECT_EQ(cand.asset_name, c.asset_name) << c.name;
    EXPECT_EQ(cand.can_download_from_mirror_chyan, c.can_download) << c.name;
    EXPECT_EQ(cand.mirror_chyan_url.has_value(), c.can_download) << c.name;
    EXPECT_EQ(cand.asset_url, cand.mirror_chyan_url) << c.name;
    EXPECT_FALSE(cand.github_url) << c.name;
    EXPECT_EQ(cand.size, 0u) << c.name;
  }
  EXPECT_NE(server.requests().back().target.find("current_version=v1.2.0&os=windows&arch=amd64&"), std::string::npos);

  server.route_json(kMirrorLatest, 200,
                    ordered_json{{"code", 0}, {"msg", "ok"}, {"data", {{"version_name", "1.3.0"}, {"release_note", " \n\t"}}}}
                        .dump());
  MirrorChyanProvider m = mirror();
  EXPECT_FALSE(candidate(m.check(mac(), 0)).release_notes);
  EXPECT_NE(server.requests().back().target.find("current_version=v1.2.0&os=darwin&arch=arm64&"), std::string::npos);

  server.route_json(kMirrorLatest, 200,
                    ordered_json{{"code", 0}, {"msg", "ok"}, {"data", {{"version_name", "v1.2.0"}}}}.dump());
  EXPECT_TRUE(no_newer(m.check(windows(), 0)));
}

TEST_F(ProvidersTest, AMirrorAddressHoldingTheKeyIsNotKept) {
  server.route_json(kMirrorLatest, 200,
                    ordered_json{{"code", 0},
                                 {"msg", "ok"},
                                 {"data", {{"version_name", "v1.3.0"}, {"url", "https://dl.mirrorchyan.com/app.exe?cdk=K%26EY"}}}}
                        .dump());
  MirrorChyanProvider m = mirror();
  m.set_cdk(std::string("K&EY"));
  const UpdateCandidate c = candidate(m.check(windows(), 0));
  EXPECT_TRUE(c.can_download_from_mirror_chyan);
  EXPECT_FALSE(c.mirror_chyan_url);
  EXPECT_FALSE(c.asset_url);
  EXPECT_EQ(c.asset_name, "app.exe");
  EXPECT_NE(server.requests().back().target.find("&cdk=K%26EY"), std::string::npos);
}

TEST_F(ProvidersTest, AManifestStandsInForEitherSource) {
  ordered_json m = manifest(" v1.3.0 ", {manifest_asset("windows", "x86_64", "nsis", "setup.exe")});
  m["mandatory"] = true;
  m["minimumSupportedVersion"] = "9.0.0";
  m["assets"][0]["sha256"] = std::string(64, 'D');
  const auto path = write_manifest(m);
  GithubProvider g = github();
  g.manifest_path = path;
  MirrorChyanProvider mc = mirror();
  mc.manifest_path = path;

  const UpdateCandidate gc = candidate(g.check(windows(), 0));
  EXPECT_EQ(gc.version, "v1.3.0");
  EXPECT_EQ(core::to_string(gc.parsed_version), "1.3.0");
  EXPECT_EQ(gc.asset_url, "https://github.com/dl/setup.exe");
  EXPECT_EQ(gc.mirror_chyan_url, "https://dl.mirrorchyan.com/setup.exe");
  EXPECT_EQ(gc.sha256, std::string(64, 'D'));
  EXPECT_EQ(gc.size, 2048u);
  EXPECT_TRUE(gc.mandatory);
  EXPECT_EQ(gc.release_notes, "manifest notes");
  EXPECT_TRUE(gc.can_download_from_github);
  EXPECT_TRUE(gc.can_download_from_mirror_chyan);
  EXPECT_EQ(candidate(mc.check(windows(), 0)).asset_url, "https://dl.mirrorchyan.com/setup.exe");

  m["assets"][0].erase("mirrorChyanUrl");
  mc.manifest_path = write_manifest(m, "no-mirror.json");
  const UpdateCandidate without = candidate(mc.check(windows(), 0));
  EXPECT_EQ(without.asset_url, "https://github.com/dl/setup.exe");
  EXPECT_FALSE(without.can_download_from_mirror_chyan);

  // The package is chosen before the version is looked at.
  g.manifest_path = write_manifest(manifest("1.0.0", {manifest_asset("macos", "aarch64", "app_zip", "a.zip")}), "old.json");
  EXPECT_EQ(error(g.check(windows(), 0)).code, "updateManifestAssetNotFound");
  EXPECT_TRUE(no_newer(g.check(mac(), 0)));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ProvidersTest, AnUnreadableManifestNamesTheProviderAndThePath) {
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir.path() / "big.json";
  test_support::write_file(big, std::string(4 * 1024 * 1024 + 1, ' '));
  struct Case {
    std::filesystem::path path;
    std::string tail;
  } cases[] = {
      {dir.path() / "missing.json", "No such file or directory (os error 2)"},
      {fifo, "not a regular file"},
      {big, "file too large"},
  };
  for (const auto& c : cases) {
    GithubProvider g = github();
    g.manifest_path = c.path;
    const auto start = std::chrono::steady_clock::now();
    const core::AppError e = error(g.check(windows(), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.tail;
    EXPECT_EQ(e.code, "updateProviderFixtureUnreadable");
    EXPECT_EQ(e.message, "无法读取 GitHub 更新测试清单：" + c.tail);
    EXPECT_EQ(e.details,
              (std::map<std::string, std::string>{{"path", c.path.string()}, {"provider", "GitHub"}}));
  }
}

TEST_F(ProvidersTest, NamesThatAreNoPlainFileNameAreRefused) {
  for (const std::string& name : std::vector<std::string>{"../x", "a/b", "..", std::string("\0x", 2), "/abs", "a\\b"}) {
    const auto path = write_manifest(manifest("1.3.0", {manifest_asset("windows", "x86_64", "nsis", name)}));
    GithubProvider g = github();
    g.manifest_path = path;
    const core::AppError e = error(g.check(windows(), 0));
    EXPECT_EQ(e.code, "unsafePath") << name;
    EXPECT_EQ(e.message.find('\0'), std::string::npos) << name;
  }
  server.route_json(kGithubLatest, 200, gh_release("v1.3.0", {gh_asset("../tamsel-x64-setup.exe")}));
  GithubProvider g = github();
  EXPECT_EQ(error(g.check(windows(), 0)).code, "unsafePath");
  server.route_json(kMirrorLatest, 200,
                    ordered_json{{"code", 0}, {"msg", "ok"}, {"data", {{"version_name", "1.3.0"}, {"url", "https://x/.."}}}}
                        .dump());
  MirrorChyanProvider m = mirror();
  EXPECT_EQ(error(m.check(windows(), 0)).code, "unsafePath");
}

TEST(VersionOrder, BuildMetadataBreaksTiesAndPreReleasesRankBelowTheirRelease) {
  auto order = [](const char* a, const char* b) {
    const auto c = updater::check::version_order(*core::parse_semver(a), *core::parse_semver(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  };
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"1.2.0-rc.1", "1.2.0", -1}, {"1.2.0-alpha", "1.2.0-beta", -1}, {"1.10.0", "1.9.9", 1},
      {"1.2.0+a", "1.2.0+a", 0},   {"1.2.0+a", "1.2.0", 1},           {"1.2.0+a", "1.2.0+b", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
