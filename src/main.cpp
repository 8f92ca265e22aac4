#include <cstring>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "core/heap.hpp"
#include "app/run.hpp"
#include "updater/helper/cli.hpp"
#include "updater/net/http.hpp"

int main(int argc, char** argv) {
  core::tune_heap();
  // Helper mode is decided on the raw bytes of argument 1 alone, before
  // anything of the application (configuration, windows) is touched.
  if (argc >= 2 && std::strcmp(argv[1], "--update-helper") == 0) {
    return updater::helper::run_cli(std::vector<std::string>(argv + 2, argv + argc));
  }
  app::try_exit_for_cli_version_or_help(std::vector<std::string>(argv, argv + argc));
  // Before any thread exists: the transfer library's set-up is not thread-safe.
  updater::net::global_init();
  return app::run(argc, argv);
}
