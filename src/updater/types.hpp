#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// How the running copy was installed. Every copy on Linux is `Unknown`.
enum class InstallKind { WindowsNsis, WindowsPortable, WindowsMsix, MacosAppBundle, Unknown };

// The camelCase JSON text ("windowsNsis", …, "unknown").
std::string_view to_json_text(InstallKind kind);
std::optional<InstallKind> install_kind_from_json_text(std::string_view text);
// The name used in error messages and details ("WindowsNsis", …).
std::string_view diagnostic_name(InstallKind kind);

}  // namespace updater
