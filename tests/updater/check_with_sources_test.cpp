#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "../support/files.hpp"
#include "../support/temp_dir.hpp"
#include "support/https_server.hpp"
#include "support/platforms.hpp"
#include "support/release_paths.hpp"
#include "updater/check/providers.hpp"
#include "updater/settings.hpp"

using nlohmann::json;
using nlohmann::ordered_json;
using test_support::HttpsServer;
using test_support::kGithubLatest;
using test_support::kMirrorLatest;
using updater::check::GithubProvider;
using updater::check::MirrorChyanProvider;
using updater::check::UpdateCheckService;

namespace {

const std::string kKey = "SECRET-CDK-123";

ordered_json manifest(const std::string& version, const std::string& name = "tamsel-x64-setup.exe") {
  return {{"schemaVersion", 1},
          {"appId", "com.tamsel-quirepad.app"},
          {"productName", "Tamsel Quirepad"},
          {"channel", "stable"},
          {"version", version},
          {"tag", "v" + version},
          {"publishedAt", "2026-01-01T00:00:00Z"},
          {"assets",
           {{{"os", "windows"},
             {"arch", "x86_64"},
             {"kind", "nsis"},
             {"name", name},
             {"sha256", std::string(64, 'A')},
             {"size", 4096},
             {"githubUrl", "https://github.com/dl/" + name}}}}};
}

std::string mirror_answer(int code, ordered_json data = nullptr) {
  return ordered_json{{"code", code}, {"msg", "service says " + std::to_string(code)}, {"data", std::move(data)}}.dump();
}

std::string github_release(const std::string& tag) {
  return ordered_json{{"tag_name", tag},
                      {"body", ""},
                      {"assets",
                       {{{"name", "tamsel-" + tag + "-x64-setup.exe"},
                         {"browser_download_url", "https://github.com/dl/tamsel-" + tag + "-x64-setup.exe"},
                         {"size", 9},
                         {"digest", "sha256:" + std::string(64, 'b')}}}}}
      .dump();
}

// How one provider is set up for a run.
struct Source {
  enum Kind { Offline, Manifest, Live } kind = Offline;
  std::string manifest_name = {};  // a file written in the fixture, or one that does not exist
};

class CheckWithSourcesTest : public ::testing::Test {
 protected:
  void write_settings(ordered_json values) {
    test_support::write_file(paths.settings_path(), values.dump(2));
  }
  std::filesystem::path write_manifest(const std::string& name, const ordered_json& m) {
    const auto p = dir.path() / name;
    test_support::write_file(p, m.dump());
    return p;
  }
  UpdateCheckService service(const Source& mirror, const Source& github, bool override_platform = true) {
    auto m = std::make_unique<MirrorChyanProvider>();
    auto g = std::make_unique<GithubProvider>();
    m->network = g->network = test_support::network_settings_for(server);
    m->offline = mirror.kind == Source::Offline;
    g->offline = github.kind == Source::Offline;
    if (mirror.kind == Source::Manifest) m->manifest_path = dir.path() / mirror.manifest_name;
    if (github.kind == Source::Manifest) g->manifest_path = dir.path() / github.manifest_name;
    UpdateCheckService s(std::move(m), std::move(g));
    s.set_mirror_chyan_cdk(kKey);
    if (override_platform) s.set_platform_override(test_support::windows_nsis());
    return s;
  }
  json file(const std::filesystem::path& p) { return json::parse(test_support::read_file(p)); }
  json state() { return file(paths.state_path()); }

  test_support::TempDir dir;
  updater::UpdatePaths paths{dir.path() / "updates"};
  HttpsServer server;
};

TEST_F(CheckWithSourcesTest, AsksTheSourcesInTheOrderThePreferenceSets) {
  write_manifest("old.json", manifest("1.2.0"));
  write_manifest("new.json", manifest("1.3.0"));
  server.route_json(kGithubLatest, 200, github_release("v1.4.0"));
  struct Case {
    const char* name;
    const char* preference;
    Source mirror, github;
    std::string status;  // "available" or "notAvailable"
    std::string latest;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"github first, nothing newer there: the mirror is still asked", "githubFirst",
       {Source::Manifest, "new.json"}, {Source::Manifest, "old.json"}, "available", "1.3.0", 0},
      {"mirror first says nothing newer: github is not asked", "mirrorChyanFirst", {Source::Manifest, "old.json"},
       {Source::Live}, "notAvailable", "", 0},
      {"mirror first fails: github is asked and its error-free answer wins", "mirrorChyanFirst",
       {Source::Manifest, "missing.json"}, {Source::Live}, "available", "1.4.0", 1},
      {"github first with a live answer and a newer mirror manifest", "githubFirst", {Source::Manifest, "new.json"},
       {Source::Live}, "available", "1.4.0", 1},
  };
  for (const auto& c : cases) {
    write_settings({{"checkSourcePreference", c.preference}});
    const auto before = server.request_count();
    auto r = service(c.mirror, c.github).run(paths, true, "1.2.0");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    const json j = r->to_json();
    EXPECT_EQ(j["status"], c.status) << c.name;
    EXPECT_EQ(server.request_count() - before, c.requests) << c.name;
    const json s = state();
    EXPECT_TRUE(s["lastError"].is_null()) << c.name;
    if (c.latest.empty()) {
      EXPECT_TRUE(j["latestVersion"].is_null()) << c.name;
      EXPECT_EQ(s["status"], "idle") << c.name;
    } else {
      EXPECT_EQ(j["latestVersion"], c.latest) << c.name;
      EXPECT_EQ(s["status"], "available") << c.name;
      EXPECT_EQ(s["latestVersion"], c.latest) << c.name;
    }
  }
}

