#include "updater/errors.hpp"

#include <array>

#include "core/text.hpp"

namespace updater {

namespace sj = core::strict_json;

UpdateErrorDto UpdateErrorDto::recoverable(std::string_view code, std::string_view message,
                                           std::optional<std::string> action) {
  return UpdateErrorDto{std::string(code), std::string(message), true, std::move(action)};
}

UpdateErrorDto UpdateErrorDto::from_error(const core::AppError& error, std::optional<std::string> action) {
  return recoverable(error.code, error.message, std::move(action));
}

nlohmann::ordered_json UpdateErrorDto::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = code;
  j["message"] = message;
  j["recoverable"] = is_recoverable;
  j["action"] = action ? nlohmann::ordered_json(*action) : nlohmann::ordered_json(nullptr);
  return j;
}

bool read_update_error(sj::Reader& reader, UpdateErrorDto& out) {
  static constexpr std::array<sj::FieldSpec, 4> kFields{{
      {"code", true, true},
      {"message", true, true},
      {"recoverable", true, true},
      {"action", false, false},
  }};
  out = UpdateErrorDto{};
  sj::Kind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind != sj::Kind::Object) return reader.fail_unexpected("struct UpdateErrorDto");
  std::vector<bool> present;
  return sj::read_struct(reader, "struct UpdateErrorDto", kFields,
                         [&](std::size_t i) {
                           switch (i) {
                             case 0: return reader.read_string(out.code);
                             case 1: return reader.read_string(out.message);
                             case 2: return reader.read_bool(out.is_recoverable);
                             default: return reader.read_optional_string(out.action);
                           }
                         },
                         present);
}

namespace errors {

namespace {
// "前缀：value", the one way the updater joins a fixed text and a value.
std::string prefixed(std::string_view prefix, std::string_view value) {
  return std::string(prefix) + "：" + std::string(value);
}
}  // namespace

core::AppError app_error(std::string code, std::string message) {
  return core::AppError(std::move(code), std::move(message));
}

core::AppError with_detail(core::AppError error, std::string key, std::string value) {
  return std::move(error).with_detail(std::move(key), std::move(value));
}

core::AppError invalid_version(std::string_view version_text, const core::SemVerError& error) {
  const std::string trimmed(core::trim_unicode(version_text));
  return app_error("updateVersionInvalid", prefixed("版本号格式无效", trimmed))
      .with_detail("input", trimmed)
      .with_detail("reason", error.message);
}

core::AppError github_api_error(std::string_view description) {
  return app_error("updateGithubApi", prefixed("GitHub API 请求失败", description));
}

core::AppError invalid_manifest(std::string_view reason) {
  return app_error("updateManifestInvalid", prefixed("更新清单格式无效", reason));
}

core::AppError invalid_manifest(const sj::Error& reason) { return invalid_manifest(reason.text()); }

core::AppError mirror_chyan_api_error(std::string_view description) {
  return app_error("updateMirrorChyanApi", prefixed("Mirror酱 API 请求失败", description));
}

core::AppError mirror_chyan_cdk_error(std::int32_t mirror_code, std::string message) {
  const char* code = "updateMirrorChyanCdk";
  switch (mirror_code) {
    case 7001: code = "updateMirrorChyanCdkExpired"; break;
    case 7002: code = "updateMirrorChyanCdkInvalid"; break;
    case 7003: code = "updateMirrorChyanCdkQuotaExhausted"; break;
    case 7004: code = "updateMirrorChyanCdkMismatched"; break;
    case 7005: code = "updateMirrorChyanCdkBlocked"; break;
    default: break;
  }
  return app_error(code, std::move(message)).with_detail("mirrorChyanCode", std::to_string(mirror_code));
}

core::AppError mirror_chyan_resource_error(std::int32_t mirror_code, std::string message) {
  const char* code = "updateMirrorChyanBusiness";
  switch (mirror_code) {
    case 1001: code = "updateMirrorChyanInvalidParams"; break;
    case 8001: code = "updateMirrorChyanResourceNotFound"; break;
    case 8002: code = "updateMirrorChyanInvalidOs"; break;
    case 8003: code = "updateMirrorChyanInvalidArch"; break;
    case 8004: code = "updateMirrorChyanInvalidChannel"; break;
    default: break;
  }
  return app_error(code, std::move(message)).with_detail("mirrorChyanCode", std::to_string(mirror_code));
}

core::AppError provider_not_configured(std::string_view provider) {
  return app_error("updateProviderNotConfigured", std::string(provider) + " 更新源尚未配置测试清单")
      .with_detail("provider", std::string(provider));
}

core::AppError secure_store_unavailable(std::string_view store_message) {
  return app_error("updateSecureStoreUnavailable", prefixed("系统安全存储不可用", store_message));
}

}  // namespace errors
}  // namespace updater
