#include "updater/helper/cli.hpp"

#include <cstdio>

#include "updater/helper/command.hpp"
#include "updater/helper/execute.hpp"

namespace updater::helper {

int run_cli(const std::vector<std::string>& args) {
  auto parsed = parse_helper_args(args);
  if (auto* error = std::get_if<ParseError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->message.c_str());
    return static_cast<int>(UpdateHelperExitCode::InvalidArguments);
  }
  HelperSystem system = default_helper_system();
  return static_cast<int>(execute(std::get<UpdateHelperCommand>(parsed), system));
}

}  // namespace updater::helper