TEST_F(CheckWithSourcesTest, MergesEqualBestReleasesFromBothSources) {
  server.route_json(kMirrorLatest, 200,
                    mirror_answer(0, {{"version_name", "v1.3.0"},
                                      {"url", "https://dl.mirrorchyan.com/f/mirror-pkg.exe?t=1"},
                                      {"release_note", "mirror notes"}}));
  server.route_json(kGithubLatest, 200, github_release("v1.3.0"));
  struct Case {
    const char* download_preference;
    std::string source;
    std::string url;
  } cases[] = {
      {"mirrorChyanFirst", "mirrorChyan", "https://dl.mirrorchyan.com/f/mirror-pkg.exe?t=1"},
      {"githubFirst", "github", "https://github.com/dl/tamsel-v1.3.0-x64-setup.exe"},
  };
  for (const auto& c : cases) {
    write_settings({{"checkSourcePreference", "mirrorChyanFirst"}, {"downloadSourcePreference", c.download_preference}});
    auto r = service({Source::Live}, {Source::Live}).run(paths, false, "1.2.0");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const json j = r->to_json();
    EXPECT_EQ(j["latestVersion"], "1.3.0");
    EXPECT_EQ(j["canDownloadFromMirrorChyan"], true);
    EXPECT_EQ(j["canDownloadFromGithub"], true);
    EXPECT_EQ(j["recommendedSource"], c.source);
    EXPECT_EQ(j["assetUrl"], c.url);
    EXPECT_EQ(j["releaseNotes"], "mirror notes");
    const json s = state();
    EXPECT_EQ(s["source"], c.source);
    EXPECT_EQ(s["assetUrl"], c.url);
    // The mirror was asked first and gave no size: the package facts come
    // from GitHub's answer.
    EXPECT_EQ(s["assetSize"], 9);
    EXPECT_EQ(s["assetName"], "tamsel-v1.3.0-x64-setup.exe");
    EXPECT_EQ(s["assetSha256"], std::string(64, 'b'));
  }
}

TEST_F(CheckWithSourcesTest, AFailedCheckRecordsTheActionThePageOffers) {
  struct Case {
    const char* name;
    const char* preference;
    Source mirror, github;
    int mirror_status;
    std::string mirror_body;
    int github_status;
    std::string code, action;
    std::map<std::string, std::string> details = {};
  };
  const std::vector<Case> cases = {
      {"both offline", "mirrorChyanFirst", {Source::Offline}, {Source::Offline}, 0, "", 0, "updateSourceNotConfigured",
       "configureUpdateSource", {{"providers", "MirrorChyan,GitHub"}}},
      {"both offline, github first", "githubFirst", {Source::Offline}, {Source::Offline}, 0, "", 0,
       "updateSourceNotConfigured", "configureUpdateSource", {{"providers", "GitHub,MirrorChyan"}}},
      {"refused key", "mirrorChyanFirst", {Source::Live}, {Source::Offline}, 403, mirror_answer(7002), 0,
       "updateMirrorChyanCdkInvalid", "checkCdk", {{"mirrorChyanCode", "7002"}}},
      {"quota", "mirrorChyanFirst", {Source::Live}, {Source::Offline}, 200, mirror_answer(7003), 0,
       "updateMirrorChyanCdkQuotaExhausted", "waitOrUpgrade", {{"mirrorChyanCode", "7003"}}},
      {"wrong os", "mirrorChyanFirst", {Source::Live}, {Source::Offline}, 200, mirror_answer(8002), 0,
       "updateMirrorChyanInvalidOs", "reportBug", {{"mirrorChyanCode", "8002"}}},
      {"unreadable manifest", "mirrorChyanFirst", {Source::Manifest, "missing.json"}, {Source::Offline}, 0, "", 0,
       "updateProviderFixtureUnreadable", "fixFixturePath"},
      {"rate limited", "githubFirst", {Source::Offline}, {Source::Live}, 0, "", 403, "updateGithubRateLimited", "retry"},
  };
  for (const auto& c : cases) {
    write_settings({{"checkSourcePreference", c.preference}});
    if (c.mirror_status) server.route_json(kMirrorLatest, c.mirror_status, c.mirror_body);
    if (c.github_status) server.route_json(kGithubLatest, c.github_status, "{}");
    auto r = service(c.mirror, c.github).run(paths, true, "1.2.0");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    auto details = r.error().details;
    details.erase("path");
    details.erase("provider");
    EXPECT_EQ(details, c.details) << c.name;
    const json s = state();
    EXPECT_EQ(s["status"], "failed") << c.name;
    EXPECT_EQ(s["lastError"]["code"], c.code) << c.name;
    EXPECT_EQ(s["lastError"]["message"], r.error().message) << c.name;
    EXPECT_EQ(s["lastError"]["recoverable"], true) << c.name;
    EXPECT_EQ(s["lastError"]["action"], c.action) << c.name;
    EXPECT_FALSE(file(paths.settings_path())["lastAutoCheckAt"].is_null()) << c.name;
    for (const auto& p : {paths.state_path(), paths.settings_path()}) {
      EXPECT_EQ(test_support::read_file(p).find(kKey), std::string::npos) << c.name << ": " << p;
    }
    EXPECT_EQ(r.error().message.find(kKey), std::string::npos) << c.name;
  }
}

