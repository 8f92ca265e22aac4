/*
 * Manages the desktop entry that starts the application with the session. Autostart works out the
 * entry's path anew on each call, so enable, disable and is_enabled follow the current environment
 * and fail alike when no configuration directory can be found. enable builds the text from the
 * quoted executable and arguments and hands it to the atomic writer. The entry on disk is the only
 * record of whether autostart is on.
 */
#include "framework/autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "json_io/atomic.hpp"

namespace framework {

namespace fs = std::filesystem;

namespace {

// A string value holds no raw line breaks, tabs or lone backslashes.
std::string string_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(const std::string& arg, bool always_quote) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs the quotes, or it would vanish between the spaces of the command line.
  bool quote = always_quote || arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  std::string exec;  // the Exec-level form
  if (quote) exec += '"';
  for (char c : arg) {
    // Two layers of escaping meet here. The argument a$b first becomes "a\$b" with its quotes, and
    // string_value then doubles the backslash to give "a\\$b". A percent sign alone forces no
    // quotes, so 50% becomes 50%%.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
    if (c == '%') exec += '%';  // a literal percent, not a field code
    exec += c;
  }
  if (quote) exec += '"';
  // The string escapes apply to the value before the quoting is read.
  return string_value(exec);
}

std::optional<fs::path> autostart_entry_path(const std::string& file_stem) {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to HOME; only when that is missing or empty
  // too is there no path.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    base = fs::path(home) / ".config";
  }
  return base / "autostart" / (file_stem + ".desktop");
}

std::string autostart_entry_text(const std::string& name, const std::string& executable,
                                 const std::vector<std::string>& args) {
  std::string exec = desktop_exec_argument(executable, /*always_quote=*/true);
  for (const auto& a : args) exec += " " + desktop_exec_argument(a);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=" + string_value(name) + "\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

core::Result<std::string> current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return core::AppError::io(ec);
  return exe.string();
}

Autostart::Autostart(std::string file_stem, std::string display_name, std::vector<std::string> args,
                     std::string executable)
    : file_stem_(std::move(file_stem)),
      display_name_(std::move(display_name)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

core::Result<fs::path> Autostart::path() const {
  auto p = autostart_entry_path(file_stem_);
  if (!p) return core::AppError::io_message("no configuration directory for the autostart entry (HOME is not set)");
  return *p;
}

core::Status Autostart::enable() {
  QP_TRY_ASSIGN(fs::path target, path());
  std::string exe = executable_;
  // The running executable is looked up at the time of enabling, not at construction, and a failed
  // lookup returns before anything is written.
  if (exe.empty()) {
    QP_TRY_ASSIGN(exe, current_executable());
  }
  return json_io::write_bytes_atomic(target, autostart_entry_text(display_name_, exe, args_));
}

core::Status Autostart::disable() {
  QP_TRY_ASSIGN(fs::path target, path());
  // ENOENT counts as success, which makes disabling twice harmless. unlink removes a symlink
  // itself and leaves its target alone.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return core::AppError::io_errno(errno);
  return {};
}

core::Result<bool> Autostart::is_enabled() const {
  QP_TRY_ASSIGN(fs::path target, path());
  std::error_code ec;
  // The link is not followed, so a dangling symlink still counts as enabled, in line with what
  // disable would remove. A missing entry is a plain false, while other errors are passed on.
  const auto status = fs::symlink_status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return core::AppError::io(ec);
  return fs::exists(status);
}

}  // namespace framework
