#include "updater/settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/time.hpp"

namespace updater::settings {

namespace fs = std::filesystem;

core::Status rename_corrupt_file(const fs::path& path, std::string_view prefix) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {};
  const std::string name = std::string(prefix) + ".corrupt-" + core::format_compact_utc(core::now_utc()) + ".json";
  const fs::path target = path.has_parent_path() ? path.parent_path() / name : fs::path(name);
  if (std::rename(path.c_str(), target.c_str()) != 0) return core::AppError::io_errno(errno);
  return {};
}

}  // namespace updater::settings
