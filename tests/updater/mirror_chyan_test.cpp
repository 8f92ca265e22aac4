#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "support/https_server.hpp"
#include "support/release_paths.hpp"
#include "updater/check/mirror_chyan.hpp"

using nlohmann::ordered_json;
using test_support::HttpsServer;
using test_support::kMirrorLatest;
using updater::check::call_mirror_chyan_api;

namespace {

const std::string kKey = "SECRET-key&9";

ordered_json ok_body(ordered_json data) { return {{"code", 0}, {"msg", "success"}, {"data", std::move(data)}}; }

class MirrorChyanTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID"); }
  void TearDown() override { unsetenv("TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID"); }

  core::Result<updater::check::MirrorChyanApiData> call(const std::optional<std::string>& cdk) {
    return call_mirror_chyan_api(settings, "v1.2.0", "windows", "amd64", cdk);
  }

  HttpsServer server;
  updater::net::NetworkSettings settings = test_support::network_settings_for(server);
};

// The key must not surface anywhere a person or a file could see it.
void expect_no_key(const core::AppError& e, const std::string& name) {
  EXPECT_EQ(e.message.find("SECRET"), std::string::npos) << name << ": " << e.message;
  for (const auto& [k, v] : e.details) EXPECT_EQ(v.find("SECRET"), std::string::npos) << name << ": " << k;
}

TEST_F(MirrorChyanTest, SendsTheQueryInOrderFormEncodedAndTheKeyOnlyWhenNotBlank) {
  server.route_json(kMirrorLatest, 200, ok_body({{"version_name", "v1.3.0"}}).dump());
  const std::string base = kMirrorLatest + "?current_version=v1.2.0&os=windows&arch=amd64&user_agent=tamsel_quirepad";
  struct Case {
    std::optional<std::string> cdk;
    std::string target;
  } cases[] = {
      {std::nullopt, base},
      {"   ", base},
      {"", base},
      {" a&b=c ", base + "&cdk=+a%26b%3Dc+"},
      {"KEY-1", base + "&cdk=KEY-1"},
  };
  for (const auto& c : cases) {
    const auto before = server.request_count();
    auto r = call(c.cdk);
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().target, c.target);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "mirrorchyan.com:" + std::to_string(server.port())}, {"User-Agent", "tamsel-quirepad-updater"}};
    EXPECT_EQ(seen.back().headers, expected);
  }
}

TEST_F(MirrorChyanTest, TakesTheResourceFromTheEnvironmentTrimmed) {
  server.route_json("/api/resources/other/latest", 200, ok_body({{"version_name", "2.0.0"}}).dump());
  server.route_json(kMirrorLatest, 200, ok_body({{"version_name", "1.0.0"}}).dump());
  struct Case {
    const char* value;
    const char* version;
  } cases[] = {{" ", "1.0.0"}, {" other\t", "2.0.0"}};
  for (const auto& c : cases) {
    setenv("TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID", c.value, 1);
    auto r = call(std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->version_name, c.version);
  }
}

TEST_F(MirrorChyanTest, MapsResultCodesThroughSuccessAndRefusedAnswers) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string code;
    std::string message;
    std::map<std::string, std::string> details = {};
    bool prefix = false;
  };
  auto coded = [](int code, const char* msg) { return ordered_json{{"code", code}, {"msg", msg}, {"data", nullptr}}.dump(); };
  const std::vector<Case> cases = {
      {"expired", 403, coded(7001, "cdk expired"), "updateMirrorChyanCdkExpired", "cdk expired", {{"mirrorChyanCode", "7001"}}},
      {"invalid", 403, coded(7002, "bad cdk"), "updateMirrorChyanCdkInvalid", "bad cdk", {{"mirrorChyanCode", "7002"}}},
      {"quota", 200, coded(7003, "quota"), "updateMirrorChyanCdkQuotaExhausted", "quota", {{"mirrorChyanCode", "7003"}}},
      {"mismatched", 403, coded(7004, "m"), "updateMirrorChyanCdkMismatched", "m", {{"mirrorChyanCode", "7004"}}},
      {"blocked", 403, coded(7005, "b"), "updateMirrorChyanCdkBlocked", "b", {{"mirrorChyanCode", "7005"}}},
      {"other key fault", 403, coded(7006, "?"), "updateMirrorChyanBusiness", "?", {{"mirrorChyanCode", "7006"}}},
      {"params", 200, coded(1001, "p"), "updateMirrorChyanInvalidParams", "p", {{"mirrorChyanCode", "1001"}}},
      {"resource", 200, coded(8001, "r"), "updateMirrorChyanResourceNotFound", "r", {{"mirrorChyanCode", "8001"}}},
      {"os", 200, coded(8002, "o"), "updateMirrorChyanInvalidOs", "o", {{"mirrorChyanCode", "8002"}}},
      {"arch", 200, coded(8003, "a"), "updateMirrorChyanInvalidArch", "a", {{"mirrorChyanCode", "8003"}}},
      {"channel", 200, coded(8004, "c"), "updateMirrorChyanInvalidChannel", "c", {{"mirrorChyanCode", "8004"}}},
      {"code 1", 200, coded(1, "one"), "updateMirrorChyanBusiness", "one", {{"mirrorChyanCode", "1"}}},
      {"negative", 200, coded(-5, "down"), "updateMirrorChyanApi", "Mirror酱 API 请求失败：服务端错误 (code=-5)：down"},
      {"no data", 200, coded(0, "success"), "updateMirrorChyanApi", "Mirror酱 API 请求失败：响应缺少 data 字段"},
      {"403 not json", 403, "<html>forbidden</html>", "updateMirrorChyanApi", "Mirror酱 API 请求失败：响应解析失败：", {},
       true},
      {"data without version", 200, ok_body({{"url", "https://x"}}).dump(), "updateMirrorChyanApi",
       "Mirror酱 API 请求失败：响应解析失败：", {}, true},
      {"code beyond i32", 200, R"({"code":2147483648,"msg":"x"})", "updateMirrorChyanApi",
       "Mirror酱 API 请求失败：响应解析失败：", {}, true},
      {"negative version number", 200, ok_body({{"version_name", "1"}, {"version_number", -1}}).dump(),
       "updateMirrorChyanApi", "Mirror酱 API 请求失败：响应解析失败：", {}, true},
      {"500", 500, coded(0, "fine"), "updateMirrorChyanApi", "Mirror酱 API 请求失败：HTTP 500"},
      {"404", 404, "", "updateMirrorChyanApi", "Mirror酱 API 请求失败：HTTP 404"},
      {"oversize", 200, std::string(updater::check::kMaxMirrorChyanResponseBytes + 1, ' '), "updateMirrorChyanApi",
       "Mirror酱 API 请求失败：响应读取失败：response too large"},
  };
  for (const auto& c : cases) {
    server.route_json(kMirrorLatest, c.status, c.body);
    auto r = call(kKey);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.name << ": " << r.error().message;
    } else {
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
    EXPECT_EQ(r.error().details, c.details) << c.name;
    expect_no_key(r.error(), c.name);
  }

  server.route_json(kMirrorLatest, 200,
                    ok_body({{"version_name", "v1.3.0"}, {"version_number", nullptr}, {"url", ""}, {"extra", {1, 2}}})
                        .dump());
  auto ok = call(kKey);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->url, "");
  EXPECT_FALSE(ok->version_number);
}

