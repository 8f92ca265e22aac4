/*
 * Runs the release lookup and the download check against a local HTTPS server, with each test
 * choosing the status and body served for the latest-release path. The JSON builders make a
 * release and its assets, the fixture points the network settings at the server, and the tests
 * compare either the parsed result or the error's code, message and details. The repository is
 * read from a process-wide environment variable that decides which path is requested, so the
 * fixture clears it around each test. The digest test at the end needs no server.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "support/asset_choice.hpp"
#include "support/https_server.hpp"
#include "support/platforms.hpp"
#include "support/release_paths.hpp"
#include "updater/check/github.hpp"

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test_support::HttpsServer;
using test_support::kGithubLatest;
using test_support::windows_nsis;
using updater::check::fetch_github_download_info;
using updater::check::fetch_latest_github_release;

namespace {

// The null `name` makes the reader handle a key that is present without a value. Assets arrive by
// value and are moved in, so a caller that passes a named list keeps its own copy for the next
// release.
ordered_json release_json(const std::string& tag, ordered_json assets) {
  return {{"tag_name", tag}, {"name", nullptr}, {"body", "notes"}, {"draft", false}, {"assets", std::move(assets)}};
}

// The folder in the URL stays v1.3.0 whatever tag the release carries. That lets a test with tag
// v1.2.3 show that the download URL is taken from the asset and not built from the tag. `uploader`
// is a key the tests never look at; the reader has to accept it.
ordered_json asset_json(const std::string& name, std::uint64_t size, ordered_json digest = nullptr) {
  return {{"name", name},
          {"browser_download_url", "https://github.com/Orvane/tamsel-quirepad/releases/download/v1.3.0/" + name},
          {"size", size},
          {"digest", std::move(digest)},
          {"uploader", {{"login", "x"}}}};
}

class GithubSourceTest : public ::testing::Test {
 protected:
  // Clears a value inherited from the shell that started the tests, which would otherwise send the
  // requests to another path.
  void SetUp() override { unsetenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO"); }
  // A failed ASSERT leaves the test body at once, so an unsetenv at the end of the body may not
  // run; this one still does.
  void TearDown() override { unsetenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO"); }

  // Must stay above `settings`: members are initialised in declaration order, and the settings are
  // made from the server.
  HttpsServer server;
  updater::net::NetworkSettings settings = test_support::network_settings_for(server);
};

TEST_F(GithubSourceTest, ReadsTheLatestReleaseSendingOnlyItsUserAgent) {
  server.route_json(kGithubLatest, 200, release_json("v1.3.0", {asset_json("a-x64-setup.exe", 10)}).dump());
  auto r = fetch_latest_github_release(settings);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->tag_name, "v1.3.0");
  EXPECT_FALSE(r->name);
  EXPECT_EQ(r->body, "notes");
  ASSERT_EQ(r->assets.size(), 1u);
  EXPECT_EQ(r->assets[0].size, 10u);
  EXPECT_FALSE(r->assets[0].digest);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, kGithubLatest);
  // The full header list is compared, order included, so one extra header such as Accept fails the
  // test. Host carries the port because the server does not listen on the HTTPS default.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "api.github.com:" + std::to_string(server.port())}, {"User-Agent", "tamsel-quirepad-updater"}};
  EXPECT_EQ(seen[0].headers, expected);
}

TEST_F(GithubSourceTest, RefusesEveryBadAnswerWithItsRecord) {
  ordered_json negative = release_json("v1", {asset_json("a.exe", 1)});
  // `asset_json` takes an unsigned size, so the negative number has to be written into the
  // finished JSON.
  negative["assets"][0]["size"] = -3;
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string code;
    std::string message;  // exact, or the start when `prefix`
    bool prefix = false;
    // Looked for anywhere in the message, and only in rows with `prefix` set.
    std::string fragment = {};
  };
  // The status is judged before the body: 429 comes with text that is not JSON and still gives the
  // rate-limit error, not a parse error. The oversize row is one byte above the limit and fails as
  // a read error, so the limit acts before the parser sees the spaces.
  const std::vector<Case> cases = {
      {"403", 403, R"({"message":"API rate limit exceeded"})", "updateGithubRateLimited", "GitHub API 频率限制，请稍后重试"},
      {"429", 429, "not json at all", "updateGithubRateLimited", "GitHub API 频率限制，请稍后重试"},
      {"404", 404, R"({"message":"Not Found"})", "updateGithubApi", "GitHub API 请求失败：HTTP 404"},
      {"500", 500, "", "updateGithubApi", "GitHub API 请求失败：HTTP 500"},
      {"no assets", 200, R"({"tag_name":"v1.3.0","body":null})", "updateGithubApi", "GitHub API 请求失败：响应解析失败：",
       true, "missing field `assets`"},
      {"negative size", 200, negative.dump(), "updateGithubApi", "GitHub API 请求失败：响应解析失败：", true, "u64"},
      {"trailing text", 200, release_json("v1", ordered_json::array()).dump() + "x", "updateGithubApi",
       "GitHub API 请求失败：响应解析失败：", true, "trailing characters"},
      {"oversize body", 200, std::string(updater::check::kMaxGithubResponseBytes + 1, ' '), "updateGithubApi",
       "GitHub API 请求失败：响应读取失败：response too large"},
  };
  for (const auto& c : cases) {
    // Every row reuses the same path, so the newest answer has to replace the previous one.
    server.route_json(kGithubLatest, c.status, c.body);
    auto r = fetch_latest_github_release(settings);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.name << ": " << r.error().message;
      EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << c.name << ": " << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
    EXPECT_TRUE(r.error().details.empty()) << c.name;
  }

  // The stalled and the moved answer get repository paths of their own, selected through the
  // variable, so they do not disturb the default route.
  server.route("/repos/x/stall/releases/latest", [this](const httplib::Request&, httplib::Response&) { server.stall(); });
  setenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO", "x/stall", 1);
  auto stalled = fetch_latest_github_release(settings);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().message, "GitHub API 请求失败：请求超时");

  // The redirect leads from HTTPS to plain HTTP and has to end in an error. Only the start of the
  // message is fixed, as the reason behind it may vary.
  server.route("/repos/x/moved/releases/latest", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://api.github.com/plain");
  });
  setenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO", "x/moved", 1);
  auto moved = fetch_latest_github_release(settings);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().code, "updateGithubApi");
  EXPECT_TRUE(moved.error().message.starts_with("GitHub API 请求失败：")) << moved.error().message;

  // Without this the next request would still go to x/moved. The default route now serves a valid
  // release, which leaves the certificate authority as the only reason to fail.
  unsetenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO");
  server.route_json(kGithubLatest, 200, release_json("v1", ordered_json::array()).dump());
  auto foreign = settings;
  // A second PKI for the same host name: the name matches the server, the issuer does not.
  foreign.trust.ca_file = test_support::TestPki({"api.github.com"}).ca_file().string();
  const auto before = server.request_count();
  auto untrusted = fetch_latest_github_release(foreign);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().code, "updateGithubApi");
  // An unchanged count shows that the connection failed before any HTTP request reached the
  // server.
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(GithubSourceTest, TakesTheRepositoryFromTheEnvironmentTrimmed) {
  // The two routes differ in their tag, so the tag that comes back tells which repository was
  // asked.
  server.route_json("/repos/me/fork/releases/latest", 200, release_json("v2.0.0", ordered_json::array()).dump());
  server.route_json(kGithubLatest, 200, release_json("v1.0.0", ordered_json::array()).dump());
  struct Case {
    const char* value;
    // Blank and empty values both fall back to the default repository; "  me/fork\n" is trimmed to
    // me/fork and gives v2.0.0.
    std::string tag;
  } cases[] = {{" \t\n", "v1.0.0"}, {"  me/fork\n", "v2.0.0"}, {"", "v1.0.0"}};
  for (const auto& c : cases) {
    setenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO", c.value, 1);
    auto r = fetch_latest_github_release(settings);
    ASSERT_TRUE(r.ok()) << c.value << ": " << r.error().message;
    EXPECT_EQ(r->tag_name, c.tag) << c.value;
  }
  setenv("TAMSEL_QUIREPAD_UPDATE_GITHUB_REPO", "bad repo/with space", 1);
  auto bad = fetch_latest_github_release(settings);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, "updateGithubApi");
  // Requires some reason after the fixed prefix without tying the test to its wording.
  EXPECT_GT(bad.error().message.size(), std::string("GitHub API 请求失败：").size());
}

TEST_F(GithubSourceTest, ConfirmsThePackageBeforeADownload) {
  const std::string upper = "sha256:" + std::string(64, 'A');
  struct Case {
    const char* name;
    std::string tag;
    ordered_json assets;
    // Surrounding spaces and leading v letters are ignored when versions are compared, so
    // "vV1.2.3" equals " v1.2.3 ", but build metadata counts. The error details repeat this text
    // as passed in, so " 1.2.3" keeps its space.
    std::string expected_version;
    std::string asset_name;
    // Absent and 0 both mean that the size is not compared: the inferred 5-byte setup passes with
    // 0, while 8 against a 7-byte asset is refused.
    std::optional<std::uint64_t> expected_size;
    std::string chosen;  // empty: failure with `code`
    std::string code = {};
    std::map<std::string, std::string> details = {};
  };
  // The inferable setup comes first and named.bin second, so choosing named.bin proves that an
  // exact name wins over both inference and position.
  const ordered_json two = {asset_json("tamsel-x64-setup.exe", 5), asset_json("named.bin", 7, upper)};
  const std::vector<Case> cases = {
      {"letters and spaces around", "vV1.2.3", two, " v1.2.3 ", "named.bin", 7, "named.bin"},
      {"exact name beats inference", "v1.2.3", two, "1.2.3", "named.bin", std::nullopt, "named.bin"},
      {"inference when no name matches", "v1.2.3", two, "1.2.3", "gone.exe", 0, "tamsel-x64-setup.exe"},
      {"build metadata differs", "v1.2.3+build.7", two, "1.2.3", "named.bin", 7, "", "updateDownloadVersionMismatch",
       {{"expectedVersion", "1.2.3"}}},
      {"other version", "v1.2.4", two, " 1.2.3", "named.bin", 7, "", "updateDownloadVersionMismatch",
       {{"expectedVersion", " 1.2.3"}}},
      {"size differs", "v1.2.3", two, "1.2.3", "named.bin", 8, "", "updateDownloadAssetMismatch",
       {{"assetName", "named.bin"}}},
      {"empty assets", "v1.2.3", ordered_json::array(), "1.2.3", "named.bin", 7, "", "updateManifestAssetNotFound",
       {{"assetName", "named.bin"}}},
      {"only unknown names", "v1.2.3", {asset_json("README.txt", 1)}, "1.2.3", "x.exe", 0, "",
       "updateManifestAssetNotFound", {{"assetName", "x.exe"}}},
  };
  for (const auto& c : cases) {
    server.route_json(kGithubLatest, 200, release_json(c.tag, c.assets).dump());
    auto r = fetch_github_download_info(settings, windows_nsis(), c.expected_version, c.asset_name, c.expected_size);
    test_support::expect_choice(r, c);
  }
  // The loop left a release with only README.txt on the route, so a usable one has to be served
  // again.
  server.route_json(kGithubLatest, 200, release_json("v1.2.3", two).dump());
  auto named = fetch_github_download_info(settings, windows_nsis(), "1.2.3", "named.bin", 7);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->sha256, std::string(64, 'a'));
  EXPECT_EQ(named->size, 7u);
  EXPECT_EQ(named->url, "https://github.com/Orvane/tamsel-quirepad/releases/download/v1.3.0/named.bin");

  server.route_json(kGithubLatest, 200, release_json("release-1", two).dump());
  auto bad_tag = fetch_github_download_info(settings, windows_nsis(), "1.2.3", "named.bin", 7);
  ASSERT_FALSE(bad_tag.ok());
  EXPECT_EQ(bad_tag.error().code, "updateVersionInvalid");
  // The detail names the release's tag, not the expected version, because the tag is the text that
  // could not be read as a version.
  EXPECT_EQ(bad_tag.error().details.at("input"), "release-1");
}

TEST(ParseSha256FromDigest, AcceptsOnlyTheExactForm) {
  const std::string hex(64, 'b');
  // The row with a leading space has 1 + 7 + 63 = 71 characters, the same as a valid digest, so a
  // check of the length alone would let it through. Upper-case hex digits are accepted and
  // lowered; an upper-case prefix is not.
  struct Case {
    std::string digest;
    std::optional<std::string> expected;
  } cases[] = {
      {"sha256:" + hex, hex},
      {"sha256:" + std::string(32, 'A') + std::string(32, 'f'), std::string(32, 'a') + std::string(32, 'f')},
      {"sha256:" + std::string(63, 'b'), std::nullopt},
      {"sha256:" + std::string(65, 'b'), std::nullopt},
      {"sha256:" + std::string(63, 'b') + "g", std::nullopt},
      {" sha256:" + std::string(63, 'b'), std::nullopt},
      {"SHA256:" + hex, std::nullopt},
      {"sha512:" + hex, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::check::parse_sha256_from_digest(c.digest), c.expected) << c.digest;
}

}  // namespace
