#pragma once

// The updater's two failure forms: `core::AppError` while an operation
// runs, and `UpdateErrorDto` once a failure is kept in the update state or
// announced by an event, with the action the page should offer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/semver.hpp"
#include "core/strict_json.hpp"

namespace updater {

struct UpdateErrorDto {
  std::string code;
  std::string message;
  // Written as "recoverable"; the name is taken by the constructor below.
  bool is_recoverable = true;
  std::optional<std::string> action;  // "retry", "retryDownload", …

  // Every failure the updater records can be recovered from.
  static UpdateErrorDto recoverable(std::string_view code, std::string_view message,
                                    std::optional<std::string> action);
  static UpdateErrorDto from_error(const core::AppError& error, std::optional<std::string> action);

  // {"code", "message", "recoverable", "action"}; action null when none.
  nlohmann::ordered_json to_json() const;

  bool operator==(const UpdateErrorDto&) const = default;
};

// Strict reading: "code", "message", "recoverable" required; "action"
// absent or null means none; other keys ignored; a key twice fails.
bool read_update_error(core::strict_json::Reader& reader, UpdateErrorDto& out);

namespace errors {

core::AppError app_error(std::string code, std::string message);
core::AppError with_detail(core::AppError error, std::string key, std::string value);

// "updateVersionInvalid": the version text trimmed, with the parser's reason.
core::AppError invalid_version(std::string_view version_text, const core::SemVerError& error);
core::AppError github_api_error(std::string_view description);
core::AppError invalid_manifest(std::string_view reason);
core::AppError invalid_manifest(const core::strict_json::Error& reason);
core::AppError mirror_chyan_api_error(std::string_view description);
// Failures of the user's access key (7001–7005 have codes of their own).
core::AppError mirror_chyan_cdk_error(std::int32_t mirror_code, std::string message);
// Failures of the request or the resource (1001, 8001–8004).
core::AppError mirror_chyan_resource_error(std::int32_t mirror_code, std::string message);
core::AppError provider_not_configured(std::string_view provider);
// `store_message` is the secret store's own error text; it never holds the key.
core::AppError secure_store_unavailable(std::string_view store_message);

}  // namespace errors
}  // namespace updater
