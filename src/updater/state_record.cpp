#include "updater/state_record.hpp"

#include <array>
#include <variant>

namespace updater {

namespace sj = core::strict_json;

namespace {

using S = UpdateStateDto;
using OptText = std::optional<std::string>;
using OptTime = std::optional<core::Timestamp>;

// One member of the record; the variant says how it is read and written.
using Member = std::variant<UpdateStatus S::*, std::string S::*, OptText S::*, UpdateChannel S::*,
                            std::optional<std::uint64_t> S::*, std::optional<DownloadSourceUsed> S::*,
                            OptTime S::*, std::optional<UpdateInstallMode> S::*, std::optional<InstallKind> S::*,
                            std::optional<UpdateErrorDto> S::*>;

struct Field {
  std::string_view key;
  Member member;
  bool required;
};

// Declaration order: the order of the written keys and of the array form.
const std::array<Field, 18> kFields{{
    {"status", &S::status, true},
    {"currentVersion", &S::current_version, true},
    {"latestVersion", &S::latest_version, false},
    {"channel", &S::channel, true},
    {"assetName", &S::asset_name, false},
    {"assetPath", &S::asset_path, false},
    {"assetSha256", &S::asset_sha256, false},
    {"assetSize", &S::asset_size, false},
    {"assetUrl", &S::asset_url, false},
    {"source", &S::source, false},
    {"checkedAt", &S::checked_at, false},
    {"downloadedAt", &S::downloaded_at, false},
    {"installLogPath", &S::install_log_path, false},
    {"installMode", &S::install_mode, false},
    {"installStartedAt", &S::install_started_at, false},
    {"installScheduledAt", &S::install_scheduled_at, false},
    {"installKind", &S::install_kind, false},
    {"lastError", &S::last_error, false},
}};

const std::array<sj::FieldSpec, 18>& field_specs() {
  static const std::array<sj::FieldSpec, 18> specs = [] {
    std::array<sj::FieldSpec, 18> out{};
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = {kFields[i].key, kFields[i].required, true};
    return out;
  }();
  return specs;
}

// Reads null as absent and otherwise hands over to `read`.
template <class T, class F>
bool read_nullable(sj::Reader& r, std::optional<T>& out, F read) {
  sj::Kind kind;
  if (!r.peek_kind(kind)) return false;
  if (kind == sj::Kind::Null) {
    out.reset();
    return r.skip_value();
  }
  T value{};
  if (!read(value)) return false;
  out = std::move(value);
  return true;
}

bool read_time(sj::Reader& r, core::Timestamp& out) {
  std::string text;
  if (!r.read_string(text)) return false;
  auto t = core::parse_rfc3339(text);
  if (!t) return r.fail("invalid value: string \"" + text + "\", expected an RFC 3339 date and time with offset");
  out = *t;
  return true;
}

struct ReadInto {
  sj::Reader& r;
  S& s;
  bool operator()(UpdateStatus S::*m) const { return read_enum(r, s.*m); }
  bool operator()(UpdateChannel S::*m) const { return read_enum(r, s.*m); }
  bool operator()(std::string S::*m) const { return r.read_string(s.*m); }
  bool operator()(OptText S::*m) const { return r.read_optional_string(s.*m); }
  bool operator()(std::optional<std::uint64_t> S::*m) const {
    return read_nullable(r, s.*m, [&](std::uint64_t& v) { return r.read_u64(v); });
  }
  template <NamedEnum E>
  bool operator()(std::optional<E> S::*m) const {
    return read_optional_enum(r, s.*m);
  }
  bool operator()(OptTime S::*m) const {
    return read_nullable(r, s.*m, [&](core::Timestamp& v) { return read_time(r, v); });
  }
  bool operator()(std::optional<UpdateErrorDto> S::*m) const {
    return read_nullable(r, s.*m, [&](UpdateErrorDto& v) { return read_update_error(r, v); });
  }
};

struct WriteOut {
  nlohmann::ordered_json& j;
  const S& s;
  template <class T>
  void operator()(T S::*m) const {
    const auto& value = s.*m;
    if constexpr (std::is_same_v<T, OptTime>) {
      j = value ? nlohmann::ordered_json(core::format_rfc3339(*value)) : nlohmann::ordered_json(nullptr);
    } else if constexpr (std::is_same_v<T, std::optional<UpdateErrorDto>>) {
      j = value ? value->to_json() : nlohmann::ordered_json(nullptr);
    } else if constexpr (requires { value.has_value(); }) {
      j = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    } else {
      j = value;
    }
  }
};

}  // namespace

UpdateStateDto UpdateStateDto::fresh(std::string version) {
  UpdateStateDto s;
  s.current_version = std::move(version);
  return s;
}

UpdateStateDto UpdateStateDto::failed_with_version(std::string version, UpdateErrorDto error) {
  UpdateStateDto s = fresh(std::move(version));
  s.status = UpdateStatus::Failed;
  s.checked_at = core::now_utc();
  s.last_error = std::move(error);
  return s;
}

nlohmann::ordered_json UpdateStateDto::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const Field& f : kFields) std::visit(WriteOut{out[std::string(f.key)], *this}, f.member);
  return out;
}

std::string UpdateStateDto::to_page_json() const {
  return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

core::Result<UpdateStateDto> read_update_state(std::string_view text) {
  sj::Reader reader(text);
  UpdateStateDto s;
  std::vector<bool> present;
  const bool ok = sj::read_struct(
      reader, "struct UpdateStateDto", field_specs(),
      [&](std::size_t i) { return std::visit(ReadInto{reader, s}, kFields[i].member); }, present);
  if (!ok || !reader.finish()) return core::AppError::json(reader.error().text());
  return s;
}

}  // namespace updater