TEST_F(CheckWithSourcesTest, ASettingsSaveDuringASlowCheckSurvives) {
  write_settings({{"checkSourcePreference", "githubFirst"}});
  server.route(kGithubLatest, [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    res.set_content(github_release("v1.2.0"), "application/json");
  });
  std::thread saver([&] {
    while (server.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    updater::UpdateSettingsDto page;
    page.auto_check = false;
    page.check_interval_hours = 48;
    page.check_source_preference = updater::CheckSourcePreference::GithubFirst;
    page.channel = updater::UpdateChannel::Beta;
    ASSERT_TRUE(updater::settings::save_page_settings(paths, page).ok());
  });
  auto r = service({Source::Offline}, {Source::Live}).run(paths, false, "1.2.0");
  saver.join();
  ASSERT_TRUE(r.ok()) << r.error().message;
  const json s = file(paths.settings_path());
  EXPECT_EQ(s["autoCheck"], false);
  EXPECT_EQ(s["checkIntervalHours"], 48);
  EXPECT_EQ(s["channel"], "beta");
  EXPECT_FALSE(s["lastAutoCheckAt"].is_null());
}

TEST_F(CheckWithSourcesTest, TheRunningLinuxCopyRefusesBeforeAnyRequest) {
  write_settings({{"checkSourcePreference", "githubFirst"}});
  server.route_json(kGithubLatest, 200, github_release("v9.0.0"));
  server.route_json(kMirrorLatest, 200, mirror_answer(0, {{"version_name", "v9.0.0"}}));
  auto r = service({Source::Live}, {Source::Live}, /*override_platform=*/false).run(paths, true, "1.2.0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "updatePlatformUnsupported");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(state()["lastError"]["action"], "useSupportedInstall");
}

class FromEnvTest : public CheckWithSourcesTest {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* v : {"TAMSEL_QUIREPAD_UPDATE_GITHUB_MANIFEST_PATH", "TAMSEL_QUIREPAD_UPDATE_MIRROR_MANIFEST_PATH",
                          "TAMSEL_QUIREPAD_UPDATE_OFFLINE"}) {
      unsetenv(v);
    }
  }
};

TEST_F(FromEnvTest, ManifestPathsWinOverTheOfflineSwitchWhichCountsWhenEmpty) {
  const auto path = write_manifest("new.json", manifest("1.3.0"));
  setenv("TAMSEL_QUIREPAD_UPDATE_OFFLINE", "", 1);
  setenv("TAMSEL_QUIREPAD_UPDATE_MIRROR_MANIFEST_PATH", " \t", 1);
  {
    auto s = UpdateCheckService::from_env();
    s.set_platform_override(test_support::windows_nsis());
    auto r = s.run(paths, true, "1.2.0");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "updateSourceNotConfigured");
    EXPECT_EQ(r.error().details.at("providers"), "MirrorChyan,GitHub");
  }
  setenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_MANIFEST_PATH", (" " + path.string() + "\n").c_str(), 1);
  {
    auto s = UpdateCheckService::from_env();
    s.set_platform_override(test_support::windows_nsis());
    auto r = s.run(paths, true, "1.2.0");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const json j = r->to_json();
    EXPECT_EQ(j["latestVersion"], "1.3.0");
    EXPECT_EQ(j["recommendedSource"], "github");
    EXPECT_EQ(state()["assetSha256"], std::string(64, 'A'));
  }
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
