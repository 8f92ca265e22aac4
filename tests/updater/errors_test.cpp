#include <gtest/gtest.h>

#include "updater/errors.hpp"

namespace {

using namespace updater;
namespace sj = core::strict_json;

std::optional<UpdateErrorDto> read_error(std::string_view json, std::string* message = nullptr) {
  sj::Reader reader(json);
  UpdateErrorDto out;
  if (read_update_error(reader, out) && reader.finish()) return out;
  if (message) *message = reader.error().message;
  return std::nullopt;
}

TEST(UpdateErrorDto, WrittenInFixedOrderWithNullAction) {
  EXPECT_EQ(UpdateErrorDto::recoverable("updateX", "坏了", "retry").to_json().dump(),
            R"({"code":"updateX","message":"坏了","recoverable":true,"action":"retry"})");
  const auto none = UpdateErrorDto::recoverable("updateX", "坏了", std::nullopt);
  EXPECT_EQ(none.to_json().dump(), R"({"code":"updateX","message":"坏了","recoverable":true,"action":null})");
  EXPECT_EQ(read_error(none.to_json().dump()), none);
}

TEST(UpdateErrorDto, Reading) {
  auto extra = read_error(R"({"action":"retry","extra":[1],"code":"c","message":"m","recoverable":false})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, (UpdateErrorDto{"c", "m", false, "retry"}));
  EXPECT_EQ(read_error(R"({"code":"c","message":"m","recoverable":true})")->action, std::nullopt);

  struct Row { const char* json; const char* message; };
  const Row rows[] = {
      {R"({"code":"c","message":"m"})", "missing field `recoverable`"},
      {R"({"message":"m","recoverable":true})", "missing field `code`"},
      {R"({"code":"c","code":"c","message":"m","recoverable":true})", "duplicate field `code`"},
      {R"({"code":"c","message":"m","recoverable":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["c","m",true,null])", "invalid type: sequence, expected struct UpdateErrorDto"},
      {R"("c")", "invalid type: string \"c\", expected struct UpdateErrorDto"},
  };
  for (const auto& row : rows) {
    std::string message;
    EXPECT_FALSE(read_error(row.json, &message)) << row.json;
    EXPECT_EQ(message, row.message) << row.json;
  }
}

TEST(UpdaterErrors, Catalogue) {
  core::SemVerError reason{"unexpected character 'x' while parsing major version number"};
  struct Row {
    core::AppError error;
    const char* code;
    const char* message;
    std::map<std::string, std::string> details;
  };
  const Row rows[] = {
      {errors::invalid_version(" \tx1.0\n", reason), "updateVersionInvalid", "版本号格式无效：x1.0",
       {{"input", "x1.0"}, {"reason", reason.message}}},
      {errors::github_api_error("HTTP 500"), "updateGithubApi", "GitHub API 请求失败：HTTP 500", {}},
      {errors::invalid_manifest("no assets"), "updateManifestInvalid", "更新清单格式无效：no assets", {}},
      {errors::invalid_manifest(sj::Error{"missing field `version`", 3, 1}), "updateManifestInvalid",
       "更新清单格式无效：missing field `version` at line 3 column 1", {}},
      {errors::mirror_chyan_api_error("timeout"), "updateMirrorChyanApi", "Mirror酱 API 请求失败：timeout", {}},
      {errors::provider_not_configured("github"), "updateProviderNotConfigured", "github 更新源尚未配置测试清单",
       {{"provider", "github"}}},
      {errors::secure_store_unavailable("no bus"), "updateSecureStoreUnavailable", "系统安全存储不可用：no bus", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.code, row.code);
    EXPECT_EQ(row.error.message, row.message);
    EXPECT_EQ(row.error.details, row.details) << row.code;
  }
}

TEST(UpdaterErrors, MirrorCodes) {
  struct Row { std::int32_t mirror; const char* cdk; const char* resource; };
  const Row rows[] = {
      {7000, "updateMirrorChyanCdk", "updateMirrorChyanBusiness"},
      {7001, "updateMirrorChyanCdkExpired", "updateMirrorChyanBusiness"},
      {7002, "updateMirrorChyanCdkInvalid", "updateMirrorChyanBusiness"},
      {7003, "updateMirrorChyanCdkQuotaExhausted", "updateMirrorChyanBusiness"},
      {7004, "updateMirrorChyanCdkMismatched", "updateMirrorChyanBusiness"},
      {7005, "updateMirrorChyanCdkBlocked", "updateMirrorChyanBusiness"},
      {7006, "updateMirrorChyanCdk", "updateMirrorChyanBusiness"},
      {1001, "updateMirrorChyanCdk", "updateMirrorChyanInvalidParams"},
      {8001, "updateMirrorChyanCdk", "updateMirrorChyanResourceNotFound"},
      {8002, "updateMirrorChyanCdk", "updateMirrorChyanInvalidOs"},
      {8003, "updateMirrorChyanCdk", "updateMirrorChyanInvalidArch"},
      {8004, "updateMirrorChyanCdk", "updateMirrorChyanInvalidChannel"},
      {-3, "updateMirrorChyanCdk", "updateMirrorChyanBusiness"},
  };
  for (const auto& row : rows) {
    const auto cdk = errors::mirror_chyan_cdk_error(row.mirror, "原文");
    const auto res = errors::mirror_chyan_resource_error(row.mirror, "原文");
    EXPECT_EQ(cdk.code, row.cdk) << row.mirror;
    EXPECT_EQ(res.code, row.resource) << row.mirror;
    EXPECT_EQ(cdk.message, "原文");
    EXPECT_EQ(cdk.details.at("mirrorChyanCode"), std::to_string(row.mirror));
    EXPECT_EQ(res.details.at("mirrorChyanCode"), std::to_string(row.mirror));
  }
}

TEST(UpdaterErrors, DetailsReplaceAndPlainErrorsHaveNone) {
  auto e = errors::with_detail(errors::with_detail(errors::app_error("c", "m"), "k", "1"), "k", "");
  EXPECT_EQ(e.details, (std::map<std::string, std::string>{{"k", ""}}));
  EXPECT_EQ(errors::app_error("c", "m").to_json().dump(), R"({"code":"c","message":"m"})");
}

}  // namespace
