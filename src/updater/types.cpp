#include "updater/types.hpp"

#include <array>

namespace updater {

namespace {
struct KindNames {
  InstallKind kind;
  std::string_view json;
  std::string_view diagnostic;
};
constexpr std::array<KindNames, 5> kKinds{{
    {InstallKind::WindowsNsis, "windowsNsis", "WindowsNsis"},
    {InstallKind::WindowsPortable, "windowsPortable", "WindowsPortable"},
    {InstallKind::WindowsMsix, "windowsMsix", "WindowsMsix"},
    {InstallKind::MacosAppBundle, "macosAppBundle", "MacosAppBundle"},
    {InstallKind::Unknown, "unknown", "Unknown"},
}};
}  // namespace

std::string_view to_json_text(InstallKind kind) { return kKinds[static_cast<size_t>(kind)].json; }

std::string_view diagnostic_name(InstallKind kind) { return kKinds[static_cast<size_t>(kind)].diagnostic; }

std::optional<InstallKind> install_kind_from_json_text(std::string_view text) {
  for (const auto& k : kKinds) {
    if (k.json == text) return k.kind;
  }
  return std::nullopt;
}

}  // namespace updater
