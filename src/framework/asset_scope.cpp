/*
 * Turns local paths into asset URLs and back, and keeps the list of files and directories that may
 * be read. asset_request_path checks only the form of a path; ScopeSet::allows then decides on the
 * resolved file. A mutex guards the entries, so they can be added while other threads check.
 */
#include "framework/asset_scope.hpp"

#include "core/path_safety.hpp"
#include "framework/page_assets.hpp"

namespace framework {

namespace fs = std::filesystem;

std::string asset_url_for(std::string_view absolute_path) {
  return std::string(kAssetUrlPrefix) + percent_encode_component(absolute_path);
}

std::optional<fs::path> asset_request_path(std::string_view uri_path) {
  std::string_view raw = uri_path.substr(0, uri_path.find_first_of("?#"));
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  fs::path p(percent_decode(raw));
  if (!p.is_absolute()) return std::nullopt;
  // This runs on the decoded path, so an encoded "%2e%2e" part is caught as well.
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
  }
  if (p.string().find('\0') != std::string::npos) return std::nullopt;
  return p;
}

void ScopeSet::allow_directory(const fs::path& dir, bool recursive) {
  std::lock_guard lock(mu_);
  entries_.push_back({dir, recursive ? Entry::Tree : Entry::Directory});
}

void ScopeSet::allow_file(const fs::path& file) {
  std::lock_guard lock(mu_);
  entries_.push_back({file, Entry::File});
}

bool ScopeSet::allows(const fs::path& path) const {
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return false;  // missing files are refused like any other
  // Working on a copy keeps the lock from being held during the file system calls below.
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mu_);
    entries = entries_;
  }
  for (const auto& e : entries) {
    const fs::path root = core::canonical_for_check(e.path);
    switch (e.kind) {
      case Entry::File:
        if (target == root) return true;
        break;
      case Entry::Directory:
        // The root directory is its own parent, so without the second test "/" would count as
        // lying inside itself.
        if (target.parent_path() == root && target != root) return true;
        break;
      case Entry::Tree:
        if (core::is_proper_descendant(root, target)) return true;
        break;
    }
  }
  return false;
}

}  // namespace framework
