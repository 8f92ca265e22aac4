#pragma once

// The updates directory: every file of the updater lives below `root`.

#include <filesystem>

#include "core/result.hpp"

namespace updater {

struct UpdatePaths {
  std::filesystem::path root;

  std::filesystem::path settings_path() const { return root / "settings.json"; }
  std::filesystem::path state_path() const { return root / "state.json"; }
  std::filesystem::path downloads_dir() const { return root / "downloads"; }
  std::filesystem::path staging_dir() const { return root / "staging"; }
  std::filesystem::path logs_dir() const { return root / "logs"; }

  // Creates root, logs, downloads and staging, in that order; the first
  // failure stops and is returned.
  core::Status ensure_dirs() const;

  bool operator==(const UpdatePaths&) const = default;
};

// "<configuration directory>/updates"; without one, "tamsel-quirepad/updates"
// under the working directory, or under the temporary directory as a last
// resort. Never fails.
std::filesystem::path default_updates_dir();

}  // namespace updater
