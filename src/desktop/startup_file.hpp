#pragma once

// A Markdown or text file named on the command line: kept from the first
// start until the main page asks for it, or handed over by a later start.

#include <optional>
#include <string>
#include <vector>

namespace desktop {

// The first argument (the executable's path included) that ends, in any
// letter case, with ".md", ".markdown" or ".txt"; returned as it stood.
std::optional<std::string> extract_file_arg(const std::vector<std::string>& args);

// A relative path of a later start means its own working directory.
std::string resolve_against(const std::string& path, const std::string& cwd);

// The process-wide slot: stored once at set-up, handed out at most once.
void store_startup_file(std::string path);
std::optional<std::string> take_startup_file();

}  // namespace desktop
