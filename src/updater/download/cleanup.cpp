#include "updater/download/cleanup.hpp"

#include <system_error>

namespace updater::download {

namespace fs = std::filesystem;

core::Status cleanup_partial_downloads_in_dir(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(dir, ec);
  if (ec) return {};
  // A link in place of the directory could point anywhere outside the
  // updates directory; nothing is removed through it.
  if (fs::is_symlink(own)) return {};
  fs::directory_iterator it(dir, ec);
  if (ec) return core::AppError::io(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::AppError::io(ec);
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return core::AppError::io(ec);
    if (fs::is_directory(status)) {
      QP_TRY(cleanup_partial_downloads_in_dir(it->path()));
      continue;
    }
    // "x.part" has the extension "part"; ".part" alone has none.
    if (it->path().extension() != ".part") continue;
    if (!fs::remove(it->path(), ec) && ec && ec != std::errc::no_such_file_or_directory) {
      return core::AppError::io(ec);
    }
  }
  if (ec) return core::AppError::io(ec);
  return {};
}

}  // namespace updater::download
