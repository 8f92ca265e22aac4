#pragma once

// The asset protocol's scope: which files of the user's disk the page may
// read. It starts empty and only grows; it lives in memory only.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/interfaces.hpp"

namespace framework {

// The address the page uses for a local file, and the way back. The path is
// percent-encoded as one component behind the fixed prefix.
inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";
std::string asset_url_for(std::string_view absolute_path);

// The absolute path an asset request names (the URI path, still encoded),
// decoded exactly once. Empty when it is not absolute or climbs with "..".
std::optional<std::filesystem::path> asset_request_path(std::string_view uri_path);

class ScopeSet final : public AssetScope {
 public:
  void allow_directory(const std::filesystem::path& dir, bool recursive) override;
  void allow_file(const std::filesystem::path& file) override;

  // True when `path`, with symlinks and ".." resolved, is an allowed file or
  // lies in an allowed directory (below it only when that entry is recursive).
  // Entries are resolved again at each check: a directory may be created,
  // or replaced by a symlink, after it was allowed.
  bool allows(const std::filesystem::path& path) const;

 private:
  struct Entry {
    std::filesystem::path path;
    enum Kind { File, Directory, Tree } kind;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace framework
