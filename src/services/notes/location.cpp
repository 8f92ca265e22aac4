/*
 * Finds the configuration and data directories by asking several sources in a fixed order and
 * taking the first that answers. The lookups feed each other: the home directory serves the
 * configuration and documents directories, the configuration directory serves the data directory,
 * and default_store() joins both into a NoteStore. A missing home is an empty optional that sends
 * the caller on to its next source, ending at the working directory. The candidate check and the
 * configuration lock stand apart from this chain and serve the code that changes the record.
 */
#include "services/notes/location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "services/notes/config.hpp"
#include "services/notes/note_store.hpp"
#include "services/notes/paths.hpp"

namespace services::notes {

namespace {

constexpr const char* kConfigDirVar = "TAMSEL_QUIREPAD_CONFIG_DIR";
constexpr const char* kAppFolder = "tamsel-quirepad";
constexpr const char* kDocumentsFolder = "青简";

// An override variable: unset, not UTF-8, or only white space mean "not
// given"; otherwise the trimmed text, used as it stands.
std::optional<fs::path> override_dir(const char* name) {
  // The encoding is checked before the trimming, which reads the value as Unicode text. A null
  // pointer must be ruled out first, since the check builds a view from it.
  const char* value = std::getenv(name);
  if (!value || !core::is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode(value);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(std::string(trimmed));
}

// The error_code overload turns a working directory that cannot be determined, such as a deleted
// one, into an io error instead of an exception.
core::Result<fs::path> working_dir_joined(const char* name) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return core::AppError::io(ec);
  return cwd / name;
}

// One value of user-dirs.dirs: "$HOME/…" or an absolute path, in double
// quotes, backslash escaping the next character.
std::optional<fs::path> user_dirs_value(std::string_view raw, const fs::path& home) {
  raw = core::trim_unicode(raw);
  // At least two characters are required so that a lone quotation mark does not count as both the
  // opening and the closing one, and so that size() - 2 below cannot wrap around.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as a character.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  // The variable name must end after its five characters: "$HOMEWORK/x" is not taken for the home
  // directory and, not being absolute, gives no value.
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    const std::string rest = value.substr(5);
    // The slash is dropped before joining, because an absolute right-hand side would replace the
    // home path. "$HOME/Docs" leaves "/Docs", which is joined as "Docs".
    return rest.empty() || rest == "/" ? home : home / rest.substr(1);
  }
  if (!value.empty() && value[0] == '/') return fs::path(value);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> user_home_dir() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the account has no entry, leaving result null, so both are
  // tested. pw_dir points into buf; the path built from it makes its own copy before buf is freed.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      *result->pw_dir) {
    return fs::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> user_config_dir() {
  // An empty or relative value fails the is_absolute() test and is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  if (auto home = user_home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> user_documents_dir() {
  const auto home = user_home_dir();
  if (!home) return std::nullopt;
  std::optional<fs::path> configured;
  if (const auto config = user_config_dir()) {
    // When the file is missing the stream starts out failed, the loop never runs, and the
    // "Documents" fallback answers.
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    static const std::string kKey = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
      const std::string_view l = core::trim_unicode(line);
      // The file is a shell fragment: the last assignment counts.
      if (l.rfind(kKey, 0) == 0) {
        // A later assignment that cannot be understood does not wipe out an earlier good one.
        if (auto value = user_dirs_value(l.substr(kKey.size()), *home)) configured = std::move(value);
      }
    }
  }
  if (configured) return configured;
  return *home / "Documents";
}

core::Result<fs::path> default_config_dir() {
  if (auto dir = override_dir(kConfigDirVar)) return *dir;
  if (auto base = user_config_dir()) return *base / kAppFolder;
  return working_dir_joined(kAppFolder);
}

std::optional<fs::path> data_dir_from_environment() { return override_dir(kDataDirVariable); }

// The order is the environment, the recorded configuration, an older directory with a
// configuration file, the documents directory, then "data" under the working directory. Changing
// it would make existing installations open a different directory.
core::Result<fs::path> resolve_data_dir(const fs::path& config_dir) {
  if (auto dir = data_dir_from_environment()) return *dir;

  // A file that cannot be read or parsed here is passed over; loading
  // reports it.
  auto recorded = [](const fs::path& file) -> std::optional<PartialConfig> {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    auto text = read_utf8_file(file);
    if (!text.ok()) return std::nullopt;
    auto partial = read_partial_config(*text);
    if (!partial.ok()) return std::nullopt;
    return *partial;
  };

  if (auto partial = recorded(config_dir / "config.json")) {
    // When both are recorded, data_dir wins; notes_dir only serves to derive the directory.
    if (partial->data_dir) return fs::path(*partial->data_dir);
    if (partial->notes_dir) return data_dir_from_notes_dir(*partial->notes_dir);
  }

  for (const fs::path& legacy : known_data_migration_candidates()) {
    std::error_code ec;
    if (!fs::exists(legacy / "config.json", ec)) continue;
    if (auto partial = recorded(legacy / "config.json")) {
      if (partial->data_dir) return fs::path(*partial->data_dir);
      if (partial->notes_dir) return data_dir_from_notes_dir(*partial->notes_dir);
    }
    // Reached when the candidate's "config.json" exists but names no directory or cannot be read:
    // the candidate itself is then the data directory, and later candidates are not tried.
    return legacy;
  }

  if (auto documents = user_documents_dir()) return *documents / kDocumentsFolder;
  return working_dir_joined("data");
}

core::Result<NoteStore> default_store() {
  QP_TRY_ASSIGN(fs::path config_dir, default_config_dir());
  QP_TRY_ASSIGN(fs::path data_dir, resolve_data_dir(config_dir));
  return NoteStore{std::move(config_dir), std::move(data_dir)};
}

core::Status is_safe_data_dir(const fs::path& path) {
  const std::string text = path_text(path);
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  // Trailing separators are gone by now, so "C:\" has become "C:" and matches here, while "/" has
  // become empty.
  const bool drive_root = trimmed.size() == 2 && trimmed[1] == ':' &&
                          ((trimmed[0] >= 'a' && trimmed[0] <= 'z') || (trimmed[0] >= 'A' && trimmed[0] <= 'Z'));
  if (trimmed.empty() || drive_root) {
    return core::AppError("unsafePath", "不能将磁盘根目录设为数据目录，请选择一个子文件夹");
  }
  const std::string lower = core::ascii_lower(text);
  for (std::string_view system : {"\\windows", "\\program files", "\\program files (x86)", "\\system32", "\\syswow64"}) {
    if (lower.size() >= system.size() && lower.compare(lower.size() - system.size(), system.size(), system) == 0) {
      return core::AppError("unsafePath", "不能将系统目录「" + text + "」设为数据目录");
    }
  }
  // One ordinary component is enough: "../notes" passes, "../.." does not.
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (!s.empty() && s != "/" && s != "." && s != "..") return {};
  }
  return core::AppError("unsafePath", "数据目录路径不合法，请选择一个具体的文件夹");
}

std::recursive_mutex& config_file_mutex() {
  // A function-local static is constructed on the first call, once even when threads race for it,
  // so the lock is ready whenever it is asked for.
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace services::notes
