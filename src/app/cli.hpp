#pragma once

#include <string>
#include <vector>

namespace app {

enum class CliExit { None, Version, Help };

// Which informational exit the arguments ask for (argument 0 included).
// The version wins over the help, wherever each stands.
CliExit informational_exit(const std::vector<std::string>& args);

void print_cli_version();
void print_cli_help();

// Prints and ends the process with status 0 when -V/--version or
// -h/--help is present; returns otherwise.
void try_exit_for_cli_version_or_help(const std::vector<std::string>& args);

}  // namespace app
