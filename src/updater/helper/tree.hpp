#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "updater/helper/command.hpp"

// Directory trees the helper measures, copies and removes. None of these
// ever follows a symbolic link: a link is measured, copied and removed as
// the link itself, so nothing outside the tree is touched.
namespace updater::helper {

// Bytes of the regular files below `path` (a file counts its length),
// saturating; the first error met is returned in `ec`.
std::uint64_t directory_size_bytes(const std::filesystem::path& path, std::error_code& ec);

// Copies the tree `source` into `dest`, creating `dest`; files keep their
// content and permission bits, directories their permission bits, links
// their target text. An entry at or below `dest` is skipped, so a
// destination inside the source is not copied into itself; anything that is
// neither file, directory nor link fails the copy. Nothing copied before an
// error is removed. `dest` itself keeps the mode it was created with.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& dest,
                        std::error_code& ec);

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b);

// Whether `path` equals `prefix` or lies below it, by whole components.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix);

// InsufficientSpace for "no space left" and "quota exceeded", else `otherwise`.
UpdateHelperExitCode space_classification(const std::error_code& ec, UpdateHelperExitCode otherwise);

// The error text log lines carry.
std::string error_text(const std::error_code& ec);

// Creates a new private (0700) directory that did not exist before; a name
// already taken is an error (EEXIST), never reused.
bool make_private_dir(const std::filesystem::path& path, std::error_code& ec);

}  // namespace updater::helper
