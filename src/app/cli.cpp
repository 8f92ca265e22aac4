/*
 * Answers the version and help options of the command line. informational_exit only classifies the
 * arguments, and try_exit_for_cli_version_or_help prints the matching text and ends the process,
 * or returns to its caller when neither option is there.
 */
#include "app/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/package_info.hpp"
#include "core/text.hpp"

namespace app {

CliExit informational_exit(const std::vector<std::string>& args) {
  bool version = false, help = false;
  for (const auto& arg : args) {
    // An argument that is not text can never be one of the options.
    if (!core::is_valid_utf8(arg)) continue;
    // Both flags are gathered over the whole list before one is chosen, so `-h -V` still gives
    // Version. Matches are exact: a combined `-Vh` counts as neither.
    version = version || arg == "-V" || arg == "--version";
    help = help || arg == "-h" || arg == "--help";
  }
  if (version) return CliExit::Version;
  return help ? CliExit::Help : CliExit::None;
}

namespace {
void write_and_flush(const std::string& text) {
  // A closed or full stdout must not change the exit status.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
}  // namespace

void print_cli_version() {
  write_and_flush(std::string(context::kPackageName) + " " + context::kPackageVersion + "\n");
}

void print_cli_help() {
  const std::string name = context::kPackageName;
  write_and_flush(name + " " + context::kPackageVersion + "\n" +
                  "Tamsel Quirepad - lightweight local note app\n"
                  "\n"
                  "USAGE:\n"
                  "    " + name + " [OPTIONS]\n"
                  "\n"
                  "OPTIONS:\n"
                  "    -V, --version\n"
                  "            Print version\n"
                  "    -h, --help\n"
                  "            Print help\n");
}

void try_exit_for_cli_version_or_help(const std::vector<std::string>& args) {
  switch (informational_exit(args)) {
    case CliExit::None: return;
    case CliExit::Version: print_cli_version(); break;
    case CliExit::Help: print_cli_help(); break;
  }
  // Static destructors and atexit handlers run, but the stack is not unwound, so locals of the
  // callers are not destroyed.
  std::exit(0);
}

}  // namespace app
