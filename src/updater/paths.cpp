#include "updater/paths.hpp"

#include "services/notes/note_store.hpp"

namespace updater {

namespace fs = std::filesystem;

core::Status UpdatePaths::ensure_dirs() const {
  for (const fs::path& dir : {root, logs_dir(), downloads_dir(), staging_dir()}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return core::AppError::io(ec);
  }
  return {};
}

fs::path default_updates_dir() {
  if (auto config = services::notes::default_config_dir(); config.ok()) return *config / "updates";
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (ec) base = fs::temp_directory_path(ec);
  return base / "tamsel-quirepad" / "updates";
}

}  // namespace updater
