#include "core/path_safety.hpp"

namespace core {

namespace fs = std::filesystem;

bool is_normal_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

fs::path canonical_for_check(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path resolved = fs::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return resolved;
}

bool is_proper_descendant(const fs::path& root, const fs::path& path) {
  const fs::path r = canonical_for_check(root);
  const fs::path p = canonical_for_check(path);
  auto ri = r.begin(), pi = p.begin();
  for (; ri != r.end(); ++ri, ++pi) {
    // A trailing empty element comes from a trailing separator on the root.
    if (ri->empty()) continue;
    if (pi == p.end() || *ri != *pi) return false;
  }
  for (; pi != p.end(); ++pi) {
    if (!pi->empty()) return true;
  }
  return false;
}

}  // namespace core
