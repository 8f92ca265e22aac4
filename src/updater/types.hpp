#pragma once

// The updater's closed value sets and the download progress record. Each
// enumeration is a camelCase JSON string everywhere outside memory: in
// "state.json", "settings.json", command arguments and event payloads. One
// name table per enumeration serves writing, reading and messages.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/strict_json.hpp"

namespace updater {

enum class UpdateStatus { Idle, Checking, Available, Downloading, Downloaded, Installing, InstallScheduled, Failed };

// How the running copy was installed. Every copy on Linux is `Unknown`.
enum class InstallKind { WindowsNsis, WindowsPortable, WindowsMsix, MacosAppBundle, Unknown };

enum class UpdateChannel { Stable, Beta };

enum class CheckSourcePreference { MirrorChyanFirst, GithubFirst };
enum class DownloadSourcePreference { MirrorChyanFirst, GithubFirst };

// The source a package is, was or should be downloaded from.
enum class DownloadSourceUsed { MirrorChyan, Github };

// Outcome of one check; only ever written.
enum class UpdateCheckStatus { NotAvailable, Available, Failed };

enum class UpdateInstallMode { Apply, Test };

// Operating system and processor architecture of a copy or a release asset.
enum class Os { Windows, Macos, Unsupported };
enum class Arch { X86_64, Aarch64, Unsupported };

// The name table of one enumeration, indexed by the enumerator's value.
// `diagnostic` is the text used inside error messages and details.
template <class E>
struct EnumNames;

#define QP_UPDATER_ENUM_NAMES(E, TYPE_NAME, N, ...)                              \
  template <>                                                                   \
  struct EnumNames<E> {                                                         \
    static constexpr std::string_view type_name = TYPE_NAME;                    \
    struct Entry {                                                              \
      std::string_view json, diagnostic;                                        \
    };                                                                          \
    static constexpr std::array<Entry, N> entries{{__VA_ARGS__}};               \
  }

QP_UPDATER_ENUM_NAMES(UpdateStatus, "UpdateStatus", 8, {"idle", "Idle"}, {"checking", "Checking"},
                      {"available", "Available"}, {"downloading", "Downloading"}, {"downloaded", "Downloaded"},
                      {"installing", "Installing"}, {"installScheduled", "InstallScheduled"},
                      {"failed", "Failed"});
QP_UPDATER_ENUM_NAMES(InstallKind, "InstallKind", 5, {"windowsNsis", "WindowsNsis"},
                      {"windowsPortable", "WindowsPortable"}, {"windowsMsix", "WindowsMsix"},
                      {"macosAppBundle", "MacosAppBundle"}, {"unknown", "Unknown"});
QP_UPDATER_ENUM_NAMES(UpdateChannel, "UpdateChannel", 2, {"stable", "Stable"}, {"beta", "Beta"});
QP_UPDATER_ENUM_NAMES(CheckSourcePreference, "CheckSourcePreference", 2, {"mirrorChyanFirst", "MirrorChyanFirst"},
                      {"githubFirst", "GithubFirst"});
QP_UPDATER_ENUM_NAMES(DownloadSourcePreference, "DownloadSourcePreference", 2,
                      {"mirrorChyanFirst", "MirrorChyanFirst"}, {"githubFirst", "GithubFirst"});
QP_UPDATER_ENUM_NAMES(DownloadSourceUsed, "DownloadSourceUsed", 2, {"mirrorChyan", "MirrorChyan"},
                      {"github", "Github"});
QP_UPDATER_ENUM_NAMES(UpdateCheckStatus, "UpdateCheckStatus", 3, {"notAvailable", "NotAvailable"},
                      {"available", "Available"}, {"failed", "Failed"});
QP_UPDATER_ENUM_NAMES(UpdateInstallMode, "UpdateInstallMode", 2, {"apply", "Apply"}, {"test", "Test"});
QP_UPDATER_ENUM_NAMES(Os, "Os", 3, {"windows", "Windows"}, {"macos", "Macos"}, {"unsupported", "Unsupported"});
QP_UPDATER_ENUM_NAMES(Arch, "Arch", 3, {"x86_64", "X86_64"}, {"aarch64", "Aarch64"},
                      {"unsupported", "Unsupported"});

#undef QP_UPDATER_ENUM_NAMES

template <class E>
concept NamedEnum = requires { EnumNames<E>::entries; };

// The JSON string of a value ("idle", "windowsNsis", …).
template <NamedEnum E>
constexpr std::string_view to_json_text(E value) {
  return EnumNames<E>::entries[static_cast<std::size_t>(value)].json;
}

// The name used in error messages and details ("WindowsNsis", …).
template <NamedEnum E>
constexpr std::string_view diagnostic_name(E value) {
  return EnumNames<E>::entries[static_cast<std::size_t>(value)].diagnostic;
}

// Exactly one of the table's strings: no change of case, no blanks.
template <NamedEnum E>
constexpr std::optional<E> enum_from_json_text(std::string_view text) {
  const auto& entries = EnumNames<E>::entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].json == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

inline std::optional<InstallKind> install_kind_from_json_text(std::string_view text) {
  return enum_from_json_text<InstallKind>(text);
}

// "unknown variant `X`, expected `a` or `b`" (or "expected one of `a`, `b`,
// `c`" for more than two): names the rejected text and every accepted one.
std::string unknown_variant_message(std::string_view text, const std::string_view* accepted, std::size_t count);

template <NamedEnum E>
std::string unknown_variant_message(std::string_view text) {
  std::array<std::string_view, EnumNames<E>::entries.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = EnumNames<E>::entries[i].json;
  return unknown_variant_message(text, names.data(), names.size());
}

// Reads one enumeration value strictly: a JSON string of the table, else
// the reader fails (invalid type, or an unknown variant naming the text).
template <NamedEnum E>
bool read_enum(core::strict_json::Reader& reader, E& out) {
  core::strict_json::Kind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind != core::strict_json::Kind::String) {
    return reader.fail_unexpected("enum " + std::string(EnumNames<E>::type_name));
  }
  std::string text;
  if (!reader.read_string(text)) return false;
  if (auto value = enum_from_json_text<E>(text)) {
    out = *value;
    return true;
  }
  return reader.fail(unknown_variant_message<E>(text));
}

// null (or, for a record member, absence) gives none.
template <NamedEnum E>
bool read_optional_enum(core::strict_json::Reader& reader, std::optional<E>& out) {
  core::strict_json::Kind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind == core::strict_json::Kind::Null) {
    out.reset();
    return reader.skip_value();
  }
  E value{};
  if (!read_enum(reader, value)) return false;
  out = value;
  return true;
}

// Lets records write `j["status"] = state.status`. The JSON type is fixed
// in each overload, so these win over the library's own enum-as-number
// conversion.
template <NamedEnum E>
void to_json(nlohmann::ordered_json& j, const E& value) {
  j = std::string(to_json_text(value));
}
template <NamedEnum E>
void to_json(nlohmann::json& j, const E& value) {
  j = std::string(to_json_text(value));
}

// One progress report of a running download, the payload of
// "update://download-progress". Written only.
struct UpdateDownloadProgressDto {
  std::string version;
  std::string asset_name;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<double> percent;
  std::uint64_t bytes_per_second = 0;
  DownloadSourceUsed source = DownloadSourceUsed::Github;

  // The downloaded share in percent, capped at 100; none without a total
  // or with a total of 0.
  static std::optional<double> percent_of(std::uint64_t downloaded, std::optional<std::uint64_t> total);

  // All seven keys in their fixed order; a non-finite percent is null.
  nlohmann::ordered_json to_json() const;
};

}  // namespace updater
