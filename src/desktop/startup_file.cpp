/*
 * Finds a text file's path among arguments, anchors relative paths to a directory, and keeps one
 * path behind a mutex until it is taken.
 */
#include "desktop/startup_file.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

namespace desktop {

namespace {

std::mutex g_startup_mu;
std::optional<std::string> g_startup_file;

// Lower-cases ASCII letters and the Kelvin sign, the one character outside
// ASCII whose lower case is a letter of the three endings.
std::string lower_for_suffix(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Near the end substr yields fewer than three bytes and cannot match; `i += 2` plus the loop's
    // step passes the whole sign.
    if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
      continue;
    }
    const char c = text[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> extract_file_arg(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    const std::string lower = lower_for_suffix(arg);
    if (ends_with(lower, ".md") || ends_with(lower, ".markdown") || ends_with(lower, ".txt")) return arg;
  }
  return std::nullopt;
}

std::string resolve_against(const std::string& path, const std::string& cwd) {
  std::filesystem::path p(path);
  // With an empty `cwd` a relative path stays relative. Otherwise "../a.md" from "/home/u/docs"
  // becomes "/home/u/a.md", by text alone: links are not followed.
  if (p.is_absolute() || cwd.empty()) return path;
  return (std::filesystem::path(cwd) / p).lexically_normal().string();
}

void store_startup_file(std::string path) {
  std::lock_guard lock(g_startup_mu);
  g_startup_file = std::move(path);
}

std::optional<std::string> take_startup_file() {
  std::lock_guard lock(g_startup_mu);
  // A plain move would leave the optional engaged with a moved-from string; the exchange empties
  // it.
  return std::exchange(g_startup_file, std::nullopt);
}

}  // namespace desktop
