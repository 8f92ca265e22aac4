#pragma once

#include <string>
#include <vector>

namespace updater::helper {

// Entry of the helper mode: the raw arguments that followed
// "--update-helper". Returns the process exit status.
int run_cli(const std::vector<std::string>& args);

}  // namespace updater::helper
