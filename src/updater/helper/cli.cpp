#include "updater/helper/cli.hpp"

#include <cstdio>

#include "updater/helper/command.hpp"

namespace updater::helper {

int run_cli(const std::vector<std::string>& args) {
  auto parsed = parse_helper_args(args);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->message.c_str());
    return static_cast<int>(UpdateHelperExitCode::InvalidArguments);
  }
  // Applying a package is not wired in yet; 1 is a status no helper
  // outcome uses, so callers can tell this apart.
  std::fprintf(stderr, "update helper: installing packages is not available in this build\n");
  return 1;
}

}  // namespace updater::helper
