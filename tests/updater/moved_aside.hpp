#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace updater_test {

// Names of the files moved aside as "<prefix>.corrupt-…" in `dir`.
inline std::vector<std::string> corrupt_copies(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.rfind(prefix + ".corrupt-", 0) == 0) out.push_back(name);
  }
  return out;
}

}  // namespace updater_test