TEST_F(MirrorChyanTest, ReportsTransferFaultsWithFixedTexts) {
  server.route(kMirrorLatest, [this](const httplib::Request&, httplib::Response&) { server.stall(); });
  auto stalled = call(kKey);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().message, "Mirror酱 API 请求失败：请求超时");

  const int port = test_support::closed_local_port();
  auto closed = settings;
  closed.mirror_chyan_api_base = "https://mirrorchyan.com:" + std::to_string(port) + "/api/resources";
  closed.trust.resolve.push_back("mirrorchyan.com:" + std::to_string(port) + ":127.0.0.1");
  auto refused = call_mirror_chyan_api(closed, "v1.2.0", "windows", "amd64", kKey);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Mirror酱 API 请求失败：网络连接失败");

  server.route("/api/resources/moved/latest", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://mirrorchyan.com/plain");
  });
  setenv("TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID", "moved", 1);
  auto redirected = call(kKey);
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error().message, "Mirror酱 API 请求失败：重定向失败");

  auto foreign = settings;
  foreign.trust.ca_file = test_support::TestPki({"mirrorchyan.com"}).ca_file().string();
  auto untrusted = call_mirror_chyan_api(foreign, "v1.2.0", "windows", "amd64", kKey);
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().message, "Mirror酱 API 请求失败：请求失败");
}

TEST_F(MirrorChyanTest, DownloadAddressNeedsAUrlInTheAnswer) {
  updater::PlatformInfo linux_copy;
  linux_copy.current_version = "1.2.0";
  server.route_json(kMirrorLatest, 200, ok_body({{"version_name", "v1.3.0"}}).dump());
  auto none = updater::check::fetch_mirror_chyan_download_url(settings, linux_copy, "1.2.0", std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, "updateMirrorChyanDownloadNeedCdk");
  EXPECT_EQ(none.error().message, "Mirror酱未返回下载链接，请配置有效的 CDK");
  EXPECT_NE(server.requests().back().target.find("current_version=v1.2.0&os=unknown&arch=unknown&"), std::string::npos);

  server.route_json(kMirrorLatest, 200, ok_body({{"version_name", "v1.3.0"}, {"url", "https://dl.mirrorchyan.com/a.exe?k=1"}}).dump());
  auto url = updater::check::fetch_mirror_chyan_download_url(settings, linux_copy, "1.2.0", std::nullopt);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, "https://dl.mirrorchyan.com/a.exe?k=1");
}

TEST(AddressCarriesKey, FindsTheKeyAsTypedOrEncoded) {
  struct Case {
    const char* address;
    std::optional<std::string> cdk;
    bool carries;
  } cases[] = {
      {"https://dl.mirrorchyan.com/f.exe?cdk=ab%26c", std::string("ab&c"), true},
      {"https://dl.mirrorchyan.com/f.exe?cdk=a+b", std::string("a b"), true},
      {"https://dl.mirrorchyan.com/f.exe?cdk=a%20b", std::string("a b"), true},
      {"https://dl.mirrorchyan.com/KEY123/f.exe", std::string("KEY123"), true},
      {"https://dl.mirrorchyan.com/f.exe?t=1", std::string("KEY123"), false},
      {"https://dl.mirrorchyan.com/f.exe", std::nullopt, false},
      {"https://dl.mirrorchyan.com/ f.exe", std::string("  "), false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::check::address_carries_key(c.address, c.cdk), c.carries) << c.address;
}

}  // namespace
