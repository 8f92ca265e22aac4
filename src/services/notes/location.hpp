#pragma once

// Where the configuration and the note data live.

#include <filesystem>
#include <mutex>
#include <optional>

#include "core/result.hpp"

namespace services::notes {

namespace fs = std::filesystem;

// The user's configuration directory: XDG_CONFIG_HOME when absolute, else
// ~/.config; nullopt when there is no home directory either.
std::optional<fs::path> user_config_dir();
// The user's documents directory: XDG_DOCUMENTS_DIR of user-dirs.dirs,
// else ~/Documents; nullopt without a home directory.
std::optional<fs::path> user_documents_dir();
// $HOME, else the account's home from the password database.
std::optional<fs::path> user_home_dir();

// The data directory the store uses when nothing else names one.
core::Result<fs::path> resolve_data_dir(const fs::path& config_dir);

// The variable that, when set, names the data directory over "config.json".
inline constexpr const char* kDataDirVariable = "TAMSEL_QUIREPAD_DATA_DIR";
// The directory it names; none when it is unset, blank or not text.
std::optional<fs::path> data_dir_from_environment();

// Refuses directories that must never hold the notes: a disk root, a
// system directory, a path without any ordinary name (code "unsafePath").
core::Status is_safe_data_dir(const fs::path& path);

// Every load and save of "config.json" holds this lock, so that two threads
// never share the writer's temporary file and a save never lands between a
// load's read and its rewrite. Callers that read, change and save the
// record (a tray switch) may hold it around the whole sequence; it is
// recursive for that.
std::recursive_mutex& config_file_mutex();

}  // namespace services::notes
