#pragma once

// The web-process extension travels inside the executable, which an update
// replaces as a whole, and the engine only loads one from a directory. At
// start it is written where only this user can write, named by its content
// so that a copy of another version is never taken for it, and checked
// before the engine is pointed at it: whoever could change that file would
// run code in every page.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace framework {

struct ExtensionFile {
  std::string_view bytes;
  std::string_view sha256;  // of `bytes`, 64 hexadecimal digits
};

// The extension compiled into this executable.
ExtensionFile embedded_web_extension();

// Where the copy lives: under the user's runtime directory when there is
// one (emptied at logout), else under the user's cache directory.
std::filesystem::path web_extension_directory(const char* runtime_dir, const std::filesystem::path& cache_dir,
                                              std::string_view identifier);

// "web-extension-<first 16 digits of the hash>.so".
std::string web_extension_file_name(std::string_view sha256);

// Makes `dir` (and its parent) only this user's if missing, refuses them if
// another user owns them or others may write there, writes the file under
// its hash name unless an identical copy is there, removes every other file
// (copies of earlier versions, half-written ones: the engine would load
// any of them), and reads the copy back. Gives the directory to load from.
core::Result<std::filesystem::path> place_web_extension(const std::filesystem::path& dir, const ExtensionFile& file);

}  // namespace framework
