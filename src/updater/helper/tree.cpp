#include "updater/helper/tree.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "core/app_error.hpp"

namespace updater::helper {

namespace fs = std::filesystem;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t directory_size_bytes(const fs::path& path, std::error_code& ec) {
  ec.clear();
  auto st = fs::symlink_status(path, ec);
  if (ec) return 0;
  if (fs::is_regular_file(st)) {
    auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
  }
  if (!fs::is_directory(st)) return 0;
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return 0;
    std::uint64_t part = directory_size_bytes(it->path(), ec);
    if (ec) return 0;
    total = add_saturating(total, part);
  }
  if (ec) return 0;
  return total;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto p = path.lexically_normal();
  auto q = prefix.lexically_normal();
  auto pi = p.begin();
  for (auto qi = q.begin(); qi != q.end(); ++qi, ++pi) {
    // A trailing separator shows up as an empty last component.
    if (qi->empty() && std::next(qi) == q.end()) return true;
    if (pi == p.end() || *pi != *qi) return false;
  }
  return true;
}

namespace {

// `skip` is the top destination: a nested call must still skip it, or a
// destination inside the source would be copied into itself without end.
void copy_tree(const fs::path& source, const fs::path& dest, const fs::path& skip, std::error_code& ec) {
  fs::create_directories(dest, ec);
  if (ec) return;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& entry = it->path();
    if (starts_with_components(entry, skip)) continue;
    fs::path target = dest / entry.filename();
    auto st = it->symlink_status(ec);
    if (ec) return;
    if (fs::is_symlink(st)) {
      auto link = fs::read_symlink(entry, ec);
      if (ec) return;
      fs::create_symlink(link, target, ec);
    } else if (fs::is_directory(st)) {
      copy_tree(entry, target, skip, ec);
      if (ec) return;
      fs::permissions(target, st.permissions(), ec);
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(entry, target, fs::copy_options::none, ec);
      if (!ec) fs::permissions(target, st.permissions(), ec);
    } else {
      // Sockets, pipes and devices have no place in an install tree.
      ec = std::make_error_code(std::errc::operation_not_supported);
    }
    if (ec) return;
  }
}

}  // namespace

void copy_dir_recursive(const fs::path& source, const fs::path& dest, std::error_code& ec) {
  ec.clear();
  copy_tree(source, dest, dest, ec);
}

UpdateHelperExitCode space_classification(const std::error_code& ec, UpdateHelperExitCode otherwise) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    if (ec.value() == ENOSPC || ec.value() == EDQUOT) return UpdateHelperExitCode::InsufficientSpace;
  }
  return otherwise;
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return core::os_error_text(ec.value());
  }
  return ec.message();
}

bool make_private_dir(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (::mkdir(path.c_str(), 0700) != 0) {
    ec = std::error_code(errno, std::system_category());
    return false;
  }
  return true;
}

}  // namespace updater::helper
