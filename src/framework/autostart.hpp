#pragma once

// Starting the application with the user's session: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<name>.desktop". Needs no display.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace framework {

// One argument of an Exec key as the Desktop Entry rules want it: quoted
// when it holds a reserved character or `always_quote` is set ("\"", "`",
// "$" and "\\" escaped inside), "%" doubled; then the string-value escapes
// ("\\\\", "\\n", "\\t", "\\r").
std::string desktop_exec_argument(const std::string& arg, bool always_quote = false);

// "$XDG_CONFIG_HOME/autostart/<file_stem>.desktop"; "$HOME/.config" when the
// variable is unset or not an absolute path.
std::optional<std::filesystem::path> autostart_entry_path(const std::string& file_stem);

// The whole entry: Type, Name, Exec (executable then arguments) and the
// GNOME enabled key.
std::string autostart_entry_text(const std::string& name, const std::string& executable,
                                 const std::vector<std::string>& args);

class Autostart {
 public:
  // `executable` is absolute; an empty text means the running executable.
  Autostart(std::string file_stem, std::string display_name, std::vector<std::string> args,
            std::string executable = {});

  // Writes the entry atomically, replacing what is there.
  core::Status enable();
  // Removes the entry; a missing entry is already disabled.
  core::Status disable();
  // Whether the entry exists.
  core::Result<bool> is_enabled() const;

 private:
  core::Result<std::filesystem::path> path() const;
  std::string file_stem_, display_name_, executable_;
  std::vector<std::string> args_;
};

// The absolute path of the running executable.
core::Result<std::string> current_executable();

}  // namespace framework
